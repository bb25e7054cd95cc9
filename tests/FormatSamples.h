// Small files of a few types, whole and valid, built byte by byte for the scan's tests.
#pragma once

#include <string>
#include <string_view>

#include "Crc32.h"
#include "Signatures.h"
#include "formats/BuiltBytes.h"

namespace reclaima::test {

inline void Append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

inline void AppendBigEndian32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One PNG chunk: length, type, data and the CRC of type and data (spoiled when asked).
inline void AppendPngChunk(Bytes& png, std::string_view type, const Bytes& data, bool badCrc = false)
{
    AppendBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    Bytes typed;
    Append(typed, type);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    AppendBigEndian32(png, Crc32(0, typed.data(), typed.size()) ^ (badCrc ? 1u : 0u));
}

// A one-pixel grey PNG; `text` goes into a tEXt chunk, whose CRC is spoiled when asked.
inline Bytes SamplePng(const Bytes& text = {}, bool badTextCrc = false)
{
    Bytes png;
    Append(png, "\x89PNG\r\n\x1A\n");
    AppendPngChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    if (!text.empty()) {
        Bytes data;
        Append(data, std::string_view("Comment\0", 8));
        data.insert(data.end(), text.begin(), text.end());
        AppendPngChunk(png, "tEXt", data, badTextCrc);
    }
    AppendPngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A one-pixel GIF89a with no colour table.
inline Bytes SampleGif()
{
    Bytes gif;
    Append(gif, "GIF89a");
    gif.insert(gif.end(), {1, 0, 1, 0, 0x00, 0, 0});                      // screen, no colour table
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00});          // image descriptor
    gif.insert(gif.end(), {0x02, 0x02, 0x44, 0x01, 0x00});                // LZW data in one sub-block
    gif.push_back(0x3B);                                                  // trailer
    return gif;
}

// One RAR 4 block: its CRC, type, flags, size and `fields`.
inline void AppendRarBlock(Bytes& rar, std::uint8_t type, std::uint16_t flags, const Bytes& fields)
{
    const auto size = static_cast<std::uint16_t>(7 + fields.size());
    Bytes head = {type, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                  static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
    head.insert(head.end(), fields.begin(), fields.end());
    const std::uint32_t crc = Crc32(0, head.data(), head.size());
    rar.insert(rar.end(), {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
    rar.insert(rar.end(), head.begin(), head.end());
}

// An empty RAR 4 archive, whose last byte, that of its end block's size, is zero.
inline Bytes SampleRar()
{
    Bytes rar;
    Append(rar, std::string_view("Rar!\x1A\x07\x00", 7));
    AppendRarBlock(rar, 0x73, 0, Bytes(6, 0));  // main header
    AppendRarBlock(rar, 0x7B, 0x4000, {});      // end of archive
    return rar;
}

// A ZIP that stores `data` as its one member, "m".
inline Bytes SampleZip(const Bytes& data)
{
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t crc = Crc32(0, data.data(), data.size());
    // Version, flags, method, time, date, CRC, sizes, name length, extra length: as the local
    // header and the central directory give them.
    const auto fields = [&](Bytes& zip) {
        for (const std::uint32_t half : {10u, 0u, 0u, 0u, 0u}) PutLittleEndian(zip, half, 2);
        for (const std::uint32_t word : {crc, size, size}) PutLittleEndian(zip, word, 4);
        PutLittleEndian(zip, 1, 2);
        PutLittleEndian(zip, 0, 2);
    };
    Bytes zip;
    Append(zip, "PK\x03\x04");
    fields(zip);
    Append(zip, "m");
    zip.insert(zip.end(), data.begin(), data.end());
    const auto directory = static_cast<std::uint32_t>(zip.size());
    Append(zip, "PK\x01\x02");
    PutLittleEndian(zip, 10, 2);  // made by
    fields(zip);
    for (const std::uint32_t half : {0u, 0u, 0u})
        PutLittleEndian(zip, half, 2);  // comment, disk, attributes
    PutLittleEndian(zip, 0, 4);         // external attributes
    PutLittleEndian(zip, 0, 4);         // the local header's offset
    Append(zip, "m");
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directory;
    Append(zip, "PK\x05\x06");
    for (const std::uint32_t half : {0u, 0u, 1u, 1u}) PutLittleEndian(zip, half, 2);
    PutLittleEndian(zip, directorySize, 4);
    PutLittleEndian(zip, directory, 4);
    PutLittleEndian(zip, 0, 2);  // comment length
    return zip;
}

inline Bytes SampleRtf()
{
    Bytes rtf;
    Append(rtf, "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Times;}}\\f0 Recovered {\\b whole}, brace \\} and all.\\par}");
    return rtf;
}

}  // namespace reclaima::test
