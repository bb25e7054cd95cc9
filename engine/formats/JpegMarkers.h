// The JPEG marker codes the parsers and the entropy checker act on: the byte after an FF.
#pragma once

#include <cstdint>

namespace reclaima::jpeg {

constexpr std::uint8_t Fill = 0xFF;     // begins a marker; more of them before its code are fill
constexpr std::uint8_t Stuffed = 0x00;  // FF 00 in coded data is a data byte FF
constexpr std::uint8_t Sof0 = 0xC0;     // baseline
constexpr std::uint8_t Sof1 = 0xC1;     // extended
constexpr std::uint8_t Sof2 = 0xC2;     // progressive
constexpr std::uint8_t Dht = 0xC4;
constexpr std::uint8_t Jpg = 0xC8;
constexpr std::uint8_t Dac = 0xCC;
constexpr std::uint8_t Rst0 = 0xD0;
constexpr std::uint8_t Rst7 = 0xD7;
constexpr std::uint8_t Soi = 0xD8;
constexpr std::uint8_t Eoi = 0xD9;
constexpr std::uint8_t Sos = 0xDA;
constexpr std::uint8_t Dqt = 0xDB;
constexpr std::uint8_t Dnl = 0xDC;
constexpr std::uint8_t Dri = 0xDD;
constexpr std::uint8_t App0 = 0xE0;
constexpr std::uint8_t App1 = 0xE1;
constexpr std::uint8_t App2 = 0xE2;

constexpr bool IsRestart(std::uint8_t code) { return code >= Rst0 && code <= Rst7; }

// SOF0 to SOF15: C0 to CF but DHT, JPG and DAC.
constexpr bool IsFrame(std::uint8_t code)
{
    return code >= Sof0 && code <= 0xCF && code != Dht && code != Jpg && code != Dac;
}

// Every marker from C0 to FE is followed by a length, but RSTn, SOI and EOI.
constexpr bool HasLength(std::uint8_t code) { return code >= Sof0 && code <= 0xFE && !(code >= Rst0 && code <= Eoi); }

}  // namespace reclaima::jpeg
