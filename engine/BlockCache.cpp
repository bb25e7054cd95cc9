#include "BlockCache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace reclaima {

namespace {

constexpr std::align_val_t PageAlignment{4096};
constexpr std::uint64_t BlockSectors = CBlockCache::BlockBytes / CBlockCache::SectorBytes;
// Sectors classified between two looks at whether the scanning thread wants the block.
constexpr std::uint64_t ClassifyStep = 64;

bool IsUsableUnit(std::uint32_t bytes)
{
    const bool powerOfTwo = (bytes & (bytes - 1)) == 0;
    return powerOfTwo && bytes >= CBlockCache::SectorBytes && bytes <= CBlockCache::LargestUnitBytes;
}

}  // namespace

void CBlockCache::AlignedFree::operator()(std::uint8_t* bytes) const
{
    ::operator delete(bytes, PageAlignment);
}

CBlockCache::CBlockCache(CPlatform& platform, HVolume volume, std::uint32_t unitBytes,
                         std::uint64_t endSector, const CSectorFilter* filter, MatchLevel level)
    : Os(platform), Volume(volume), Unit(IsUsableUnit(unitBytes) ? unitBytes : SectorBytes),
      EndSector(endSector), ClassFilter(filter), ClassLevel(level), Buffer(NewBuffer())
{
    if (!filter) return;
    Spare = NewBuffer();
    Classes = std::make_unique<SectorClass[]>(BlockSectors);
    SpareClasses = std::make_unique<SectorClass[]>(BlockSectors);
    Ahead.emplace([this](const CReadAhead& ahead, CReadAhead::Job& job) { ReadAhead(ahead, job); });
}

CBlockCache::BlockBuffer CBlockCache::NewBuffer()
{
    // Zeroed once so that a filter reading past a sector's end never meets unset bytes.
    BlockBuffer buffer(static_cast<std::uint8_t*>(::operator new(BlockBytes + SlackBytes, PageAlignment)));
    std::memset(buffer.get(), 0, BlockBytes + SlackBytes);
    return buffer;
}

std::uint64_t CBlockCache::RangeStop() const
{
    const std::uint64_t unitSectors = Unit / SectorBytes;
    return (EndSector / unitSectors + (EndSector % unitSectors != 0)) * unitSectors;
}

void CBlockCache::Classify(const std::uint8_t* sectors, std::uint64_t first, std::uint64_t end,
                           SectorClass* classes) const
{
    ClassifySectors(*ClassFilter, ClassLevel, sectors + first * SectorBytes,
                    static_cast<std::size_t>(end - first), classes + first);
}

void CBlockCache::ReadAhead(const CReadAhead& ahead, CReadAhead::Job& job)
{
    const auto size = static_cast<std::uint32_t>((job.End - job.First) * SectorBytes);
    job.Got = Os.ReadAt(Volume, job.First * SectorBytes, Spare.get(), size);
    // Whichever thread has time classifies: this one until the scanning thread wants the
    // block, that one the rest.
    job.ClassifiedEnd = 0;
    if (!Keep(job.Got, size, Spare.get())) return;
    const std::uint64_t count = job.End - job.First;
    while (job.ClassifiedEnd < count && !ahead.Hurried()) {
        const std::uint64_t end = std::min(count, job.ClassifiedEnd + ClassifyStep);
        Classify(Spare.get(), job.ClassifiedEnd, end, SpareClasses.get());
        job.ClassifiedEnd = end;
    }
}

void CBlockCache::AskAhead()
{
    const std::uint64_t stop = RangeStop();
    if (Ahead && End < stop) Ahead->Ask(End, std::min(stop, End + BlockSectors));
}

const std::uint8_t* CBlockCache::Fetch(std::uint64_t sector)
{
    if (sector < First || sector >= End) LoadBlock(sector);
    if (BlockFailed) return FromFailedBlock(sector);
    return Buffer.get() + (sector - First) * SectorBytes;
}

bool CBlockCache::ReadInto(std::uint64_t offset, std::uint32_t size, std::uint8_t* into)
{
    return Keep(Os.ReadAt(Volume, offset, into, size), size, into);
}

bool CBlockCache::Keep(std::int64_t got, std::uint32_t size, std::uint8_t* into)
{
    if (got < 0) return false;
    // A short read at the end of the medium must not leave an earlier block's bytes.
    if (got < size) std::memset(into + got, 0, size - static_cast<std::uint32_t>(got));
    return true;
}

void CBlockCache::LoadBlock(std::uint64_t sector)
{
    HoldNothing();
    const std::uint64_t unitSectors = Unit / SectorBytes;
    First = sector / unitSectors * unitSectors;
    // The range's last device sector is read whole; nothing after it.
    End = std::min(std::max(RangeStop(), First + unitSectors), First + BlockSectors);
    UnitFirst = UINT64_MAX;
    std::uint64_t classified = 0;
    // A read ahead of another block is waited for and dropped: reads never overlap.
    const std::optional<CReadAhead::Job> ahead = Ahead ? Ahead->Take() : std::nullopt;
    if (ahead && ahead->First == First && ahead->End == End) {
        std::swap(Buffer, Spare);
        std::swap(Classes, SpareClasses);
        BlockFailed = ahead->Got < 0;  // the reading thread has filled in a short read's end
        classified = ahead->ClassifiedEnd;
    } else {
        const auto size = static_cast<std::uint32_t>((End - First) * SectorBytes);
        BlockFailed = !ReadInto(First * SectorBytes, size, Buffer.get());
    }
    if (BlockFailed) return;  // its device sectors are read next, one by one
    // The next block is read while this thread classifies the rest of this one.
    AskAhead();
    if (ClassFilter) Classify(Buffer.get(), classified, End - First, Classes.get());
    Hold(First, End - First, Buffer.get(), Classes.get());
}

// A block that cannot be read whole is read one device sector at a time, so that only the
// unreadable ones are lost.
const std::uint8_t* CBlockCache::FromFailedBlock(std::uint64_t sector)
{
    const std::uint64_t unitSectors = Unit / SectorBytes;
    const std::uint64_t unitFirst = sector / unitSectors * unitSectors;
    std::uint8_t* const at = Buffer.get() + (unitFirst - First) * SectorBytes;
    if (unitFirst != UnitFirst) {
        UnitFirst = unitFirst;
        UnitFailed = !ReadInto(unitFirst * SectorBytes, Unit, at);
        // Taken now: the message for each of the unit's sectors shows this failure's text.
        if (UnitFailed) Failure.Text = Os.LastErrorText();
    }
    return UnitFailed ? nullptr : at + (sector - unitFirst) * SectorBytes;
}

}  // namespace reclaima
