// Validated scans over files in two runs. A JPEG of cjpeg's with a random cluster and a PNG
// between them: the JPEG comes back whole from its two runs, the PNG in the gap comes back
// too. ZIPs of zipfile's and Info-ZIP's and PNGs with random clusters between the runs come
// back whole, the first run holding part of a member or chunk or not. The broken straight
// read is never kept.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "CheckerFixtures.h"
#include "FormatSamples.h"
#include "RecordingObserver.h"
#include "ScanFixture.h"
#include "ValidatedCarver.h"

namespace reclaima::test {
namespace {

constexpr std::uint64_t ClusterSectors = 8;  // 4096 bytes, the grid assumed before any is learned
constexpr std::uint64_t ClusterBytes = ClusterSectors * 512;

// A source run: where it lies and how long it is.
using SourceRun = std::pair<std::uint64_t, std::uint64_t>;
// The files a scan saved, by path.
using SavedFiles = std::map<std::wstring, Bytes>;

template <class TParam>
class ScanOfRuns : public ScanFixture, public ::testing::WithParamInterface<TParam> {
protected:
    explicit ScanOfRuns(ScanMethod method)
    {
        Scanner.Mode = CarvingMode::Validated;
        Scanner.Method = method;
        Scanner.Observer = &Watcher;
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
};

class FragmentedScan : public ScanOfRuns<ScanMethod> {
protected:
    FragmentedScan() : ScanOfRuns(GetParam()) {}

    void SetUp() override
    {
        const std::filesystem::path folder = CheckerFixtures("jpeg");
        if (folder.empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made files";
        Jpeg = ReadBytes(folder / "restart-mcus.jpg");
    }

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

    EXPECT_EQ(SavedFiles(Os.Files.begin(), Os.Files.end()), (SavedFiles{
                        {L"D:\\out\\jpg\\f000000008.jpg", Jpeg},
                        {L"D:\\out\\png\\f000000040.png", png},
                    }));
    EXPECT_EQ(Count(Jpg), 1u);
    EXPECT_EQ(Count(Png), 1u);
}

// Before any file broke, a photo is judged by its markers; text between its runs (no 0xFF in
// it) passes them. The text's header beginning a sector inside the photo has it decoded.
TEST_P(FragmentedScan, AnotherFilesHeaderInsideAPhotoHasItDecoded)
{
    Bytes rtf;
    Append(rtf, "{\\rtf1 ");
    rtf.resize(ClusterBytes - 1, 'x');
    rtf.push_back('}');
    const std::uint64_t split = 3 * ClusterBytes;
    const Bytes second(Jpeg.begin() + static_cast<std::ptrdiff_t>(split), Jpeg.end());
    PutCluster(0, RandomBytes(ClusterBytes, 7));
    PutCluster(1, Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split)));
    PutCluster(4, rtf);
    PutCluster(5, second);
    PutCluster(5 + second.size() / ClusterBytes + 1, RandomBytes(ClusterBytes, 9));
    ScanAll();

    EXPECT_EQ(SavedFiles(Os.Files.begin(), Os.Files.end()),
              (SavedFiles{
                  {L"D:\\out\\jpg\\f000000008.jpg", Jpeg},
                  {L"D:\\out\\rtf\\f000000032.rtf", rtf},
              }));
}

TEST_P(FragmentedScan, TheJoinedFilesTwoRunsAreReported)
{
    const std::uint64_t split = 2 * ClusterBytes;
    PutCluster(1, Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split)));
    PutCluster(3, RandomBytes(2 * ClusterBytes, 8));
    PutCluster(5, Bytes(Jpeg.begin() + static_cast<std::ptrdiff_t>(split), Jpeg.end()));
    ScanAll();

    std::vector<std::string> files;  // the events but the pieces
    std::copy_if(Watcher.Events.begin(), Watcher.Events.end(), std::back_inserter(files),
                 [](const std::string& event) { return event.rfind("piece ", 0) != 0; });
    // Held, the broken straight read is never made, and the joined file is made in its folder.
    const std::vector<std::string> held = {
        "begun D:\\out\\jpg\\f000000008.jpg JPG sector 8 at 4096",
        "whole D:\\out\\jpg\\f000000008.jpg",
        "closed",
    };
    const std::vector<std::string> unheld = {
        "begun D:\\out\\damaged\\jpg\\f000000008.jpg JPG sector 8 at 4096",
        "discarded",
        "begun D:\\out\\damaged\\jpg\\f000000008.jpg JPG sector 8 at 4096",
        "whole D:\\out\\jpg\\f000000008.jpg",
        "closed",
    };
    EXPECT_EQ(files, GetParam() == ScanMethod::Fast ? held : unheld);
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
        EXPECT_EQ(Os.Files.count(L"D:\\out\\damaged\\jpg\\f000000008.jpg"), c.Whole ? 0u : 1u);
    }
}

