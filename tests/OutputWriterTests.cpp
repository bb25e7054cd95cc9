// The output writer alone: what reaches the disk and when, the names it takes, and how its
// failures are shown and told.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "OutputWriter.h"
#include "RecordingObserver.h"
#include "ScanFixture.h"

namespace reclaima::test {
namespace {

const OutputName GifName{L"D:\\out\\gif\\", L"95742", L"gif"};
const FileOrigin GifOrigin{Gif, 0, 0};
constexpr std::size_t Held = 1024;

class OutputWriterTest : public ::testing::Test {
protected:
    OutputWriterTest()
    {
        PrepareTestPlatform(Os);
        Os.Folders.insert(L"D:\\out\\damaged");
        for (std::size_t i = 0; i < Source.size(); ++i) Source[i] = static_cast<std::uint8_t>(1 + i % 251);
    }

    // `size` bytes of the source from `from`.
    void Piece(COutputWriter& out, std::uint64_t from, std::uint32_t size)
    {
        out.Write(Source.data() + from, size, from);
    }

    Bytes SourceBytes(std::uint64_t from, std::uint64_t size) const
    {
        return Bytes(Source.begin() + static_cast<std::ptrdiff_t>(from),
                     Source.begin() + static_cast<std::ptrdiff_t>(from + size));
    }

