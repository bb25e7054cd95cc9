// Where a scan's sectors come from: the bytes of sector n and what the filter knows of it.
// Sectors may be asked for in any order, an earlier one again included.
#pragma once

#include <cstdint>
#include <string>

#include "MessageTexts.h"
#include "Platform.h"
#include "SectorFilter.h"

namespace reclaima {

// Why a sector could not be read: the text its box shows, under its caption.
struct SectorError {
    std::wstring Text;
    const wchar_t* Caption = texts::SystemErrorCaption;
};

class CSectorSource {
public:
    virtual ~CSectorSource() = default;

    // The 512 bytes of sector `n`, valid until the next call; null when they cannot be read
    // (Error says why). The sectors in hand are served here without a call to the source.
    const std::uint8_t* Sector(std::uint64_t n)
    {
        return InHand(n) ? HandBytes + (n - HandFirst) * SectorSize : Fetch(n);
    }
    // Whether Sector(n) is served without reading.
    bool InHand(std::uint64_t n) const { return n - HandFirst < HandCount; }
    // What the filter found sector `n` to be; Unclassified unless it is in hand and classified.
    SectorClass ClassOf(std::uint64_t n) const
    {
        return HandClasses && InHand(n) ? HandClasses[n - HandFirst] : SectorClass::Unclassified;
    }
    const SectorError& Error() const { return Failure; }

    // The sectors in hand from `n` on, `n` included: how many (none when `n` is not in hand),
    // and their classes (none when not classified). Their bytes follow Sector(n)'s.
    struct HeldSectors {
        std::size_t Count = 0;
        const SectorClass* Classes = nullptr;
    };
    HeldSectors InHandFrom(std::uint64_t n) const
    {
        if (!InHand(n)) return {};
        const std::uint64_t at = n - HandFirst;
        return {static_cast<std::size_t>(HandCount - at), HandClasses ? HandClasses + at : nullptr};
    }

protected:
    // Serves sector `n`, which is not in hand; it may put other sectors in hand with it.
    virtual const std::uint8_t* Fetch(std::uint64_t n) = 0;
    // Sectors [first, first + count) are at `bytes` from now on, their classes at `classes`
    // (none: not classified).
    void Hold(std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes,
              const SectorClass* classes)
    {
        HandFirst = first;
        HandCount = count;
        HandBytes = bytes;
        HandClasses = classes;
    }
    void HoldNothing() { Hold(0, 0, nullptr, nullptr); }

    SectorError Failure;

private:
    std::uint64_t HandFirst = 0;
    std::uint64_t HandCount = 0;
    const std::uint8_t* HandBytes = nullptr;
    const SectorClass* HandClasses = nullptr;
};

// One 512-byte read per sector, into a buffer of the caller's; nothing is classified.
class CPlainSectorSource final : public CSectorSource {
public:
    CPlainSectorSource(CPlatform& platform, HVolume volume, std::uint8_t* buffer)
        : Os(platform), Volume(volume), Buffer(buffer)
    {
    }

protected:
    const std::uint8_t* Fetch(std::uint64_t n) override;

private:
    CPlatform& Os;
    HVolume Volume;
    std::uint8_t* Buffer;
};

// No volume is open: every sector is unreadable, and the box says so.
class CNoVolumeSource final : public CSectorSource {
public:
    CNoVolumeSource() { Failure = {texts::VolumeNotOpen, texts::ProgramCaption}; }

protected:
    const std::uint8_t* Fetch(std::uint64_t) override { return nullptr; }
};

}  // namespace reclaima
