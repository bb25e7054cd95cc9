#include "ScanRecord.h"

#include <utility>

#include "Utf8.h"

namespace reclaima::cli {

namespace {

// "cannot write PATH: reason", and the like.
std::string FailureLine(const std::string& what, const std::wstring& path, const std::wstring& text)
{
    return what + " " + ToUtf8(path) + ": " + ToUtf8(text);
}

}  // namespace

CScanRecord::CScanRecord(std::function<void(const std::string&)> tell, CDfxmlReport* report)
    : Tell(std::move(tell)), Report(report)
{
}

void CScanRecord::FileBegun(const std::wstring& path, std::int32_t type, std::uint64_t sector,
                            std::uint64_t sourceOffset)
{
    const std::lock_guard<std::mutex> hold(Lock);
    BegunPath = path;
    BegunBytes = 0;
    Open = true;
    Damaged = Misplaced = false;
    HeldFailure.clear();
    if (Report) Report->FileBegun(path, type, sector, sourceOffset);
}

void CScanRecord::PieceWritten(std::uint64_t gap, std::uint64_t sourceOffset,
                               const std::uint8_t* data, std::uint32_t size)
{
    const std::lock_guard<std::mutex> hold(Lock);
    BegunBytes += gap + size;
    if (Report) Report->PieceWritten(gap, sourceOffset, data, size);
}

// A failure held for a file closed whole is that of its move into its type's folder: a failed
// write is told, and the file closed, at once.
void CScanRecord::FileJudged(const std::wstring& path, bool whole, std::uint64_t brokenAt)
{
    const std::lock_guard<std::mutex> hold(Lock);
    Damaged = !whole;
    Misplaced = whole && !HeldFailure.empty();
    if (Misplaced) {
        Tell(FailureLine("cannot move a whole file into its type's folder from", path,
                         HeldFailure));
        HeldFailure.clear();
    }
    if (Report) Report->FileJudged(path, whole, brokenAt);
}

void CScanRecord::FileClosed(bool intact)
{
    const std::lock_guard<std::mutex> hold(Lock);
    if (!HeldFailure.empty()) Tell(FailureLine("cannot write", BegunPath, HeldFailure));
    HeldFailure.clear();
    Open = false;
    if (!intact || Misplaced) {
        ++Counted.FailedFiles;
    } else if (Damaged) {
        ++Counted.DamagedFiles;
        Counted.DamagedBytes += BegunBytes;
    } else {
        ++Counted.RecoveredFiles;
        Counted.RecoveredBytes += BegunBytes;
    }
    if (Report) Report->FileClosed(intact);
}

// Nothing of the file is left to count, and its name may be taken again.
void CScanRecord::FileDiscarded()
{
    const std::lock_guard<std::mutex> hold(Lock);
    BegunPath.clear();
    HeldFailure.clear();
    Open = false;
    if (Report) Report->FileDiscarded();
}

void CScanRecord::OutputFailed(const std::wstring& path, const std::wstring& text)
{
    const std::lock_guard<std::mutex> hold(Lock);
    // Every file begun gets a name of its own, but for one discarded: another path is one
    // that could not be made, and no FileClosed will count it.
    const bool made = path == BegunPath;
    if (!made) {
        ++Counted.FailedFiles;
        if (Report) Report->FileNotCreated(path, ToUtf8(text));
    }
    if (made && Open) HeldFailure = text;
    else Tell(FailureLine(made ? "cannot write" : "cannot create", path, text));
}

void CScanRecord::SectorUnreadable(std::uint64_t sector, const std::wstring& text)
{
    const std::lock_guard<std::mutex> hold(Lock);
    if (sector < UnreadableEnd) return;
    UnreadableEnd = sector + 1;
    ++Counted.UnreadableSectors;
    if (InRun && sector == Run.Last + 1 && text == Run.Text) {
        Run.Last = sector;
        return;
    }
    if (InRun) TellRun();
    Run = {sector, sector, text};
    InRun = true;
}

void CScanRecord::TellRunBefore(std::uint64_t reached)
{
    const std::lock_guard<std::mutex> hold(Lock);
    if (InRun && reached > Run.Last + 1) TellRun();
}

void CScanRecord::TellRun()
{
    const std::string first = std::to_string(Run.First);
    const std::string sectors = Run.First == Run.Last
                                    ? "sector " + first
                                    : "sectors " + first + " to " + std::to_string(Run.Last);
    Tell("cannot read " + sectors + ": " + ToUtf8(Run.Text));
    if (Report) Report->UnreadableSectors(Run.First, Run.Last, ToUtf8(Run.Text));
    InRun = false;
}

ScanTotals CScanRecord::Totals() const
{
    const std::lock_guard<std::mutex> hold(Lock);
    return Counted;
}

}  // namespace reclaima::cli