    CTestPlatform Os;
    Bytes Source = Bytes(4096);  // where the pieces come from, at their offsets
    RecordingObserver Watcher{Source};
};

// Zeros (Gap), or `Size` bytes of the source from `From`.
struct Step {
    std::uint64_t Gap = 0;
    std::uint64_t From = 0;
    std::uint32_t Size = 0;
};

Step GapOf(std::uint64_t bytes) { return {bytes, 0, 0}; }
Step PieceOf(std::uint64_t from, std::uint32_t size) { return {0, from, size}; }

struct HoldCase {
    const char* Name;
    std::size_t Hold;
    std::vector<Step> Steps;  // between the file's Begin and its Close
    std::vector<AppendSpan> Appends;
};

const HoldCase HoldCases[] = {
    {"WithoutHoldingEachPieceIsOneWrite", 0,
     {PieceOf(0, 100), PieceOf(100, 200), GapOf(512), PieceOf(300, 50)}, {{0, 100}, {0, 200}, {512, 50}}},
    {"HeldPiecesAreOneWriteAtTheClose", Held, {PieceOf(0, 100), PieceOf(100, 200), PieceOf(300, 50)}, {{0, 350}}},
    {"AGapWritesWhatIsHeldBeforeIt", Held, {PieceOf(0, 100), GapOf(512), PieceOf(100, 50)}, {{0, 100}, {512, 50}}},
    {"AGapBeforeTheFirstPieceGoesWithIt", Held, {GapOf(1024), PieceOf(0, 100)}, {{1024, 100}}},
    {"GapsInARowAddUp", 0, {PieceOf(0, 10), GapOf(512), GapOf(1024), PieceOf(10, 10)}, {{0, 10}, {1536, 10}}},
    {"APieceThatWouldOverflowTheHoldWritesItFirst", 256, {PieceOf(0, 200), PieceOf(200, 100)}, {{0, 200}, {0, 100}}},
    {"APieceThatFillsTheHoldExactlyIsHeld", 256, {PieceOf(0, 200), PieceOf(200, 56)}, {{0, 256}}},
    {"AGapThatNoPieceFollowsIsNotWritten", Held, {PieceOf(0, 100), GapOf(512)}, {{0, 100}}},
    {"AGapThatNoPieceFollowsIsNotWrittenWithoutHoldingEither", 0, {PieceOf(0, 100), GapOf(512)}, {{0, 100}}},
    {"EmptyPiecesWriteNothing", 0, {PieceOf(0, 0), GapOf(512), PieceOf(5, 0)}, {}},
};

class HoldTest : public OutputWriterTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, WritesWhatIsHeldWhenItMustAndTheFileReadsBackInOrder)
{
    const HoldCase& c = GetParam();
    Bytes expected;
    std::uint64_t gap = 0;
    {
        COutputWriter out(Os, &Watcher, c.Hold);
        ASSERT_TRUE(out.Begin(GifName, GifOrigin));
        for (const Step& step : c.Steps) {
            if (step.Gap) {
                out.AddGap(step.Gap);
                gap += step.Gap;
            } else if (step.Size) {
                Piece(out, step.From, step.Size);
                expected.insert(expected.end(), static_cast<std::size_t>(gap), 0);
                const Bytes piece = SourceBytes(step.From, step.Size);
                expected.insert(expected.end(), piece.begin(), piece.end());
                gap = 0;
            }
        }
        out.Close();
        EXPECT_FALSE(out.IsOpen());
    }
    EXPECT_EQ(Os.Appends, c.Appends);
    EXPECT_EQ(Os.Files.at(L"D:\\out\\gif\\95742.gif"), expected);
    EXPECT_TRUE(Os.OpenFiles.empty());
    EXPECT_TRUE(Os.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldTest, ::testing::ValuesIn(HoldCases),
                         [](const auto& test) { return std::string(test.param.Name); });

struct NameCase {
    const char* Name;
    std::vector<std::wstring> Existing;  // files already in the folders
    std::vector<OutputName> Begun;
    std::vector<std::wstring> Created;
    unsigned Attempts;
};

const OutputName RtfName{L"D:\\out\\rtf\\", L"95742", L"rtf"};
const OutputName OtherStem{L"D:\\out\\gif\\", L"95743", L"gif"};

const NameCase NameCases[] = {
    {"AFreeNameIsUsedAsItIs", {}, {GifName}, {L"D:\\out\\gif\\95742.gif"}, 1},
    {"ATakenNameIsKeptAndTheNextFreeCopyMade",
     {L"D:\\out\\gif\\95742.gif", L"D:\\out\\gif\\95742 (2).gif"}, {GifName}, {L"D:\\out\\gif\\95742 (3).gif"}, 3},
    {"OneStemAgainGoesOnFromItsLastCopy", {}, {GifName, GifName, GifName},
     {L"D:\\out\\gif\\95742.gif", L"D:\\out\\gif\\95742 (2).gif", L"D:\\out\\gif\\95742 (3).gif"}, 3},
    {"AnotherStemBetweenStartsAgainFromTheFirstCopy", {}, {GifName, OtherStem, GifName},
     {L"D:\\out\\gif\\95742.gif", L"D:\\out\\gif\\95743.gif", L"D:\\out\\gif\\95742 (2).gif"}, 4},
    {"TheSameStemInAnotherFolderIsFree", {}, {GifName, RtfName},
     {L"D:\\out\\gif\\95742.gif", L"D:\\out\\rtf\\95742.rtf"}, 2},
    {"AnyStemInAnyFolderTheCallerChooses", {}, {{L"D:\\out\\damaged\\jpg\\", L"f000123456", L"jpg"}},
     {L"D:\\out\\damaged\\jpg\\f000123456.jpg"}, 1},
};

class NameTest : public OutputWriterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, NeverEmptiesAFileThatExists)
{
    const NameCase& c = GetParam();
    Os.Folders.insert(L"D:\\out\\gif");
    for (const std::wstring& path : c.Existing) Os.Files[path] = {7, 7};
    COutputWriter out(Os, &Watcher, Held);
    for (const OutputName& name : c.Begun) {
        ASSERT_TRUE(out.Begin(name, GifOrigin));
        Piece(out, 0, 10);
    }
    out.Close();

