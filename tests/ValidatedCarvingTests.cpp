// Validated carving: each file followed through its own structure, whole files in their type's
// folder named by where they begin, broken ones kept apart and searched again for what they
// held. Every case runs on both readers of the volume.
#include <map>

#include "FormatSamples.h"
#include "Formats.h"
#include "RecordingObserver.h"
#include "ScanFixture.h"

namespace reclaima::test {
namespace {

class ValidatedScan : public ScanFixture, public ::testing::WithParamInterface<ScanMethod> {
protected:
    ValidatedScan()
    {
        Scanner.Mode = CarvingMode::Validated;
        Scanner.Method = GetParam();
        Scanner.Observer = &Watcher;
    }

    // Puts `file` at `sector` and `offset`, with data sectors up to `sectors` around it.
    void Place(std::uint64_t sector, int offset, const Bytes& file)
    {
        Disk.Sectors(sector + (static_cast<std::uint64_t>(offset) + file.size() + 511) / 512);
        Disk.Put(sector, offset, file);
    }

    void Fill(std::uint64_t first, std::uint64_t end)
    {
        for (std::uint64_t s = first; s < end; ++s) Disk.Data(s);
    }

    // The files the scan left, by path.
    std::map<std::wstring, Bytes> Left() const
    {
        std::map<std::wstring, Bytes> files(Os.Files.begin(), Os.Files.end());
        return files;
    }

    static Bytes Prefix(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

    RecordingObserver Watcher{Os.Volumes[Partition].Bytes};
};

TEST_P(ValidatedScan, FilesBackToBackEachComeBackWholeNamedByWhereTheyBegin)
{
    const Bytes png = SamplePng();
    const Bytes gif = SampleGif();
    const Bytes rtf = SampleRtf();
    Fill(0, 6);
    Place(1, 0, png);
    Place(1, static_cast<int>(png.size()), gif);  // right after it, in the same sector
    Place(3, 100, rtf);
    ScanAll();

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{
                          {L"D:\\out\\png\\f000000001.png", png},
                          {L"D:\\out\\gif\\f000000001_067.gif", gif},  // the png is 67 bytes
                          {L"D:\\out\\rtf\\f000000003_100.rtf", rtf},
                      }));
    EXPECT_EQ(Count(Png), 1u);
    EXPECT_EQ(Count(Gif), 1u);
    EXPECT_EQ(Count(Rtf), 1u);
    EXPECT_EQ(Count(Jpg), 0u);
}

TEST_P(ValidatedScan, WhatAFileHoldsNeverEndsIt)
{
    Bytes inside = SampleGif();
    Append(inside, "\xFF\xD8\xFF\xE0");
    const Bytes png = SamplePng(inside);
    Place(0, 0, png);
    ScanAll();

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{{L"D:\\out\\png\\f000000000.png", png}}));
    EXPECT_EQ(Count(Gif), 0u);
}

TEST_P(ValidatedScan, ABrokenFileIsKeptApartAndWhatItHeldComesBack)
{
    const Bytes gif = SampleGif();
    Bytes inside(600, 'x');  // the gif lies in the next sector
    inside.insert(inside.end(), gif.begin(), gif.end());
    const Bytes png = SamplePng(inside, true);
    Place(0, 0, png);
    ScanAll();

    // The break shows at the text chunk's CRC in the second sector: the damaged file keeps what
    // came before that sector, its good part (the signature and the header chunk) and more.
    const std::size_t gifAt = 8 + 25 + 8 + 8 + 600;
    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{
                          {L"D:\\out\\damaged\\png\\f000000000.png", Prefix(png, 512)},
                          {L"D:\\out\\gif\\f000000001_" + std::to_wstring(gifAt - 512) + L".gif", gif},
                      }));
    EXPECT_NE(std::find(Watcher.Events.begin(), Watcher.Events.end(),
                        "damaged at 33 D:\\out\\damaged\\png\\f000000000.png"),
              Watcher.Events.end());
}