// A photo may begin right where another's first run ends, the rest of that one nowhere. The
// first breaks on the second's header, or, when its first run ends inside a segment whose
// length it reads, further on, the second's header read as the first's bytes: either way the
// second is not taken for a part of the first.
TEST_P(FragmentedScan, APhotoWhereAnothersFirstRunEndsComesBackWhole)
{
    Bytes withExif = {0xFF, 0xD8, 0xFF, 0xE1, 0x17, 0x70};  // an APP1 segment of 6000 bytes
    Append(withExif, std::string("Exif\0\0", 6) + std::string(5992, 'x'));
    withExif.insert(withExif.end(), Jpeg.begin() + 2, Jpeg.end());
    const struct {
        const char* Name;
        Bytes FirstRun;
        const wchar_t* Second;  // where the second photo comes back
    } cases[] = {
        {"BreakingOnItsHeader",
         Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(3 * ClusterBytes)),
         L"D:\\out\\jpg\\f000000032.jpg"},
        {"InsideASegment",
         Bytes(withExif.begin(), withExif.begin() + static_cast<std::ptrdiff_t>(ClusterBytes)),
         L"D:\\out\\jpg\\f000000016.jpg"},
    };
    const Bytes photo = ReadBytes(CheckerFixtures("jpeg") / "donor" / "baseline-420.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Os.Files.clear();
        Os.Volumes[Partition].Bytes.clear();
        PutCluster(1, c.FirstRun);
        PutCluster(1 + c.FirstRun.size() / ClusterBytes, photo);
        ScanAll();

        const auto whole = Os.Files.find(c.Second);
        EXPECT_TRUE(whole != Os.Files.end() && whole->second == photo);
        EXPECT_EQ(Os.Files.count(L"D:\\out\\damaged\\jpg\\f000000008.jpg"), 1u);
        EXPECT_EQ(Os.Files.size(), 2u);
    }
}

