// The recovery engine: walks a range of sectors of a raw volume and carves the
// files it recognises into one folder per type under a save folder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MakerPages.h"
#include "MessageTexts.h"
#include "Platform.h"
#include "ScanObserver.h"
#include "SectorFilter.h"
#include "SectorSource.h"
#include "Signatures.h"
#include "ValidatedCarver.h"

namespace reclaima {

// Fast: the volume read in large blocks, sectors ruled out by a quick filter before the
// exact searches, output written in large pieces. Plain: one 512-byte read per sector, the
// exact searches on every sector and one write per piece; the reference the fast path is
// tested against, with the same results.
enum class ScanMethod { Fast, Plain };

// Classic: a file ends at its type's footer, the next header of any type, a long blank run or
// the end of the range. Validated: each file is followed through its own structure to its end,
// and only whole files go to their type's folder.
enum class CarvingMode { Classic, Validated };

struct ScanRequest {
    std::uint64_t FirstSector = 0;
    std::uint64_t EndSector = 0;  // exclusive
    std::wstring SaveFolder;      // ends with the platform's folder separator
};

class CSectorScanner {
public:
    explicit CSectorScanner(CPlatform& platform = DefaultPlatform());
    ~CSectorScanner();
    CSectorScanner(const CSectorScanner&) = delete;
    CSectorScanner& operator=(const CSectorScanner&) = delete;

    // Set-up and matching; the tests work on SectorBuffer from SearchFrom.
    void Init();
    void AddSignature(const std::wstring& extension, const Bytes& header, const Bytes& footer);
    std::int32_t FindPattern(std::int32_t from, const std::uint8_t* pattern,
                             std::int32_t length) const;
    bool IsBlankSector() const;
    std::int32_t FindHeader();
    std::int32_t FindFooter();

    // Volume access. While a scan runs (up to its reader's last read) the volume stays as it
    // is: GetVolumeLength then shows VolumeNotOpenText and returns 0.
    std::int64_t GetVolumeLength(const std::wstring& partition);
    bool ReadSector();
    // Measures the open volume again: its length now if that has fallen below `measured`, the
    // length the scan's range was taken from; none otherwise or when it cannot be measured. A
    // source that shrank under a scan reads as zeros past its new end: the scan runs on to its
    // end sector but finds none of the files that lay there.
    std::optional<std::int64_t> ShrunkVolumeLength(std::int64_t measured) const;

    // Runs until the range is exhausted or StopRequested is seen.
    void Scan(ScanRequest request);

    std::vector<SignatureEntry> Signatures;
    // Fixed at nine from construction so that a zeroing Stop on another thread
    // always finds every counter.
    std::array<std::atomic<std::uint32_t>, TypeCount> TypeCounts{};
    HVolume VolumeHandle = NoVolume;
    std::int32_t ReadErrorSkip = 1;
    std::int32_t BlankSectorLimit = 1024;
    std::int32_t HeaderOffset = -1;
    std::int32_t FooterOffset = -1;
    std::int32_t SearchFrom = 0;
    std::int32_t FooterLength = 0;
    std::int32_t CurrentType = -1;
    // Shared with the thread that steers and displays the scan; only polled
    // and shown, so relaxed ordering is enough.
    std::atomic<std::uint32_t> StopRequested{0};
    std::atomic<std::uint32_t> PauseRequested{0};
    std::array<std::uint8_t, SectorSize> SectorBuffer{};
    std::atomic<std::uint64_t> CurrentSector{0};
    std::uint64_t EndSector = 0;
    // Told of every file the scan begins, writes and closes; none by default. Set it only
    // while no scan runs.
    CScanObserver* Observer = nullptr;

    ScanMethod Method = ScanMethod::Fast;
    CarvingMode Mode = CarvingMode::Classic;
    // The types a validated scan looks for.
    TypeSet Types = AllTypes;
    // The filter of the fast path; a level this processor lacks falls back to the next below.
    MatchLevel Level = BestMatchLevel();

    static constexpr const wchar_t* VolumeNotOpenText = texts::VolumeNotOpen;
    static constexpr const wchar_t* ProgramCaption = texts::ProgramCaption;
    static constexpr const wchar_t* SystemErrorCaption = texts::SystemErrorCaption;

private:
    // What one run of Scan owns besides its reader: the file it carves and the blank run.
    struct ScanRun;

    // The reader of a scan, or of one ReadSector: by Method, over the open volume, blocks
    // ending at `endSector`; the block reader classifies with `classifier` (none: it does not).
    std::unique_ptr<CSectorSource> OpenSource(std::uint64_t endSector, const CSectorFilter* classifier);
    // What an output file gathers before it is written.
    std::size_t OutputHoldBytes() const;
    // The bytes of `sector`, or null when it cannot be read (the user has been told).
    const std::uint8_t* ReadFrom(CSectorSource& source, std::uint64_t sector);
    void TellUnreadable(std::uint64_t sector, const SectorError& error);
    void RunPasses(CSectorSource& source, ScanRun& run, std::uint64_t firstSector);
    void RunValidated(CSectorSource& source, ScanRun& run, std::uint64_t firstSector);
    // The filter the source classifies sectors with in `mode`.
    const CSectorFilter& ClassifierOf(CarvingMode mode);
    // One pass over a sector that was read, as the filter classified it.
    void CarveSector(ScanRun& run, const std::uint8_t* data, std::uint64_t sector, SectorClass known);
    // The rest of that pass over a sector that may hold a header or a footer.
    void SearchSector(ScanRun& run, const std::uint8_t* data, std::uint64_t sector);
    void PrepareFilters();
    // Whether the exact searches must look at this sector; when not, their answers are known.
    bool NeedsSearch(const std::uint8_t* sector) const;
    void BeginFile(ScanRun& run, std::uint64_t sector);
    // Bytes [from, end) of `sector`, whose bytes are at `data`.
    void WritePiece(ScanRun& run, const std::uint8_t* data, std::uint64_t sector, std::int32_t from,
                    std::int32_t end);

    CPlatform& Os;
    // Held by a scan for its whole run, and by GetVolumeLength while it replaces the volume.
    std::atomic<bool> VolumeInUse{false};
    std::uint32_t VolumeUnit = SectorSize;  // the open volume's own sector, in bytes
    // The sector the searches look at: SectorBuffer, or during a scan the source's bytes.
    const std::uint8_t* Examined = SectorBuffer.data();
    // Filters[t + 1]: every header and the footer of type t (none for t = -1).
    std::vector<CSectorFilter> Filters;
    // Every header and every footer: what the block cache classifies sectors with.
    std::optional<CSectorFilter> AnyPattern;
    // What validated carving looks for, and its filter.
    std::vector<CandidateHeader> Candidates;
    std::optional<CSectorFilter> CandidatePattern;
    MatchLevel ScanLevel = MatchLevel::Exact;
};

}  // namespace reclaima
