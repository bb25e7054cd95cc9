// Large reads in front of a raw volume: sectors are served from one block of 1 MiB read
// at a time, so a scan costs one system call per block instead of one per sector. With a
// filter, a second thread reads the next block while the sectors of this one are examined,
// and the two threads share classifying the block's sectors before the scan reaches them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform.h"
#include "ReadAhead.h"
#include "SectorFilter.h"
#include "SectorSource.h"

namespace reclaima {

class CBlockCache final : public CSectorSource {
public:
    static constexpr std::uint32_t SectorBytes = SectorSize;
    static constexpr std::uint32_t BlockBytes = 1u << 20;
    // The largest device sector taken as given; beyond it a device is read as 512-byte sectors.
    static constexpr std::uint32_t LargestUnitBytes = 64u << 10;
    // Past the block, so that a filter may read a few bytes beyond a sector's end.
    static constexpr std::uint32_t SlackBytes = 64;

    // Reads `volume`, whose reads must be whole multiples of `unitBytes`, in blocks that stop
    // at `endSector` rounded up to a whole device sector and never cover less than the asked
    // sector's own device sector; a short read at the end of the medium reads as zeros. With
    // a filter, every block is classified with it and the next one is read ahead. Reads never
    // overlap: the platform sees one at a time, the read ahead's or one of the asking thread.
    CBlockCache(CPlatform& platform, HVolume volume, std::uint32_t unitBytes, std::uint64_t endSector,
                const CSectorFilter* filter = nullptr, MatchLevel level = MatchLevel::Exact);
    CBlockCache(const CBlockCache&) = delete;
    CBlockCache& operator=(const CBlockCache&) = delete;

protected:
    // A sector past the block in hand, or within a block that could not be read whole.
    const std::uint8_t* Fetch(std::uint64_t sector) override;

private:
    struct AlignedFree {
        void operator()(std::uint8_t* bytes) const;
    };

    using BlockBuffer = std::unique_ptr<std::uint8_t[], AlignedFree>;
    using ClassBuffer = std::unique_ptr<SectorClass[]>;

    static BlockBuffer NewBuffer();
    // The end of the sectors a block may cover: EndSector rounded up to a whole device sector.
    std::uint64_t RangeStop() const;
    bool Keep(std::int64_t got, std::uint32_t size, std::uint8_t* into);
    bool ReadInto(std::uint64_t offset, std::uint32_t size, std::uint8_t* into);
    void LoadBlock(std::uint64_t sector);
    void AskAhead();
    // On the reading thread: reads the block asked into the spare buffer and classifies its
    // sectors until the scanning thread wants it.
    void ReadAhead(const CReadAhead& ahead, CReadAhead::Job& job);
    void Classify(const std::uint8_t* sectors, std::uint64_t first, std::uint64_t end, SectorClass* classes) const;
    const std::uint8_t* FromFailedBlock(std::uint64_t sector);

    CPlatform& Os;
    const HVolume Volume;
    const std::uint32_t Unit;
    const std::uint64_t EndSector;
    const CSectorFilter* const ClassFilter;
    const MatchLevel ClassLevel;
    BlockBuffer Buffer;  // page-aligned: a cheaper kernel copy
    BlockBuffer Spare;   // the read ahead's while a block is asked of it
    ClassBuffer Classes;  // of the block's sectors, when classified
    ClassBuffer SpareClasses;
    std::uint64_t First = 0;  // the block's sectors are [First, End)
    std::uint64_t End = 0;
    bool BlockFailed = false;
    // In a failed block, units are read one at a time; the last one read and its outcome.
    std::uint64_t UnitFirst = UINT64_MAX;
    bool UnitFailed = false;
    // Last, so that it ends, with the read it may be in, before the buffers go.
    std::optional<CReadAhead> Ahead;
};

}  // namespace reclaima