    EXPECT_EQ(Os.CreatedPaths, c.Created);
    EXPECT_EQ(Os.CreateAttempts, c.Attempts);
    for (const std::wstring& path : c.Existing) EXPECT_EQ(Os.Files.at(path), (Bytes{7, 7}));
    for (const std::wstring& path : c.Created) EXPECT_EQ(Os.Files.at(path), SourceBytes(0, 10));
    EXPECT_TRUE(Os.OpenFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NameTest, ::testing::ValuesIn(NameCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(OutputWriterTest, BeginningAFileClosesTheOneOpenWithWhatItHolds)
{
    COutputWriter out(Os, &Watcher, Held);
    out.Begin(GifName, GifOrigin);
    Piece(out, 0, 100);
    out.AddGap(512);
    out.Begin(RtfName, {Rtf, 3, 3 * 512 + 20});
    out.Close();

    EXPECT_EQ(Watcher.Events, (std::vector<std::string>{
                                  "begun D:\\out\\gif\\95742.gif GIF sector 0 at 0",
                                  "piece gap 0 from 0 size 100",
                                  "closed",
                                  "begun D:\\out\\rtf\\95742.rtf RTF sector 3 at 1556",
                                  "closed",
                              }));
    EXPECT_EQ(Os.Files.at(L"D:\\out\\gif\\95742.gif"), SourceBytes(0, 100));
    EXPECT_TRUE(Os.Folders.count(L"D:\\out\\rtf"));
}

TEST_F(OutputWriterTest, WithNoFileOpenGapsAndPiecesGoNowhere)
{
    COutputWriter out(Os, &Watcher, 0);
    out.AddGap(512);
    Piece(out, 0, 100);
    out.Close();
    ASSERT_TRUE(out.Begin(GifName, GifOrigin));
    Piece(out, 100, 10);
    out.Close();

    EXPECT_EQ(Os.Appends, (std::vector<AppendSpan>{{0, 10}}));
    EXPECT_EQ(Watcher.Events.size(), 3u);
}

TEST_F(OutputWriterTest, AWriterCutShortClosesItsFileWithWhatItHolds)
{
    {
        COutputWriter out(Os, &Watcher, Held);
        out.Begin(GifName, GifOrigin);
        Piece(out, 0, 100);
        Piece(out, 100, 28);
    }
    EXPECT_EQ(Os.Files.at(L"D:\\out\\gif\\95742.gif"), SourceBytes(0, 128));
    EXPECT_TRUE(Os.OpenFiles.empty());
}

struct FailureCase {
    const char* Name;
    std::size_t Hold;
    std::set<std::wstring> FailingCreates;
    std::uint64_t FreeBytes;
    bool FailCloses;
    std::vector<std::string> Events;
    std::size_t Kept;  // the source's bytes the gif file holds afterwards, when it was made
    bool Begun;
};

// Each file takes 100 bytes, then 100 more, then is closed.
const FailureCase FailureCases[] = {
    {"ACreateThatFails", 0, {L"D:\\out\\gif\\95742.gif"}, UINT64_MAX, false,
     {"failed D:\\out\\gif\\95742.gif: 拒绝访问。"}, 0, false},
    {"AWriteOnAFullDiskKeepsWhatFitted", 0, {}, 150, false,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100",
      "failed D:\\out\\gif\\95742.gif: 磁盘空间不足。", "closed, not intact"},
     150, true},
    {"AHeldWriteOnAFullDisk", Held, {}, 150, false,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100",
      "piece gap 0 from 100 size 100", "failed D:\\out\\gif\\95742.gif: 磁盘空间不足。", "closed, not intact"},
     150, true},
    {"ACloseThatFails", Held, {}, UINT64_MAX, true,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100",
      "piece gap 0 from 100 size 100", "closed, not intact", "failed D:\\out\\gif\\95742.gif: 磁盘空间不足。"},
     200, true},
};

class FailureTest : public OutputWriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, IsShownOnceToldOnceAndTheFileKeepsWhatReachedIt)
{
    const FailureCase& c = GetParam();
    Os.Folders.insert(L"D:\\out\\gif");
    Os.FailingCreates = c.FailingCreates;
    Os.FreeBytes = c.FreeBytes;
    Os.FailCloses = c.FailCloses;
    COutputWriter out(Os, &Watcher, c.Hold);
    EXPECT_EQ(out.Begin(GifName, GifOrigin), c.Begun);
    Piece(out, 0, 100);
    Piece(out, 100, 100);
    out.Close();

    EXPECT_EQ(Watcher.Events, c.Events);
    EXPECT_EQ(Os.Messages.size(), 1u);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_TRUE(Os.OpenFiles.empty());
    if (c.Begun) EXPECT_EQ(Os.Files.at(L"D:\\out\\gif\\95742.gif"), SourceBytes(0, c.Kept));
    else EXPECT_TRUE(Os.Files.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& test) { return std::string(test.param.Name); });

struct DiscardCase {
    const char* Name;
    std::size_t Hold;
    bool FailDeletes;
    std::vector<std::string> Events;  // then the next file of the same name is begun and closed
    bool Kept;                        // the discarded file stays, with what reached it
};

