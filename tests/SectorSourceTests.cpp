// The sector sources alone: the right bytes for any sector in any order, an earlier one again
// included, unreadable sectors refused with the system's text, and the filter's classes.
#include <memory>
#include <set>

#include "BlockCache.h"
#include "ScanFixture.h"

namespace reclaima::test {
namespace {

constexpr std::uint64_t BlockSectors = CBlockCache::BlockBytes / 512;
constexpr std::uint64_t Sectors = 3 * BlockSectors + 100;

enum class Reader { Plain, Blocks, BlocksReadAhead };

struct SourceCase {
    const char* Name;
    Reader Kind;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Runs;  // sectors [first, end), in turn
};

std::vector<std::uint64_t> Order(const SourceCase& c)
{
    std::vector<std::uint64_t> order;
    for (const auto& [first, end] : c.Runs)
        if (first < end) {
            for (std::uint64_t s = first; s < end; ++s) order.push_back(s);
        } else {
            for (std::uint64_t s = first; s > end; --s) order.push_back(s - 1);
        }
    return order;
}

const std::vector<std::pair<std::uint64_t, std::uint64_t>> Forward = {{0, Sectors}};
const std::vector<std::pair<std::uint64_t, std::uint64_t>> Backward = {{Sectors, 0}};
// Each step back begins a block: a hundred of them, past a block's start.
const std::vector<std::pair<std::uint64_t, std::uint64_t>> BackwardOverABlockStart = {{2100, 2000}};
const std::vector<std::pair<std::uint64_t, std::uint64_t>> BackToEarlierBlocks = {
    {0, 3000}, {10, 20}, {2040, 2060}, {5000, 5010}, {1, 2}};
const std::vector<std::pair<std::uint64_t, std::uint64_t>> IntoAFailedBlockAndBack = {
    {4090, 4110}, {4101, 4102}, {100, 101}, {4103, 4097}, {6200, 6210}};

const SourceCase SourceCases[] = {
    {"PlainForward", Reader::Plain, Forward},
    {"PlainBackward", Reader::Plain, Backward},
    {"PlainBackToEarlierSectors", Reader::Plain, BackToEarlierBlocks},
    {"BlocksForward", Reader::Blocks, Forward},
    {"BlocksBackward", Reader::Blocks, BackwardOverABlockStart},
    {"BlocksBackToEarlierBlocks", Reader::Blocks, BackToEarlierBlocks},
    {"BlocksIntoAFailedBlockAndBack", Reader::Blocks, IntoAFailedBlockAndBack},
    {"ReadAheadForward", Reader::BlocksReadAhead, Forward},
    {"ReadAheadBackward", Reader::BlocksReadAhead, BackwardOverABlockStart},
    {"ReadAheadBackToEarlierBlocks", Reader::BlocksReadAhead, BackToEarlierBlocks},
    {"ReadAheadIntoAFailedBlockAndBack", Reader::BlocksReadAhead, IntoAFailedBlockAndBack},
};

class SectorSourceTest : public ::testing::TestWithParam<SourceCase> {
protected:
    SectorSourceTest()
    {
        DiskImage disk(Os.Volumes[Partition].Bytes);
        disk.Sectors(Sectors);
        for (std::uint64_t s = 0; s < Sectors; ++s)
            if (s % 7 != 3) disk.Data(s, static_cast<std::uint8_t>(1 + s % 250));
        disk.Put(5003, 100, HeaderOf(Zip));
        Os.Volumes[Partition].UnreadableSectors = Unreadable;
        Volume = Os.OpenVolume(Partition);
        for (const CatalogueRow& row : Catalogue) Patterns.emplace_back(row.Header.begin(), row.Header.end());
        for (const Bytes& pattern : Patterns) PatternPointers.push_back(&pattern);
    }

    std::unique_ptr<CSectorSource> Open(Reader kind)
    {
        switch (kind) {
        case Reader::Plain: return std::make_unique<CPlainSectorSource>(Os, Volume, Buffer.data());
        case Reader::Blocks: return std::make_unique<CBlockCache>(Os, Volume, 512, Sectors);
        case Reader::BlocksReadAhead: break;
        }
        Filter.emplace(PatternPointers);
        return std::make_unique<CBlockCache>(Os, Volume, 512, Sectors, &*Filter, BestMatchLevel());
    }

    Bytes SectorOnDisk(std::uint64_t sector) const
    {
        const Bytes& bytes = Os.Volumes.at(Partition).Bytes;
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512),
                     bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512 + 512));
    }

    const std::set<std::uint64_t> Unreadable = {2050, 4100, 4101, 4102};
    CTestPlatform Os;
    HVolume Volume = NoVolume;
    std::array<std::uint8_t, 512> Buffer{};
    std::vector<Bytes> Patterns;
    std::vector<const Bytes*> PatternPointers;
    std::optional<CSectorFilter> Filter;
};

TEST_P(SectorSourceTest, ServesEachSectorsOwnBytesInAnyOrder)
{
    const std::unique_ptr<CSectorSource> source = Open(GetParam().Kind);
    const bool classifies = GetParam().Kind == Reader::BlocksReadAhead;
    std::uint64_t classified = 0;
    for (const std::uint64_t sector : Order(GetParam())) {
        SCOPED_TRACE("sector " + std::to_string(sector));
        const std::uint8_t* data = source->Sector(sector);
        if (Unreadable.count(sector)) {
            ASSERT_EQ(data, nullptr);
            EXPECT_EQ(source->Error().Text, CTestPlatform::ReadErrorText);
            EXPECT_EQ(std::wstring(source->Error().Caption), L"提示");
            continue;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(Bytes(data, data + 512), SectorOnDisk(sector));
        // Only with a filter, and not in a block that failed: its sectors were read one by one.
        const SectorClass known = source->ClassOf(sector);
        if (known == SectorClass::Unclassified) continue;
        ASSERT_TRUE(classifies);
        ASSERT_EQ(known == SectorClass::Blank, sector % 7 == 3);
        ASSERT_EQ(known == SectorClass::MayHoldPattern, sector == 5003);
        ++classified;
    }
    EXPECT_EQ(classified > 0, classifies);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorSourceTest, ::testing::ValuesIn(SourceCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(NoVolumeSource, RefusesEverySectorWithTheEnginesOwnBox)
{
    CNoVolumeSource source;
    EXPECT_EQ(source.Sector(0), nullptr);
    EXPECT_EQ(source.Error().Text, L"磁盘未打开！");
    EXPECT_EQ(std::wstring(source.Error().Caption), L"Reclaima");
}

}  // namespace
}  // namespace reclaima::test
