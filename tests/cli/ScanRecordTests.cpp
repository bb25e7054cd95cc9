// The scan's record: what it counts and tells from the engine's events, and what it passes
// on to the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ScanRecord.h"

namespace reclaima::cli {
namespace {

class ScanRecordTest : public ::testing::Test {
protected:
    void Piece(std::uint64_t gap, const std::string& bytes)
    {
        Record.PieceWritten(gap, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::uint32_t>(bytes.size()));
    }

    std::vector<std::string> Lines;
    CScanRecord Record{[this](const std::string& line) { Lines.push_back(line); }, nullptr};
};

TEST_F(ScanRecordTest, CountsOnlyFilesWrittenWholeAsRecovered)
{
    Record.FileBegun(L"out/jpg/1.jpg", 0, 0, 0);
    Piece(0, std::string(100, 'a'));
    Piece(50, std::string(10, 'b'));
    Record.FileClosed(true);
    // A write fails: told, then the file is closed as cut short.
    Record.FileBegun(L"out/gif/2.gif", 2, 8, 4096);
    Piece(0, std::string(10, 'c'));
    Record.OutputFailed(L"out/gif/2.gif", L"No space left on device");
    Record.FileClosed(false);
    // A file that could not be made is never begun nor closed.
    Record.OutputFailed(L"out/rar/3.rar", L"Not a directory");
    // A close fails: the file is closed as cut short, then the failure told.
    Record.FileBegun(L"out/zip/4.zip", 5, 20, 10240);
    Piece(0, std::string(10, 'd'));
    Record.FileClosed(false);
    Record.OutputFailed(L"out/zip/4.zip", L"Input/output error");

    const ScanTotals totals = Record.Totals();
    EXPECT_EQ(totals.RecoveredFiles, 1u);
    EXPECT_EQ(totals.RecoveredBytes, 160u);
    EXPECT_EQ(totals.FailedFiles, 3u);
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         "cannot write out/gif/2.gif: No space left on device",
                         "cannot create out/rar/3.rar: Not a directory",
                         "cannot write out/zip/4.zip: Input/output error",
                     }));
}

// A validated scan makes a whole file straight in its type's folder, or makes it among the
// damaged ones and moves it there once it is whole.
TEST_F(ScanRecordTest, CountsWholeAndDamagedFilesApartAndAFailedMoveAsAFailure)
{
    Record.FileBegun(L"out/damaged/png/f1.png", 1, 1, 512);
    Piece(0, std::string(100, 'a'));
    Record.FileJudged(L"out/png/f1.png", true, 0);
    Record.FileClosed(true);
    Record.FileBegun(L"out/png/f5.png", 1, 5, 2560);
    Piece(0, std::string(60, 'e'));
    Record.FileJudged(L"out/png/f5.png", true, 0);
    Record.FileClosed(true);
    Record.FileBegun(L"out/damaged/gif/f2.gif", 2, 2, 1024);
    Piece(512, std::string(30, 'b'));
    Record.FileJudged(L"out/damaged/gif/f2.gif", false, 300);
    Record.FileClosed(true);
    // Whole, but its type's folder cannot be made: it stays where it was begun.
    Record.FileBegun(L"out/damaged/jpg/f3.jpg", 0, 3, 1536);
    Piece(0, std::string(20, 'c'));
    Record.OutputFailed(L"out/damaged/jpg/f3.jpg", L"Not a directory");
    Record.FileJudged(L"out/damaged/jpg/f3.jpg", true, 0);
    Record.FileClosed(true);
    // Damaged, and a write failed on the way.
    Record.FileBegun(L"out/damaged/rtf/f4.rtf", 3, 4, 2048);
    Record.OutputFailed(L"out/damaged/rtf/f4.rtf", L"No space left on device");
    Record.FileClosed(false);

    const ScanTotals totals = Record.Totals();
    EXPECT_EQ(totals.RecoveredFiles, 2u);
    EXPECT_EQ(totals.RecoveredBytes, 160u);
    EXPECT_EQ(totals.DamagedFiles, 1u);
    EXPECT_EQ(totals.DamagedBytes, 542u);
    EXPECT_EQ(totals.FailedFiles, 2u);
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         "cannot move a whole file into its type's folder from "
                         "out/damaged/jpg/f3.jpg: Not a directory",
                         "cannot write out/damaged/rtf/f4.rtf: No space left on device",
                     }));
}

