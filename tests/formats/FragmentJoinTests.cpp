// Bifragment gap carving on disks built of cjpeg's, zipfile's, Info-ZIP's and PNG files cut in two:
// the join found is the true one, whatever the gap holds, and nothing is joined when the true
// continuation is missing, even where another file coded alike follows the first run.
#include <gtest/gtest.h>

#include "CheckerFixtures.h"
#include "Formats.h"
#include "FragmentJoin.h"

namespace reclaima::test {
namespace {

constexpr std::uint64_t Cluster = 4096;
constexpr std::uint64_t Start = 2 * Cluster;  // where every file's first run begins

// The made files of one type: their folder (and donor/ under it) and their catalogue number.
struct FormatFiles {
    const char* Folder;
    const char* Extension;
    std::int32_t Type;
};
constexpr FormatFiles Jpeg{"jpeg", ".jpg", 0};
constexpr FormatFiles Png{"png", ".png", 1};
constexpr FormatFiles Zip{"zip", ".zip", 5};

// What stands in the gap between the runs.
// Blank: after a random cluster. Donor: another file's data coded alike, from as far into it
// as the first run reaches, then a random cluster.
enum class Gap { Random, Blank, Donor, FileHeaders };

struct JoinCase {
    FormatFiles Format;
    const char* Variant;
    std::uint64_t FirstClusters;  // in the first run
    std::uint64_t GapClusters;
    Gap Between;
};

class FragmentJoinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (CheckerFixtures(Jpeg.Folder).empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made files";
    }

    static std::vector<std::uint8_t> File(const FormatFiles& format, const std::string& name, const char* under = "")
    {
        return ReadBytes(CheckerFixtures(format.Folder) / under / (name + format.Extension));
    }

    // `file` in two runs, [0, split) at Start and the rest `gap` bytes after the first run,
    // the gap filled with `between`, and random data after the second run.
    void Lay(const std::vector<std::uint8_t>& file, std::uint64_t split, const std::vector<std::uint8_t>& between)
    {
        Disk = RandomBytes(Start, 1);
        Disk.insert(Disk.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(split));
        Disk.insert(Disk.end(), between.begin(), between.end());
        SecondStart = Disk.size();
        Disk.insert(Disk.end(), file.begin() + static_cast<std::ptrdiff_t>(split), file.end());
        const std::vector<std::uint8_t> after = RandomBytes(Cluster * 4 - Disk.size() % Cluster, 2);
        Disk.insert(Disk.end(), after.begin(), after.end());
    }

    std::optional<FragmentJoin> Find(const FormatFiles& format, JoinLimits limits = {})
    {
        CFragmentJoiner joiner(
            [this](std::uint64_t sector) {
                return sector * SectorSize < Disk.size() ? Disk.data() + sector * SectorSize : nullptr;
            },
            Disk.size(), {{0xFF, 0xD8, 0xFF}, {0x89, 'P', 'N', 'G'}}, limits);
        return joiner.Find(*MakeProver(format.Type), Start, ClusterGrid{Cluster, 0});
    }

    static std::vector<std::uint8_t> Between(const JoinCase& c, std::uint64_t split)
    {
        // Sizes of bytes in memory, which a 32-bit build counts in 32 bits.
        const auto count = static_cast<std::size_t>(c.GapClusters * Cluster);
        const Gap gap = c.Between;
        const auto cluster = static_cast<std::size_t>(Cluster);
        std::vector<std::uint8_t> bytes(count, 0);
        if (gap == Gap::Random) bytes = RandomBytes(count, 3);
        if (gap == Gap::Blank) std::copy_n(RandomBytes(cluster, 3).begin(), cluster, bytes.begin());
        if (gap == Gap::Donor) {
            const std::vector<std::uint8_t> donor = File(c.Format, c.Variant, "donor");
            for (std::size_t i = 0; i + cluster < count; ++i)
                bytes[i] = donor[(static_cast<std::size_t>(split) + i) % donor.size()];
            const std::vector<std::uint8_t> random = RandomBytes(cluster, 3);
            std::copy(random.begin(), random.end(), bytes.end() - static_cast<std::ptrdiff_t>(cluster));
        }
        if (gap == Gap::FileHeaders) {
            bytes = RandomBytes(count, 4);
            for (std::size_t at = 0; at < count; at += cluster)
                bytes[at] = 0x89, bytes[at + 1] = 'P', bytes[at + 2] = 'N', bytes[at + 3] = 'G';
        }
        return bytes;
    }