TEST_P(ValidatedScan, AChanceMatchOfAHeaderWritesNothing)
{
    Fill(0, 3);
    Disk.Put(0, 0, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    Disk.Put(1, 7, Bytes{'G', 'I', 'F', '8', '9', 'a', 0x11, 0x11});
    Disk.Put(2, 0, Bytes{'{', '\\', 'r', 't', 'f', 0x11});  // no version
    ScanAll();

    for (const auto& [path, bytes] : Left()) ADD_FAILURE() << ToUtf8(path) << ": " << bytes.size() << " bytes";
    EXPECT_EQ(Count(Png) + Count(Gif), 0u);
}

// Files packed back to back, or inside another, begin at any byte: a header may begin in the
// last bytes of a sector, or of a block read, and end in the next.
TEST_P(ValidatedScan, AHeaderAcrossTwoSectorsBeginsAFile)
{
    const Bytes gif = SampleGif();
    const Bytes png = SamplePng();
    const Bytes rtf = SampleRtf();
    const Bytes pngStart(png.begin(), png.begin() + 3);
    const struct {
        const char* Name;
        std::uint64_t Sector;
        int Offset;
        Bytes Put;
        std::map<std::wstring, Bytes> Files;
    } cases[] = {
        {"png from byte 505", 1, 505, png, {{L"D:\\out\\png\\f000000001_505.png", png}}},
        {"gif from the last byte", 1, 511, gif, {{L"D:\\out\\gif\\f000000001_511.gif", gif}}},
        {"rtf at the end of a block read",
         2047,
         509,
         rtf,
         {{L"D:\\out\\rtf\\f000002047_509.rtf", rtf}}},
        {"a png's first bytes only", 1, 509, pngStart, {{L"D:\\out\\gif\\f000000003.gif", gif}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Os.Files.clear();  // the last case's
        Os.Volumes[Partition].Bytes.clear();
        Fill(0, 2050);
        Disk.Put(c.Sector, c.Offset, c.Put);
        if (c.Put == pngStart) Disk.Put(3, 0, gif);  // the scan goes on after the chance match
        ScanAll();

        EXPECT_EQ(Left(), c.Files);
    }
}

// A ZIP's header is proven only by the record after its first member: one larger than a
// candidate is held for in memory is written before, and kept once proven; never proven, it
// goes again, and what lay in it is searched.
TEST_P(ValidatedScan, ACandidateProvenOnlyPastWhatIsHeldIsWrittenFirst)
{
    const Bytes member(1200 * 1024, 'x');
    const Bytes zip = SampleZip(member);
    const Bytes gif = SampleGif();
    const std::wstring gifName = L"D:\\out\\gif\\f000001000.gif";
    const struct {
        const char* Name;
        bool Proven;
        std::map<std::wstring, Bytes> Files;
    } cases[] = {
        {"the next record proves it", true, {{L"D:\\out\\zip\\f000000000.zip", zip}}},
        {"no record follows the member", false, {{gifName, gif}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Os.Files.clear();                                     // the last case's
        const unsigned zips = Count(Zip), gifs = Count(Gif);  // counts go on from scan to scan
        const std::size_t memberEnd = 30 + 1 + member.size();
        Place(0, 0, c.Proven ? zip : Prefix(zip, memberEnd));
        if (!c.Proven) {
            Place(0, static_cast<int>(memberEnd), Bytes(2048, 'y'));
            Disk.Put(1000, 0, gif);  // inside the member
        }
        ScanAll();

        EXPECT_EQ(Left(), c.Files);
        EXPECT_EQ(Count(Zip) - zips, c.Proven ? 1u : 0u);
        EXPECT_EQ(Count(Gif) - gifs, c.Proven ? 0u : 1u);
    }
}

// Every candidate header with nothing of its format after it, types without a parser among them.
TEST_P(ValidatedScan, ACandidateHeaderOfAnyTypeAloneWritesNothing)
{
    for (const FormatHeader& row : FormatHeaders) {
        SCOPED_TRACE(row.Type);
        Fill(0, 2);
        Disk.Put(0, 0, Bytes(row.Header.begin(), row.Header.end()));
        ScanAll();
        for (const auto& [path, bytes] : Left()) ADD_FAILURE() << ToUtf8(path) << ": " << bytes.size() << " bytes";
    }
}

struct CutShortCase {
    const char* Name;
    std::set<std::uint64_t> Unreadable;
    std::uint64_t EndSector;  // of the scan
};

class CutShortScan : public ValidatedScan {};

// A file that does not reach its own end is damaged: at the end of the range, after a long
// blank run, or with an unreadable sector in it.
TEST_P(CutShortScan, TheFileIsDamagedAndTheScanGoesOn)
{
    Scanner.BlankSectorLimit = 4;
    const Bytes gif = SampleGif();
    Bytes big(1500, 'x');
    const Bytes png = SamplePng(big);
    for (const CutShortCase& cut : {CutShortCase{"AtTheEndOfTheRange", {}, 2},
                                    CutShortCase{"AfterALongBlankRun", {}, 9},
                                    CutShortCase{"WithAnUnreadableSector", {1}, 9}}) {
        SCOPED_TRACE(cut.Name);
        Os.Files.clear();
        Os.CreatedPaths.clear();
        Disk.Sectors(9);
        std::fill(Os.Volumes[Partition].Bytes.begin(), Os.Volumes[Partition].Bytes.end(), 0);
        const bool blankRun = cut.EndSector == 9 && cut.Unreadable.empty();
        Disk.Put(0, 0, blankRun ? Prefix(png, 1000) : png);
        Disk.Put(8, 0, gif);
        Os.Volumes[Partition].UnreadableSectors = cut.Unreadable;
        ScanRange(0, cut.EndSector);

        const std::map<std::wstring, Bytes> left = Left();
        ASSERT_EQ(left.count(L"D:\\out\\damaged\\png\\f000000000.png"), 1u);
        EXPECT_EQ(left.count(L"D:\\out\\png\\f000000000.png"), 0u);
        EXPECT_EQ(left.count(L"D:\\out\\gif\\f000000008.gif"), cut.EndSector == 9 ? 1u : 0u);
    }
}

// The zeros that end an archive (a ZIP's comment length, a RAR end block's size) may be all
// that lies in its last sector: they are the file's, though the sector reads as blank.
TEST_P(ValidatedScan, AFileEndingInZerosAloneInItsLastSectorKeepsThem)
{
    const Bytes rar = SampleRar();
    ASSERT_EQ(rar.back(), 0);
    const int offset = 512 - static_cast<int>(rar.size() - 1);
    Disk.Sectors(6);
    Disk.Put(1, offset, rar);
    ScanAll();

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{
                          {L"D:\\out\\rar\\f000000001_" + std::to_wstring(offset) + L".rar", rar}}));
}

TEST_P(ValidatedScan, OnlyTheTypesAskedForAreLookedFor)
{
    const Bytes png = SamplePng();
    const Bytes gif = SampleGif();
    Place(0, 0, png);
    Place(1, 0, gif);
    Scanner.Types = {};
    Scanner.Types[Gif] = true;
    ScanAll();

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{{L"D:\\out\\gif\\f000000001.gif", gif}}));
}

TEST_P(ValidatedScan, ASecondScanIntoTheSameFolderKeepsTheFirstScansFiles)
{
    const Bytes png = SamplePng();
    Place(0, 0, png);
    ScanAll();
    Scanner.Scan({0, Disk.SectorCount(), SaveFolder});

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{
                          {L"D:\\out\\png\\f000000000.png", png},
                          {L"D:\\out\\png\\f000000000 (2).png", png},
                      }));
}