// The broken straight read of a file joined from its fragments is deleted: it counts as
// nothing, and the joined file, begun under the same name, is counted on its own, here as
// one that could not be made.
TEST_F(ScanRecordTest, ADiscardedFileIsNotCounted)
{
    const struct {
        bool CreateFails;
        ScanTotals Totals;
        std::vector<std::string> Lines;
    } cases[] = {
        {false, {1, 200, 0, 0, 0, 0}, {}},
        {true, {0, 0, 0, 0, 1, 0}, {"cannot create out/damaged/zip/f8.zip: No space left on device"}},
    };
    for (const auto& c : cases) {
        CScanRecord record([this](const std::string& line) { Lines.push_back(line); }, nullptr);
        Lines.clear();
        record.FileBegun(L"out/damaged/zip/f8.zip", 5, 8, 4096);
        record.PieceWritten(0, 4096, reinterpret_cast<const std::uint8_t*>("straight"), 8);
        record.FileDiscarded();
        if (c.CreateFails) {
            record.OutputFailed(L"out/damaged/zip/f8.zip", L"No space left on device");
        } else {
            record.FileBegun(L"out/damaged/zip/f8.zip", 5, 8, 4096);
            record.PieceWritten(0, 4096, reinterpret_cast<const std::uint8_t*>(std::string(200, 'b').data()), 200);
            record.FileJudged(L"out/zip/f8.zip", true, 0);
            record.FileClosed(true);
        }
        const ScanTotals totals = record.Totals();
        EXPECT_EQ(totals.RecoveredFiles, c.Totals.RecoveredFiles);
        EXPECT_EQ(totals.RecoveredBytes, c.Totals.RecoveredBytes);
        EXPECT_EQ(totals.DamagedFiles, 0u);
        EXPECT_EQ(totals.FailedFiles, c.Totals.FailedFiles);
        EXPECT_EQ(Lines, c.Lines);
    }
}

TEST_F(ScanRecordTest, TellsEachRunOfUnreadableSectorsOnce)
{
    for (const std::uint64_t sector : {6, 7, 8, 19, 21})
        Record.SectorUnreadable(sector, L"Input/output error");
    Record.SectorUnreadable(22, L"No medium found");  // another reason: another run
    Record.SectorUnreadable(23, L"No medium found");
    // A validated scan searches a broken file again: the sectors it read before come again.
    for (const std::uint64_t sector : {7, 8, 21, 23})
        Record.SectorUnreadable(sector, L"Input/output error");
    Record.TellAnyRun();
    Record.TellAnyRun();
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         "cannot read sectors 6 to 8: Input/output error",
                         "cannot read sector 19: Input/output error",
                         "cannot read sector 21: Input/output error",
                         "cannot read sectors 22 to 23: No medium found",
                     }));
    EXPECT_EQ(Record.Totals().UnreadableSectors, 7u);
}

// The scan is at sector `reached`: the one after the run may still fail while it is there.
TEST_F(ScanRecordTest, TellsARunOnceTheScanHasMovedPastTheSectorAfterIt)
{
    Record.SectorUnreadable(2048, L"Input/output error");
    Record.SectorUnreadable(2049, L"Input/output error");
    Record.TellRunBefore(2049);
    Record.TellRunBefore(2050);
    EXPECT_TRUE(Lines.empty());
    Record.TellRunBefore(2051);
    EXPECT_EQ(Lines,
              std::vector<std::string>{"cannot read sectors 2048 to 2049: Input/output error"});
    Record.TellAnyRun();
    EXPECT_EQ(Lines.size(), 1u);
}

TEST(ScanRecord, PassesEverythingOnToTheReport)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    CDfxmlReport report(file, L"out/");
    std::vector<std::string> lines;
    CScanRecord record([&](const std::string& line) { lines.push_back(line); }, &report);
    record.SectorUnreadable(1, L"Input/output error");
    record.FileBegun(L"out/gif/1.gif", 2, 4, 2048);
    const std::uint8_t gif[] = {'G', 'I', 'F'};
    record.PieceWritten(0, 2048, gif, 3);
    record.FileClosed(false);
    record.OutputFailed(L"out/damaged/jpg/2.jpg", L"Not a directory");
    record.TellAnyRun();

    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    EXPECT_NE(text.find("  <reclaima:unreadable_sectors first=\"1\" last=\"1\">Input/output error"
                        "</reclaima:unreadable_sectors>\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("<filename>gif/1.gif</filename>"), std::string::npos) << text;
    EXPECT_NE(text.find("<filesize>3</filesize>"), std::string::npos) << text;
    EXPECT_NE(text.find("<reclaima:write_failed/>"), std::string::npos) << text;
    EXPECT_NE(
        text.find("  <reclaima:not_created><filename>damaged/jpg/2.jpg</filename>"
                  "<reclaima:reason>Not a directory</reclaima:reason></reclaima:not_created>\n"),
        std::string::npos)
        << text;
}

}  // namespace
}  // namespace reclaima::cli