const DiscardCase DiscardCases[] = {
    {"IsDeletedAndItsNameIsFreeAgain", 0, false,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100", "discarded",
      "begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "closed"},
     false},
    {"HoldingIsDeletedToo", Held, false,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100", "discarded",
      "begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "closed"},
     false},
    {"ThatCannotBeDeletedIsClosedWithItsVerdict", Held, true,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "piece gap 0 from 0 size 100",
      "damaged at 70 D:\\out\\gif\\95742.gif", "closed",
      "begun D:\\out\\gif\\95742 (2).gif GIF sector 0 at 0", "closed"},
     true},
};

class DiscardTest : public OutputWriterTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardTest, AFileDiscarded)
{
    const DiscardCase& c = GetParam();
    Os.FailDeletes = c.FailDeletes;
    COutputWriter out(Os, &Watcher, c.Hold);
    out.Begin(GifName, GifOrigin);
    Piece(out, 0, 100);
    out.Discard(FileVerdict{false, 70, L"D:\\out\\whole\\"});
    EXPECT_FALSE(out.IsOpen());
    const auto kept = Os.Files.find(L"D:\\out\\gif\\95742.gif");
    EXPECT_EQ(kept != Os.Files.end(), c.Kept);
    if (kept != Os.Files.end()) {
        EXPECT_EQ(kept->second, SourceBytes(0, 100));
    }
    out.Begin(GifName, GifOrigin);
    out.Close();