    std::vector<std::uint8_t> Disk;
    std::uint64_t SecondStart = 0;
};

TEST_F(FragmentJoinTest, TwoRunsAreJoinedExactlyWhateverTheGapHolds)
{
    const JoinCase cases[] = {
        {Jpeg, "baseline-420", 3, 1, Gap::Random},
        {Jpeg, "baseline-420", 1, 40, Gap::Random},
        {Jpeg, "baseline-444", 5, 2, Gap::Blank},
        {Jpeg, "optimized", 4, 3, Gap::Donor},
        {Jpeg, "grey", 2, 2, Gap::Donor},
        {Jpeg, "restart-rows", 3, 6, Gap::Donor},
        {Jpeg, "restart-mcus", 6, 1, Gap::FileHeaders},
        {Jpeg, "progressive-420", 2, 2, Gap::Donor},
        {Jpeg, "progressive-restart", 7, 1, Gap::Random},
        {Jpeg, "progressive-444", 9, 300, Gap::Random},
        // The break in a deflated member, a stored one, or the central directory. Not in stored
        // data whose size comes after it: nothing there shows where the bytes stop fitting.
        {Zip, "deflated", 1, 1, Gap::Random},
        {Zip, "deflated", 3, 40, Gap::Random},
        {Zip, "deflated", 4, 3, Gap::Donor},
        {Zip, "stored", 2, 1, Gap::Random},
        {Zip, "stored", 5, 2, Gap::Donor},
        {Zip, "descriptors", 2, 2, Gap::Donor},
        {Zip, "descriptors", 5, 1, Gap::Blank},
        {Zip, "zip64", 2, 300, Gap::Random},
        {Zip, "zip64-descriptors", 4, 2, Gap::Donor},
        {Zip, "infozip", 3, 1, Gap::FileHeaders},
        {Zip, "many", 3, 1, Gap::Donor},
        {Zip, "many", 9, 2, Gap::Donor},
        // The break in a chunk of 32 KiB, of 3000 bytes, or the only IDAT chunk.
        {Png, "magick", 3, 1, Gap::Random},
        {Png, "magick", 10, 2, Gap::Donor},
        {Png, "magick", 20, 40, Gap::Random},
        {Png, "one-idat", 2, 1, Gap::Random},
        {Png, "one-idat", 9, 3, Gap::Donor},
        {Png, "small-idat", 4, 2, Gap::Blank},
        {Png, "small-idat", 7, 300, Gap::Random},
        {Png, "small-idat", 12, 1, Gap::FileHeaders},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.Variant) + " after " + std::to_string(c.FirstClusters) + " clusters, gap " +
                     std::to_string(c.GapClusters));
        const std::vector<std::uint8_t> file = File(c.Format, c.Variant);
        const std::uint64_t split = c.FirstClusters * Cluster;
        ASSERT_LT(split, file.size());
        Lay(file, split, Between(c, split));
        const std::optional<FragmentJoin> join = Find(c.Format);
        ASSERT_TRUE(join);
        EXPECT_EQ(join->FirstEnd, Start + split);
        EXPECT_EQ(join->SecondStart, SecondStart);
        EXPECT_EQ(join->SecondEnd, SecondStart + file.size() - split);
    }
}

// The true continuation is gone; after a cluster where the file breaks at once stands another
// file coded alike, from as far into it as the first run reaches, through its end: a
// continuation the carver's parser would take, and the prover refuses.
TEST_F(FragmentJoinTest, NoJoinWithAnotherFilesTail)
{
    const std::pair<FormatFiles, const char*> variants[] = {
        {Jpeg, "baseline-420"}, {Jpeg, "baseline-422"}, {Jpeg, "optimized"}, {Jpeg, "restart-mcus"},
        {Jpeg, "progressive-420"}, {Jpeg, "grey"}, {Zip, "deflated"}, {Zip, "stored"}, {Zip, "descriptors"},
        {Zip, "stored-descriptors"}, {Zip, "zip64-descriptors"}, {Zip, "infozip"}, {Zip, "many"}, {Zip, "large"},
        {Png, "magick"}, {Png, "one-idat"}, {Png, "small-idat"},
    };
    for (const auto& [format, variant] : variants) {
        SCOPED_TRACE(variant);
        const std::vector<std::uint8_t> file = File(format, variant);
        const std::vector<std::uint8_t> donor = File(format, variant, "donor");
        for (const std::uint64_t split : {Cluster, 3 * Cluster, 5 * Cluster}) {
            SCOPED_TRACE("after " + std::to_string(split));
            std::vector<std::uint8_t> wrong = RandomBytes(Cluster, 5);
            wrong[0] = 0xFF;  // a marker no JPEG holds
            wrong[1] = 0x01;
            wrong.insert(wrong.end(), donor.begin() + static_cast<std::ptrdiff_t>(split), donor.end());
            Lay(std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(split)), split, wrong);
            EXPECT_FALSE(Find(format));
        }
    }
}

TEST_F(FragmentJoinTest, NoJoinWhenTheWorkRunsOut)
{
    const std::vector<std::uint8_t> file = File(Jpeg, "baseline-420");
    Lay(file, 3 * Cluster, Between({Jpeg, "baseline-420", 0, 20, Gap::Random}, 0));
    JoinLimits limits;
    limits.WorkBytes = file.size();
    EXPECT_FALSE(Find(Jpeg, limits));
    limits.ForwardWindow = 10 * Cluster;  // the continuation lies beyond it
    limits.WorkBytes = JoinLimits{}.WorkBytes;
    EXPECT_FALSE(Find(Jpeg, limits));
}

}  // namespace
}  // namespace reclaima::test