TEST_P(ValidatedScan, AWholeFileThatCannotBeMovedStaysAmongTheDamagedAndIsReported)
{
    const Bytes png = SamplePng();
    Place(0, 0, png);
    Os.UnnamedFiles = false;  // as on FAT: a whole file is made among the damaged, then moved
    Os.FailMoves = true;
    ScanAll();

    EXPECT_EQ(Left(), (std::map<std::wstring, Bytes>{{L"D:\\out\\damaged\\png\\f000000000.png", png}}));
    EXPECT_EQ(Os.Messages, (std::vector<Message>{{CTestPlatform::AccessDeniedText, L"提示"}}));
    EXPECT_NE(std::find(Watcher.Events.begin(), Watcher.Events.end(),
                        "failed D:\\out\\damaged\\png\\f000000000.png: 拒绝访问。"),
              Watcher.Events.end());
}

TEST_P(ValidatedScan, AStopKeepsTheOpenFileAmongTheDamaged)
{
    Bytes big(3000, 'x');
    const Bytes png = SamplePng(big);
    Place(0, 0, png);
    Os.BeforeRead = [this](std::uint64_t offset) {
        if (offset >= 2 * 512) Scanner.StopRequested = 1;
    };
    Scanner.Method = ScanMethod::Plain;  // steered at the read of one sector
    ScanAll();

    const std::map<std::wstring, Bytes> left = Left();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->first, L"D:\\out\\damaged\\png\\f000000000.png");
}

INSTANTIATE_TEST_SUITE_P(Readers, ValidatedScan, ::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                         [](const auto& test) { return test.param == ScanMethod::Fast ? "Blocks" : "Sectors"; });
INSTANTIATE_TEST_SUITE_P(Readers, CutShortScan, ::testing::Values(ScanMethod::Fast, ScanMethod::Plain),
                         [](const auto& test) { return test.param == ScanMethod::Fast ? "Blocks" : "Sectors"; });

TEST(ValidatedNames, SortByWhereTheFileBegins)
{
    struct Case {
        std::uint64_t Sector;
        std::int32_t Offset;
        std::uint64_t EndSector;
        const wchar_t* Stem;
    };
    for (const Case& c : {Case{123456, 0, 1000000, L"f000123456"}, Case{0, 7, 0, L"f000000000_007"},
                          Case{5, 300, 10000000000, L"f0000000005_300"},
                          Case{999999999, 0, 1000000000, L"f999999999"}}) {
        EXPECT_EQ(CValidatedCarver::StemOf(c.Sector, c.Offset, c.EndSector), c.Stem);
    }
}

}  // namespace
}  // namespace reclaima::test