// Once a file has broken, files lie in pieces on the disk, and a photo read straight on from
// its first run into another's coded data ends at that one's EOI: decoding shows it damaged.
// A kind of JPEG that decoding does not read is not called damaged for that, nor one with
// what some encoders leave between its last block and its EOI, and a real photo stays whole.
TEST_P(FragmentedScan, AfterABrokenFileAPhotoIsDecodedBeforeItIsCalledWhole)
{
    Bytes comment;
    Append(comment, "a comment whose chunk's CRC fails");
    const Bytes brokenPng = SamplePng(comment, true);
    const std::uint64_t split = 3 * ClusterBytes;
    const Bytes other = ReadBytes(CheckerFixtures("jpeg") / "donor" / "baseline-420.jpg");
    Bytes intoOther(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(split));
    intoOther.insert(intoOther.end(), other.begin() + static_cast<std::ptrdiff_t>(split),
                     other.end());
    Bytes arithmetic = ReadBytes(CheckerFixtures("jpeg") / "baseline-420.jpg");
    const Bytes baselineFrame = {0xFF, 0xC0};
    const auto frame = std::search(arithmetic.begin(), arithmetic.end(), baselineFrame.begin(),
                                   baselineFrame.end());
    ASSERT_NE(frame, arithmetic.end());
    frame[1] = 0xC9;  // said to be arithmetic-coded, which decoding does not read
    const auto beforeItsEnd = [&](const Bytes& stray) {
        Bytes photo = ReadBytes(CheckerFixtures("jpeg") / "baseline-420.jpg");
        photo.insert(photo.end() - 2, stray.begin(), stray.end());
        return photo;
    };
    const struct {
        const char* Name;
        Bytes Photo;
        bool Whole;
    } cases[] = {
        {"ReadIntoAnothersCodedData", intoOther, false},
        {"KindDecodingDoesNotRead", arithmetic, true},
        {"StrayByteBeforeItsEnd", beforeItsEnd({0x00}), true},
        {"RestartMarkerBeforeItsEnd", beforeItsEnd({0xFF, 0xD0}), true},
        {"Progressive", ReadBytes(CheckerFixtures("jpeg") / "progressive-420.jpg"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Os.Files.clear();
        Os.Volumes[Partition].Bytes.clear();
        PutCluster(1, brokenPng);
        PutCluster(2, RandomBytes(ClusterBytes, 8));
        PutCluster(3, c.Photo);
        PutCluster(3 + c.Photo.size() / ClusterBytes + 1, RandomBytes(ClusterBytes, 9));
        ScanAll();

        ASSERT_EQ(Os.Files.count(L"D:\\out\\damaged\\png\\f000000008.png"), 1u);
        const auto whole = Os.Files.find(L"D:\\out\\jpg\\f000000024.jpg");
        EXPECT_EQ(whole != Os.Files.end() && whole->second == c.Photo, c.Whole);
        EXPECT_EQ(Os.Files.count(L"D:\\out\\damaged\\jpg\\f000000024.jpg"), c.Whole ? 0u : 1u);
    }
}

// A file of more than twelve 4096-byte blocks as ext2 and ext3 lay it out: its first twelve
// blocks, the block with the numbers of the next ones, then those.
Bytes StraightReadOnExt2(const Bytes& file)
{
    const std::uint64_t twelveBlocks = 12 * ClusterBytes;
    const auto nextBlocks =
        static_cast<std::uint32_t>((file.size() - twelveBlocks - 1) / ClusterBytes + 1);
    Bytes blockMap(ClusterBytes, 0);
    for (std::uint32_t i = 0; i < nextBlocks; ++i) {
        // Block numbers as an ext2 image gave them, on which decoding the photo stops before
        // the block's zeros, where a blank sector would have given the straight read away.
        const std::uint32_t number = 1263 + i;
        for (int b = 0; b < 4; ++b)
            blockMap[4 * i + b] = static_cast<std::uint8_t>(number >> (8 * b));  // little-endian
    }
    Bytes straight(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(twelveBlocks));
    straight.insert(straight.end(), blockMap.begin(), blockMap.end());
    straight.insert(straight.end(), file.begin() + static_cast<std::ptrdiff_t>(twelveBlocks),
                    file.end());
    return straight;
}

// The indirect block in a file read straight is left out: the file goes on right after it,
// as its prover, or its own structure and the length the block gives where it has no prover,
// proves. A JPEG's or a ZIP's format alone does not tell the block from the file. A file
// whose rest lies elsewhere is damaged, and a photo's own metadata that happens to begin
// there with one number and zeros is its own.
TEST_P(FragmentedScan, AnExt2IndirectBlockIsLeftOut)
{
    const Bytes photo = ReadBytes(CheckerFixtures("jpeg") / "baseline-444.jpg");
    const Bytes zip = ReadBytes(CheckerFixtures("zip") / "large.zip");
    Bytes rtf;
    Append(rtf, "{\\rtf1 " + std::string(60000, 'a') + "}");
    const Bytes firstBlocks(rtf.begin(),
                            rtf.begin() + static_cast<std::ptrdiff_t>(12 * ClusterBytes));
    Bytes restElsewhere = StraightReadOnExt2(rtf);  // and another file's text right after the block
    restElsewhere.resize(13 * ClusterBytes);
    Append(restElsewhere, "    return 0;\n}\n" + std::string(ClusterBytes, ' '));
    Bytes padded = {0xFF, 0xD8, 0xFF, 0xE1, 0xC3, 0x50};  // an APP1 segment of 50000 bytes
    Append(padded, std::string("Exif\0\0", 6) + std::string(49992, '\0'));
    padded[12 * ClusterBytes] = 7;
    padded.insert(padded.end(), photo.begin() + 2, photo.end());

    const struct {
        const char* Name;
        Bytes OnDisk;
        SavedFiles Saved;
    } cases[] = {
        {"Photo", StraightReadOnExt2(photo), {{L"D:\\out\\jpg\\f000000008.jpg", photo}}},
        {"Archive", StraightReadOnExt2(zip), {{L"D:\\out\\zip\\f000000008.zip", zip}}},
        {"TypeWithoutProver", StraightReadOnExt2(rtf), {{L"D:\\out\\rtf\\f000000008.rtf", rtf}}},
        {"RestElsewhere", restElsewhere, {{L"D:\\out\\damaged\\rtf\\f000000008.rtf", firstBlocks}}},
        {"MetadataPadding", padded, {{L"D:\\out\\jpg\\f000000008.jpg", padded}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Os.Files.clear();
        Os.Volumes[Partition].Bytes.clear();
        PutCluster(1, c.OnDisk);
        ScanAll();

        EXPECT_EQ(SavedFiles(Os.Files.begin(), Os.Files.end()), c.Saved);
    }
}

// Files found inside others, as an archive's members, begin wherever the archive put them, not
// where the file system begins its clusters: they do not teach where clusters begin.
TEST_P(FragmentedScan, FilesInsideOthersDoNotTeachTheClusterGrid)
{
    const Bytes png = SamplePng();
    const Bytes photo = ReadBytes(CheckerFixtures("jpeg") / "baseline-444.jpg");
    PutCluster(8, StraightReadOnExt2(photo));
    SavedFiles expected = {{L"D:\\out\\jpg\\f000000064.jpg", photo}};
    for (std::uint64_t cluster = 0; cluster < 8; ++cluster) {
        Disk.Put(cluster * ClusterSectors, 100, png);
        expected[L"D:\\out\\png\\" + CValidatedCarver::StemOf(cluster * ClusterSectors, 100, 0) +
                 L".png"] = png;
    }
    ScanAll();

    EXPECT_EQ(SavedFiles(Os.Files.begin(), Os.Files.end()), expected);
}

// A member of a broken archive whose header begins a sector is read as an archive of its own,
// and breaks where the archive did: it is the archive's tail, not kept again. (What follows
// the break is searched as ever.)
TEST_P(FragmentedScan, ABrokenArchivesTailIsNotKeptAgain)
{
    Bytes zip = ReadBytes(CheckerFixtures("zip") / "many.zip");
    const Bytes local = {'P', 'K', 3, 4};
    std::vector<std::size_t> members;
    for (auto at = std::search(zip.begin(), zip.end(), local.begin(), local.end()); at != zip.end();
         at = std::search(at + 1, zip.end(), local.begin(), local.end()))
        members.push_back(static_cast<std::size_t>(at - zip.begin()));
    ASSERT_GT(members.size(), 8u);
    zip[members[8] + 3] = 5;  // the ninth member's header is spoiled: both reads break there
    const int offset =
        static_cast<int>((512 - members[2] % 512) % 512);  // the third begins a sector
    Disk.Sectors(1 + (offset + zip.size()) / 512 + 1);
    Disk.Put(1, offset, zip);
    ScanAll();

    const std::wstring damaged = L"D:\\out\\damaged\\zip\\";
    EXPECT_EQ(Os.Files.count(damaged + CValidatedCarver::StemOf(1, offset, 0) + L".zip"), 1u);
    EXPECT_EQ(Os.Files.count(damaged + CValidatedCarver::StemOf(2, 0, 0) + L".zip"), 0u);
}

std::string ReaderName(ScanMethod method) { return method == ScanMethod::Fast ? "Blocks" : "Sectors"; }

INSTANTIATE_TEST_SUITE_P(Readers, FragmentedScan, ::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                         [](const auto& test) { return ReaderName(test.param); });

// One of the checkers' made files.
struct MadeFile {
    Type Kind;
    const char* Folder;
    const char* Variant;

    std::wstring Extension() const { return std::wstring(Catalogue[Kind].Extension); }
    std::string Name() const { return std::string(Folder) + "_" + Variant; }
};

// A scan of a made file laid on the disk as a case of `TCase` (with a member `File`) says,
// by each reader.
template <class TCase>
class MadeFileScan : public ScanOfRuns<std::tuple<ScanMethod, TCase>> {
protected:
    using Base = ScanOfRuns<std::tuple<ScanMethod, TCase>>;

    MadeFileScan() : Base(std::get<0>(Base::GetParam())) {}

    void SetUp() override
    {
        const std::filesystem::path folder = CheckerFixtures(Case().File.Folder);
        if (folder.empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made files";
        File = ReadBytes(folder / (Case().File.Variant + ("." + ToUtf8(Case().File.Extension()))));
    }

    const TCase& Case() const { return std::get<1>(Base::GetParam()); }

    // The made file's folder of whole (or damaged) files and its name there.
    std::wstring SavedPath(const wchar_t* folder = L"") const
    {
        const std::wstring extension = Case().File.Extension();
        return L"D:\\out\\" + std::wstring(folder) + extension + L"\\f000000008." + extension;
    }

public:
    // A test's name: the case's, then the reader's.
    static std::string NameOf(const ::testing::TestParamInfo<std::tuple<ScanMethod, TCase>>& test)
    {
        std::string name = std::get<1>(test.param).Name() + "_" + ReaderName(std::get<0>(test.param));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }

protected:
    Bytes File;
};

// The made file in two runs, its first at cluster 1, random clusters between.
struct FileSplit {
    MadeFile File;
    std::uint64_t FirstClusters;
    std::uint64_t GapClusters;

    std::string Name() const { return File.Name() + "_" + std::to_string(FirstClusters); }
};

using FragmentedFileScan = MadeFileScan<FileSplit>;

TEST_P(FragmentedFileScan, AFileInTwoRunsComesBackWhole)
{
    const FileSplit& c = Case();
    const std::uint64_t split = c.FirstClusters * ClusterBytes;
    ASSERT_LT(split, File.size());
    const Bytes second(File.begin() + static_cast<std::ptrdiff_t>(split), File.end());
    const std::uint64_t secondAt = 1 + c.FirstClusters + c.GapClusters;
    PutCluster(0, RandomBytes(ClusterBytes, 7));
    PutCluster(1, Bytes(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(split)));
    PutCluster(1 + c.FirstClusters, RandomBytes(static_cast<std::size_t>(c.GapClusters * ClusterBytes), 8));
    PutCluster(secondAt, second);
    PutCluster(secondAt + second.size() / ClusterBytes + 1, RandomBytes(ClusterBytes, 9));
    ScanAll();

    EXPECT_EQ(SavedFiles(Os.Files.begin(), Os.Files.end()), (SavedFiles{{SavedPath(), File}}));
    EXPECT_EQ(Count(c.File.Kind), 1u);
    EXPECT_EQ(RunsOfLastFile(),
              (std::vector<SourceRun>{{ClusterBytes, split}, {secondAt * ClusterBytes, File.size() - split}}));
}

constexpr FileSplit FileSplits[] = {
    {{Zip, "zip", "deflated"}, 2, 1},   {{Zip, "zip", "descriptors"}, 3, 2},       {{Zip, "zip", "stored"}, 1, 1},
    {{Zip, "zip", "zip64-descriptors"}, 4, 1}, {{Zip, "zip", "infozip"}, 3, 5}, {{Zip, "zip", "many"}, 9, 1},
    {{Png, "png", "magick"}, 5, 1},     {{Png, "png", "one-idat"}, 3, 2},          {{Png, "png", "small-idat"}, 7, 4},
};

INSTANTIATE_TEST_SUITE_P(Splits, FragmentedFileScan,
                         ::testing::Combine(::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                                            ::testing::ValuesIn(FileSplits)),
                         FragmentedFileScan::NameOf);

// The plain walks take zeros for coded data (JPEG's scans, ZIP's deflated members): a file
// with one of its clusters blanked where it lies is damaged, however its structure goes on.
struct BlankedCluster {
    MadeFile File;
    std::uint64_t Cluster;  // of the file, from 0

    std::string Name() const { return File.Name() + "_" + std::to_string(Cluster); }
};

using BlankedFileScan = MadeFileScan<BlankedCluster>;

TEST_P(BlankedFileScan, AFileWithABlankedClusterIsDamaged)
{
    const std::uint64_t blanked = Case().Cluster * ClusterBytes;
    ASSERT_LT(blanked + ClusterBytes, File.size());
    std::fill_n(File.begin() + static_cast<std::ptrdiff_t>(blanked), ClusterBytes, 0);
    PutCluster(1, File);
    PutCluster(1 + File.size() / ClusterBytes + 1, RandomBytes(ClusterBytes, 9));
    ScanAll();

    EXPECT_EQ(Os.Files.count(SavedPath()), 0u);
    EXPECT_EQ(Os.Files.count(SavedPath(L"damaged\\")), 1u);
}

constexpr BlankedCluster BlankedClusters[] = {
    {{Jpg, "jpeg", "restart-mcus"}, 2}, {{Jpg, "jpeg", "progressive-420"}, 4}, {{Jpg, "jpeg", "optimized"}, 5},
    {{Zip, "zip", "deflated"}, 1},      {{Zip, "zip", "descriptors"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Blanked, BlankedFileScan,
                         ::testing::Combine(::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                                            ::testing::ValuesIn(BlankedClusters)),
                         BlankedFileScan::NameOf);

}  // namespace
}  // namespace reclaima::test
