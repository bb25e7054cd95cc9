// A validated scan over a JPEG of cjpeg's in two runs, a random cluster and a PNG between
// them: the JPEG comes back whole from its two runs, the PNG in the gap comes back too, and
// the straight read stays among the damaged files.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "CheckerFixtures.h"
#include "FormatSamples.h"
#include "RecordingObserver.h"
#include "ScanFixture.h"

namespace reclaima::test {
namespace {

constexpr std::uint64_t ClusterSectors = 8;  // 4096 bytes, the grid assumed before any is learned
constexpr std::uint64_t ClusterBytes = ClusterSectors * 512;

// A source run: where it lies and how long it is.
using SourceRun = std::pair<std::uint64_t, std::uint64_t>;

class FragmentedScan : public ScanFixture, public ::testing::WithParamInterface<ScanMethod> {
protected:
    FragmentedScan()
    {
        Scanner.Mode = CarvingMode::Validated;
        Scanner.Method = GetParam();
        Scanner.Observer = &Watcher;
    }

    void SetUp() override
    {
        const std::filesystem::path folder = CheckerFixtures("jpeg");
        if (folder.empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made files";
        Jpeg = ReadBytes(folder / "restart-mcus.jpg");
    }

    void PutCluster(std::uint64_t cluster, const Bytes& bytes)
    {
        Disk.Sectors((cluster + (bytes.size() + ClusterBytes - 1) / ClusterBytes) * ClusterSectors);
        Disk.Put(cluster * ClusterSectors, 0, bytes);
    }

    // The runs of the source the pieces of the last file begun came from, pieces that follow
    // one another on the source taken together.
    std::vector<SourceRun> RunsOfLastFile() const
    {
        std::vector<SourceRun> runs;
        const std::regex piece("piece gap 0 from ([0-9]+) size ([0-9]+)");
        for (const std::string& event : Watcher.Events) {
            std::smatch match;
            if (event.rfind("begun ", 0) == 0) runs.clear();
            if (!std::regex_match(event, match, piece)) continue;
            const std::uint64_t from = std::stoull(match[1]);
            const std::uint64_t size = std::stoull(match[2]);
            if (!runs.empty() && runs.back().first + runs.back().second == from) runs.back().second += size;
            else runs.emplace_back(from, size);
        }
        return runs;
    }

    RecordingObserver Watcher{Os.Volumes[Partition].Bytes};
    Bytes Jpeg;
};

TEST_P(FragmentedScan, AJpegInTwoRunsComesBackWholeAndTheGapIsSearched)
{
    const Bytes png = SamplePng();
    const std::uint64_t split = 3 * ClusterBytes;
    const Bytes first(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split));
    const Bytes second(Jpeg.begin() + static_cast<std::ptrdiff_t>(split), Jpeg.end());
    PutCluster(0, RandomBytes(ClusterBytes, 7));
    PutCluster(1, first);
    PutCluster(4, RandomBytes(ClusterBytes, 8));  // where the straight read breaks
    PutCluster(5, png);
    PutCluster(6, second);
    PutCluster(6 + second.size() / ClusterBytes + 1, RandomBytes(ClusterBytes, 9));
    ScanAll();

    std::map<std::wstring, Bytes> left(Os.Files.begin(), Os.Files.end());
    ASSERT_EQ(left.count(L"D:\\out\\damaged\\jpg\\f000000008.jpg"), 1u);
    left.erase(L"D:\\out\\damaged\\jpg\\f000000008.jpg");
    EXPECT_EQ(left, (std::map<std::wstring, Bytes>{
                        {L"D:\\out\\jpg\\f000000008.jpg", Jpeg},
                        {L"D:\\out\\png\\f000000040.png", png},
                    }));
    EXPECT_EQ(Count(Jpg), 1u);
    EXPECT_EQ(Count(Png), 1u);
}

TEST_P(FragmentedScan, TheJoinedFilesTwoRunsAreReported)
{
    const std::uint64_t split = 2 * ClusterBytes;
    PutCluster(1, Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split)));
    PutCluster(3, RandomBytes(2 * ClusterBytes, 8));
    PutCluster(5, Bytes(Jpeg.begin() + static_cast<std::ptrdiff_t>(split), Jpeg.end()));
    ScanAll();

    const std::string joined = "whole D:\\out\\jpg\\f000000008.jpg";
    ASSERT_NE(std::find(Watcher.Events.begin(), Watcher.Events.end(), joined), Watcher.Events.end());
    EXPECT_EQ(RunsOfLastFile(), (std::vector<SourceRun>{{ClusterBytes, split}, {5 * ClusterBytes, Jpeg.size() - split}}));
}

// The plain parser takes zeros for coded data: a JPEG cut where blank clusters begin, its rest
// after them, must not come back whole with the zeros inside. It is joined when its rest is
// there, and damaged when a cluster of its rest is missing.
TEST_P(FragmentedScan, AJpegCutWhereBlankClustersBeginIsNotWholeWithTheZeros)
{
    const struct {
        std::uint64_t MissingClusters;  // of its rest, before what lies after the blank ones
        bool Whole;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MissingClusters);
        Os.Files.clear();
        Os.Volumes[Partition].Bytes.clear();
        const std::uint64_t split = 3 * ClusterBytes;
        const std::uint64_t rest = split + c.MissingClusters * ClusterBytes;
        PutCluster(1, Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split)));
        PutCluster(4, Bytes(2 * ClusterBytes, 0));
        PutCluster(6, Bytes(Jpeg.begin() + static_cast<std::ptrdiff_t>(rest), Jpeg.end()));
        ScanAll();

        const auto whole = Os.Files.find(L"D:\\out\\jpg\\f000000008.jpg");
        if (c.Whole) {
            ASSERT_NE(whole, Os.Files.end());
            EXPECT_EQ(whole->second, Jpeg);
        } else {
            EXPECT_EQ(whole, Os.Files.end());
        }
        EXPECT_EQ(Os.Files.count(L"D:\\out\\damaged\\jpg\\f000000008.jpg"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FragmentedScan, ::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                         [](const auto& test) { return test.param == ScanMethod::Fast ? "Blocks" : "Sectors"; });

}  // namespace
}  // namespace reclaima::test