    EXPECT_EQ(Watcher.Events, c.Events);
    EXPECT_TRUE(Os.Messages.empty());
    EXPECT_TRUE(Os.OpenFiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscardTest, ::testing::ValuesIn(DiscardCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// A file begun held among the damaged ones, given 100 bytes, zeros (Gap), 100 more, then
// closed with a verdict.
struct HeldCase {
    const char* Name;
    std::size_t Hold;
    bool Whole;
    bool UnnamedFiles;
    std::set<std::wstring> FailingCreates;
    std::uint64_t Gap;
    std::vector<std::string> Events;  // but the pieces, which follow "begun" whenever it comes
    std::wstring Left;                // where the file is left
};

const OutputName HeldGifName{L"D:\\out\\damaged\\gif\\", L"95742", L"gif"};
const std::wstring DamagedGif = L"D:\\out\\damaged\\gif\\95742.gif";
const std::wstring WholeGif = L"D:\\out\\gif\\95742.gif";

const HeldCase HeldCases[] = {
    {"AWholeFileIsNamedInItsFolderOnlyOnceWritten", Held, true, true, {}, 0,
     {"begun D:\\out\\gif\\95742.gif GIF sector 0 at 0", "whole D:\\out\\gif\\95742.gif", "closed"}, WholeGif},
    {"WhereFilesCannotBeUnnamedAWholeOneIsMadeAmongTheDamagedAndMoved", Held, true, false, {}, 0,
     {"begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0", "whole D:\\out\\gif\\95742.gif", "closed"},
     WholeGif},
    {"AFileThatOutgrowsTheHoldIsMadeAmongTheDamagedThen", 150, true, true, {}, 0,
     {"begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0", "whole D:\\out\\gif\\95742.gif", "closed"},
     WholeGif},
    {"ZerosBetweenPiecesMakeTheFileAmongTheDamaged", Held, true, true, {}, 512,
     {"begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0", "whole D:\\out\\gif\\95742.gif", "closed"},
     WholeGif},
    {"ADamagedFileIsMadeAmongTheDamaged", Held, false, true, {}, 0,
     {"begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0", "damaged at 70 D:\\out\\damaged\\gif\\95742.gif",
      "closed"},
     DamagedGif},
    {"AWholeFileThatCannotTakeItsNameIsNotLost", Held, true, true, {WholeGif}, 0,
     {"begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0", "whole D:\\out\\gif\\95742.gif", "closed"},
     WholeGif},
};

class HeldTest : public OutputWriterTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldTest, AFileBegunHeldIsMadeWhereItsVerdictPutsIt)
{
    const HeldCase& c = GetParam();
    Os.UnnamedFiles = c.UnnamedFiles;
    Os.FailingCreates = c.FailingCreates;
    COutputWriter out(Os, &Watcher, c.Hold);
    out.BeginHeld(HeldGifName, GifOrigin);
    EXPECT_TRUE(out.IsOpen());
    Piece(out, 0, 100);
    out.AddGap(c.Gap);
    Piece(out, 100, 100);
    out.Close(FileVerdict{c.Whole, 70, L"D:\\out\\gif\\"});

    std::vector<std::string> events;
    std::copy_if(Watcher.Events.begin(), Watcher.Events.end(), std::back_inserter(events),
                 [](const std::string& event) { return event.rfind("piece ", 0) != 0; });
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(Watcher.Events.at(1), "piece gap 0 from 0 size 100");
    EXPECT_EQ(Watcher.Events.at(2), "piece gap " + std::to_string(c.Gap) + " from 100 size 100");
    Bytes left = SourceBytes(0, 100);
    left.resize(static_cast<std::size_t>(100 + c.Gap), 0);
    const Bytes second = SourceBytes(100, 100);
    left.insert(left.end(), second.begin(), second.end());
    EXPECT_EQ(Os.Files, (std::map<std::wstring, Bytes>{{c.Left, left}}));
    // One moved out leaves no empty folder made for it; one there before stays.
    EXPECT_EQ(Os.FolderExists(L"D:\\out\\damaged\\gif"), c.Left == DamagedGif);
    EXPECT_TRUE(Os.FolderExists(L"D:\\out\\damaged"));
    EXPECT_TRUE(Os.Messages.empty());
    EXPECT_TRUE(Os.OpenFiles.empty());
}

// Both folders the writer made for a file among the damaged go once it moves out.
TEST_F(OutputWriterTest, AFileMovedOutLeavesNoFolderMadeForIt)
{
    Os.UnnamedFiles = false;
    Os.Folders.erase(L"D:\\out\\damaged");
    COutputWriter out(Os, &Watcher, Held);
    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 100);
    out.Close(FileVerdict{true, 0, L"D:\\out\\gif\\"});

    EXPECT_EQ(Os.Files.count(WholeGif), 1u);
    EXPECT_FALSE(Os.FolderExists(L"D:\\out\\damaged\\gif"));
    EXPECT_FALSE(Os.FolderExists(L"D:\\out\\damaged"));
    EXPECT_TRUE(Os.FolderExists(L"D:\\out\\gif"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldTest, ::testing::ValuesIn(HeldCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(OutputWriterTest, AFileBegunHeldTakesTheNextFreeNameInItsVerdictsFolder)
{
    Os.Folders.insert(L"D:\\out\\gif");
    Os.Files[WholeGif] = {1, 2, 3};
    COutputWriter out(Os, &Watcher, Held);
    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 100);
    out.Close(FileVerdict{true, 0, L"D:\\out\\gif\\"});

    EXPECT_EQ(Os.Files.at(L"D:\\out\\gif\\95742 (2).gif"), SourceBytes(0, 100));
    EXPECT_EQ(Os.Files.at(WholeGif), (Bytes{1, 2, 3}));
}

// The unnamed file is gone with what reached it; the file is made among the damaged ones,
// where the full disk is told.
TEST_F(OutputWriterTest, AWholeFileBegunHeldOnAFullDiskIsToldAndNothingUnnamedStays)
{
    Os.FreeBytes = 150;
    COutputWriter out(Os, &Watcher, Held);
    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 200);
    out.Close(FileVerdict{true, 0, L"D:\\out\\gif\\"});

    EXPECT_EQ(Watcher.Events, (std::vector<std::string>{
                                  "begun D:\\out\\damaged\\gif\\95742.gif GIF sector 0 at 0",
                                  "piece gap 0 from 0 size 200",
                                  "failed D:\\out\\damaged\\gif\\95742.gif: 磁盘空间不足。",
                                  "closed, not intact",
                              }));
    EXPECT_EQ(Os.Messages.size(), 1u);
    EXPECT_EQ(Os.Files.size(), 1u);
    EXPECT_EQ(Os.Files.count(DamagedGif), 1u);
    EXPECT_TRUE(Os.OpenFiles.empty());
}

// Made only when it outgrows the hold, or at its close: the failure is told then, for a file
// the observer never heard begun, and what it held goes nowhere.
TEST_F(OutputWriterTest, AFileBegunHeldThatCannotBeMadeIsToldWhenItWouldBe)
{
    for (const std::size_t hold : {std::size_t{150}, Held}) {
        SCOPED_TRACE(hold);
        CTestPlatform os;
        PrepareTestPlatform(os);
        os.Folders.insert(L"D:\\out\\damaged");
        os.FailAllCreates = true;
        RecordingObserver watcher{Source};
        COutputWriter out(os, &watcher, hold);
        out.BeginHeld(HeldGifName, GifOrigin);
        Piece(out, 0, 100);
        EXPECT_TRUE(watcher.Events.empty());
        Piece(out, 100, 100);
        out.Close(FileVerdict{true, 0, L"D:\\out\\gif\\"});

        EXPECT_EQ(watcher.Events, (std::vector<std::string>{"failed D:\\out\\damaged\\gif\\95742.gif: 拒绝访问。"}));
        EXPECT_EQ(os.Messages.size(), 1u);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_TRUE(os.Files.empty());
    }
}

// The damaged files' folders are made only for a file made there.
TEST_F(OutputWriterTest, AFolderAndItsParentAreMadeOnlyForAFileMadeInThem)
{
    Os.Folders.erase(L"D:\\out\\damaged");
    COutputWriter out(Os, &Watcher, Held);
    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 100);
    out.Close(FileVerdict{true, 0, L"D:\\out\\gif\\"});
    EXPECT_EQ(Os.Folders, (std::set<std::wstring>{L"D:", L"D:\\out", L"D:\\out\\gif"}));

    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 100);
    out.Close(FileVerdict{false, 70, L"D:\\out\\gif\\"});
    EXPECT_EQ(Os.Folders, (std::set<std::wstring>{L"D:", L"D:\\out", L"D:\\out\\gif", L"D:\\out\\damaged",
                                                  L"D:\\out\\damaged\\gif"}));
    EXPECT_EQ(Os.Files.count(DamagedGif), 1u);
}

TEST_F(OutputWriterTest, AFileBegunHeldAndDiscardedBeforeItIsMadeLeavesNothing)
{
    COutputWriter out(Os, &Watcher, Held);
    out.BeginHeld(HeldGifName, GifOrigin);
    Piece(out, 0, 100);
    out.Discard(FileVerdict{false, 70, L"D:\\out\\gif\\"});

    EXPECT_FALSE(out.IsOpen());
    EXPECT_TRUE(Watcher.Events.empty());
    EXPECT_TRUE(Os.Files.empty());
    EXPECT_EQ(Os.CreateAttempts, 0u);
}

TEST_F(OutputWriterTest, AWriterCutShortMakesTheFileBegunHeldWithWhatItHolds)
{
    {
        COutputWriter out(Os, &Watcher, Held);
        out.BeginHeld(HeldGifName, GifOrigin);
        Piece(out, 0, 100);
    }
    EXPECT_EQ(Os.Files, (std::map<std::wstring, Bytes>{{DamagedGif, SourceBytes(0, 100)}}));
    EXPECT_TRUE(Os.OpenFiles.empty());
}

// One box per writer, that is per scan, whatever fails; the observer hears of every failure.
TEST_F(OutputWriterTest, OnlyTheFirstFailureOfAWriterIsShownAndANewWriterShowsItsOwn)
{
    Os.FailingCreates = {L"D:\\out\\gif\\95742.gif"};
    Os.FailCloses = true;
    {
        COutputWriter out(Os, &Watcher, Held);
        out.Begin(GifName, GifOrigin);
        out.Begin(RtfName, {Rtf, 0, 0});
        Piece(out, 0, 10);
        out.Close();
    }
    EXPECT_EQ(Os.Messages, (std::vector<Message>{{CTestPlatform::AccessDeniedText, L"提示"}}));
    EXPECT_EQ(Watcher.Events, (std::vector<std::string>{
                                  "failed D:\\out\\gif\\95742.gif: 拒绝访问。",
                                  "begun D:\\out\\rtf\\95742.rtf RTF sector 0 at 0",
                                  "piece gap 0 from 0 size 10",
                                  "closed, not intact",
                                  "failed D:\\out\\rtf\\95742.rtf: 磁盘空间不足。",
                              }));

    COutputWriter next(Os, &Watcher, Held);
    next.Begin(RtfName, {Rtf, 0, 0});
    next.Close();
    EXPECT_EQ(Os.Messages, (std::vector<Message>{{CTestPlatform::AccessDeniedText, L"提示"},
                                                 {CTestPlatform::DiskFullText, L"提示"}}));
}

}  // namespace
}  // namespace reclaima::test
