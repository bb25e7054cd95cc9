// The record of a scan as a DFXML document: the source, then one file object per
// recovered file with the byte runs it came from on the source, its SHA-1 and, from a
// validated scan, its verdict, and among them each run of unreadable sectors. Each entry
// is flushed as soon as it is known, so that a scan cut short leaves every finished file
// on record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "ScanObserver.h"
#include "Sha1.h"

namespace reclaima::cli {

// Text fit for XML content and attribute values. A character XML 1.0 cannot hold at
// all (most control characters) becomes U+FFFD, as does invalid UTF-8.
std::string XmlEscaped(std::string_view utf8);

// "2026-12-11T15:01:32Z".
std::string UtcTimeText(std::time_t time);

// The arguments as a shell would take them back: quoted where they need it.
std::string CommandLineText(int argc, const char* const* argv);

struct ReportHead {
    std::string CommandLine;
    std::string StartTime;
    std::string Source;
    std::uint64_t SourceBytes = 0;
};

class CDfxmlReport : public CScanObserver {
public:
    // Writes to `file`, which it does not close; recovered files are named relative
    // to `saveFolder`, the folder the scan saves into.
    CDfxmlReport(std::FILE* file, std::wstring saveFolder);

    void Begin(const ReportHead& head);
    // `outcome`: "completed", "stopped" or "failed".
    void Finish(const std::string& endTime, const std::string& outcome);
    // The errno of the first write to the report that failed; 0 while none has. Nothing is
    // written after it.
    int Error() const { return WriteError; }

    void FileBegun(const std::wstring& path, std::int32_t type, std::uint64_t sector,
                   std::uint64_t sourceOffset) override;
    void PieceWritten(std::uint64_t gap, std::uint64_t sourceOffset, const std::uint8_t* data,
                      std::uint32_t size) override;
    void FileJudged(const std::wstring& path, bool whole, std::uint64_t brokenAt) override;
    void FileClosed(bool intact) override;
    // A file that no longer exists is not listed: an object is written only when it closes.
    void FileDiscarded() override {}
    // The source held only `bytes` by the end of the scan: what lay past them was read as zeros.
    void SourceShrank(std::uint64_t bytes);
    // A file could not be made at `path`, for `reason`: nothing of it was recovered.
    void FileNotCreated(const std::wstring& path, const std::string& reason);
    // Sectors `first` to `last` of the source could not be read, for `reason`.
    void UnreadableSectors(std::uint64_t first, std::uint64_t last,
                           const std::string& reason);

private:
    // A stretch of the recovered file: bytes from the source, or zeros for blank
    // sectors held back (Zeros true, SourceOffset unused).
    struct ByteRun {
        std::uint64_t FileOffset = 0;
        std::uint64_t SourceOffset = 0;
        std::uint64_t Length = 0;
        bool Zeros = false;
    };
    struct OpenFile {
        std::string Name;
        std::int32_t Type = 0;
        std::uint64_t Sector = 0;
        std::uint64_t SourceOffset = 0;
        std::uint64_t Size = 0;
        std::vector<ByteRun> Runs;
        CSha1 Hash;
        bool Judged = false;  // by a validated scan
        bool Whole = false;
        std::uint64_t BrokenAt = 0;
    };

    // `path` relative to the save folder when it lies there.
    std::string NameOf(const std::wstring& path) const;
    void AddRun(const ByteRun& run);
    void Write(const std::string& text);

    std::FILE* File;
    const std::wstring SaveFolder;
    OpenFile Current;
    int WriteError = 0;
};

}  // namespace reclaima::cli
