// What a scan did, told as it happens and counted for the summary: the files recovered
// whole, the damaged ones a validated scan kept apart, the files that could not be written,
// and the sectors of the source that could not be read, each run of consecutive ones told as
// one line. The report, when there is one,
// hears of everything through this record.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "DfxmlReport.h"
#include "ScanObserver.h"

namespace reclaima::cli {

struct ScanTotals {
    std::uint64_t RecoveredFiles = 0;  // written whole, and whole by their structure if judged
    std::uint64_t RecoveredBytes = 0;  // of those files
    std::uint64_t DamagedFiles = 0;    // written whole, but their structure broke
    std::uint64_t DamagedBytes = 0;    // of those files
    // Not made, cut short by a failed write, or whole but not moved into their type's folder.
    std::uint64_t FailedFiles = 0;
    std::uint64_t UnreadableSectors = 0;
};

class CScanRecord : public CScanObserver {
public:
    // `tell` shows one message, a line without its newline; `report` may be null.
    CScanRecord(std::function<void(const std::string&)> tell, CDfxmlReport* report);

    void FileBegun(const std::wstring& path, std::int32_t type, std::uint64_t sector,
                   std::uint64_t sourceOffset) override;
    void PieceWritten(std::uint64_t gap, std::uint64_t sourceOffset, const std::uint8_t* data,
                      std::uint32_t size) override;
    void FileJudged(const std::wstring& path, bool whole, std::uint64_t brokenAt) override;
    void FileClosed(bool intact) override;
    void FileDiscarded() override;
    void SectorUnreadable(std::uint64_t sector, const std::wstring& text) override;
    void OutputFailed(const std::wstring& path, const std::wstring& text) override;

    // Tells the run of unreadable sectors once the scan is past it, at sector `reached` now;
    // the scan is not past a sector before it has moved on from the next one. Any thread may
    // call this while the scan runs; after the scan, TellAnyRun tells the last run.
    void TellRunBefore(std::uint64_t reached);
    void TellAnyRun() { TellRunBefore(UINT64_MAX); }

    ScanTotals Totals() const;

private:
    struct UnreadableRun {
        std::uint64_t First = 0;
        std::uint64_t Last = 0;
        std::wstring Text;
    };

    void TellRun();

    mutable std::mutex Lock;  // the scan's thread and the one that calls TellRunBefore
    const std::function<void(const std::string&)> Tell;
    CDfxmlReport* const Report;
    ScanTotals Counted;
    std::wstring BegunPath;  // of the file begun last
    std::uint64_t BegunBytes = 0;
    bool Open = false;  // between FileBegun and FileClosed or FileDiscarded
    bool Damaged = false;
    bool Misplaced = false;  // judged whole, but the move into its type's folder failed
    // A failure of the open file, told once it shows whether a write or the move failed.
    std::wstring HeldFailure;
    bool InRun = false;
    UnreadableRun Run;
    // A validated scan reads a broken file's sectors again: an unreadable one is told once.
    std::uint64_t UnreadableEnd = 0;  // one past the last unreadable sector counted
};

}  // namespace reclaima::cli
