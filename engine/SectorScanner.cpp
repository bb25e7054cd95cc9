#include "SectorScanner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "BlockCache.h"
#include "OutputWriter.h"
#include "PatternSearch.h"

namespace reclaima {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;
// A paused scan sleeps this long between polls instead of spinning a core.
constexpr auto PausePoll = std::chrono::milliseconds(5);
// What an output file gathers before it is written: large writes, little memory.
constexpr std::size_t HeldBytes = 1u << 20;

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Hour, minute, second and millisecond run together without separators.
std::wstring FileStem(const LocalTime& time)
{
    return std::to_wstring(time.Hour) + std::to_wstring(time.Minute) +
           std::to_wstring(time.Second) + std::to_wstring(time.Milliseconds);
}

// The volume, from a successful TryTake until the claim ends.
class VolumeClaim {
public:
    explicit VolumeClaim(std::atomic<bool>& inUse) : InUse(inUse) {}
    ~VolumeClaim()
    {
        if (Held) InUse.store(false, std::memory_order_release);
    }
    VolumeClaim(const VolumeClaim&) = delete;
    VolumeClaim& operator=(const VolumeClaim&) = delete;

    bool TryTake() { return Held = !InUse.exchange(true, std::memory_order_acquire); }

private:
    std::atomic<bool>& InUse;
    bool Held = false;
};

}  // namespace

CSectorScanner::CSectorScanner(CPlatform& platform) : Os(platform) { Init(); }

CSectorScanner::~CSectorScanner()
{
    if (VolumeHandle != NoVolume) Os.CloseVolume(VolumeHandle);
}

void CSectorScanner::Init()
{
    SectorBuffer.fill(0);
    SearchFrom = 0;
    FooterLength = 0;
    HeaderOffset = -1;
    FooterOffset = -1;
    CurrentType = -1;
    ReadErrorSkip = 1;
    BlankSectorLimit = 1024;
    StopRequested.store(0, Relaxed);
    PauseRequested.store(0, Relaxed);
    CurrentSector.store(0, Relaxed);
    EndSector = 0;
    Signatures.clear();
    for (const CatalogueRow& row : Catalogue)
        AddSignature(std::wstring(row.Extension), ToBytes(row.Header), ToBytes(row.Footer));
}

void CSectorScanner::AddSignature(const std::wstring& extension, const Bytes& header,
                                  const Bytes& footer)
{
    if (Signatures.size() == TypeCounts.size())
        throw std::length_error("the catalogue holds one counter per type");
    TypeCounts[Signatures.size()].store(0, Relaxed);
    Signatures.push_back({extension, header, footer});
}

std::int32_t CSectorScanner::FindPattern(std::int32_t from, const std::uint8_t* pattern,
                                         std::int32_t length) const
{
    return FindInSector(Examined, from, pattern, length);
}

bool CSectorScanner::IsBlankSector() const { return IsAllZero(SectorBuffer.data()); }

std::int32_t CSectorScanner::FindHeader()
{
    for (std::size_t type = 0; type < Signatures.size(); ++type) {
        const Bytes& header = Signatures[type].Header;
        const std::int32_t offset =
            FindPattern(SearchFrom, header.data(), static_cast<std::int32_t>(header.size()));
        if (offset != -1) {
            CurrentType = static_cast<std::int32_t>(type);
            TypeCounts[type].fetch_add(1, Relaxed);
            return offset;
        }
    }
    return -1;
}

std::int32_t CSectorScanner::FindFooter()
{
    if (CurrentType == -1) return -1;
    FooterLength = 0;
    const Bytes& footer = Signatures[static_cast<std::size_t>(CurrentType)].Footer;
    if (footer.empty()) return -1;
    FooterLength = static_cast<std::int32_t>(footer.size());
    return FindPattern(SearchFrom, footer.data(), FooterLength);
}

std::int64_t CSectorScanner::GetVolumeLength(const std::wstring& partition)
{
    // No other volume while a scan runs: closing the handle under its read could put other
    // bytes into a recovered file. The user is told as of a volume that cannot be opened.
    VolumeClaim claim(VolumeInUse);
    const HVolume volume = claim.TryTake() ? Os.OpenVolume(partition) : InvalidVolume;
    if (volume == InvalidVolume) {
        Os.ShowMessage(VolumeNotOpenText, ProgramCaption);
        return 0;
    }
    if (VolumeHandle != NoVolume) Os.CloseVolume(VolumeHandle);
    VolumeHandle = volume;
    VolumeUnit = Os.VolumeSectorSize(volume);
    std::int64_t bytes = 0;
    if (!Os.VolumeLength(volume, bytes)) {
        Os.ShowMessage(Os.LastErrorText(), SystemErrorCaption);
        return 0;
    }
    return bytes;
}

std::optional<std::int64_t> CSectorScanner::ShrunkVolumeLength(std::int64_t measured) const
{
    std::int64_t now = 0;
    if (VolumeHandle == NoVolume || !Os.VolumeLength(VolumeHandle, now) || now >= measured)
        return std::nullopt;
    return now;
}

bool CSectorScanner::ReadSector()
{
    const std::uint64_t sector = CurrentSector.load(Relaxed);
    // Ending the blocks after this sector reads no more than its own device sector.
    const std::unique_ptr<CSectorSource> source = OpenSource(sector + 1, nullptr);
    const std::uint8_t* data = ReadFrom(*source, sector);
    if (data && data != SectorBuffer.data()) std::memcpy(SectorBuffer.data(), data, SectorSize);
    return data != nullptr;
}

std::unique_ptr<CSectorSource> CSectorScanner::OpenSource(std::uint64_t endSector,
                                                          const CSectorFilter* classifier)
{
    if (VolumeHandle == NoVolume) return std::make_unique<CNoVolumeSource>();
    if (Method == ScanMethod::Plain)
        return std::make_unique<CPlainSectorSource>(Os, VolumeHandle, SectorBuffer.data());
    return std::make_unique<CBlockCache>(Os, VolumeHandle, VolumeUnit, endSector, classifier, ScanLevel);
}

// The plain path writes each piece at once.
std::size_t CSectorScanner::OutputHoldBytes() const { return Method == ScanMethod::Plain ? 0 : HeldBytes; }

// Inline here and below: the loop runs them for every sector, and a call of its own costs the
// 32-bit build more than a sector in hand does.
inline const std::uint8_t* CSectorScanner::ReadFrom(CSectorSource& source, std::uint64_t sector)
{
    const std::uint8_t* data = source.Sector(sector);
    if (!data) TellUnreadable(sector, source.Error());
    return data;
}

void CSectorScanner::TellUnreadable(std::uint64_t sector, const SectorError& error)
{
    CurrentSector.store(sector, Relaxed);  // the box holds the scan: its progress shows this sector
    Os.ShowMessage(error.Text, error.Caption);
    if (Observer) Observer->SectorUnreadable(sector, error.Text);
}

void CSectorScanner::PrepareFilters()
{
    ScanLevel = Method == ScanMethod::Plain ? MatchLevel::Exact : SupportedMatchLevel(Level);
    Filters.clear();
    std::vector<const Bytes*> patterns;
    for (const SignatureEntry& entry : Signatures) patterns.push_back(&entry.Header);
    Filters.emplace_back(patterns);
    for (const SignatureEntry& entry : Signatures) {
        if (!entry.Footer.empty()) patterns.push_back(&entry.Footer);
        Filters.emplace_back(patterns);
        if (!entry.Footer.empty()) patterns.pop_back();
    }
    for (const SignatureEntry& entry : Signatures)
        if (!entry.Footer.empty()) patterns.push_back(&entry.Footer);
    AnyPattern.emplace(patterns);
}

bool CSectorScanner::NeedsSearch(const std::uint8_t* sector) const
{
    return ScanLevel == MatchLevel::Exact ||
           Filters[static_cast<std::size_t>(CurrentType + 1)].MayHold(sector, ScanLevel);
}

struct CSectorScanner::ScanRun {
    ScanRun(CPlatform& os, CScanObserver* observer, std::size_t holdBytes, std::wstring saveFolder)
        : Out(os, observer, holdBytes), SaveFolder(std::move(saveFolder))
    {
    }

    COutputWriter Out;
    const std::wstring SaveFolder;
    std::int32_t BlankRun = 0;  // all-zero sectors read in a row
};

void CSectorScanner::Scan(ScanRequest request)
{
    // Waits only for a GetVolumeLength that is replacing the volume at this moment.
    VolumeClaim claim(VolumeInUse);
    while (!claim.TryTake()) std::this_thread::yield();
    CurrentSector.store(request.FirstSector, Relaxed);
    EndSector = request.EndSector;
    PrepareFilters();
    // Both processors take part on the fast path: one reads the next block and classifies its
    // sectors while the other runs the loop over this block, then classifies what is left of
    // the next. However the scan ends, the reader ends with it.
    const std::unique_ptr<CSectorSource> source = OpenSource(EndSector, &ClassifierOf(Mode));
    // The searches look at the source's bytes until the scan ends, then at SectorBuffer again.
    struct Examining {
        CSectorScanner& Scanner;
        ~Examining() { Scanner.Examined = Scanner.SectorBuffer.data(); }
    } examining{*this};
    ScanRun run(Os, Observer, OutputHoldBytes(), std::move(request.SaveFolder));
    if (Mode == CarvingMode::Validated) RunValidated(*source, run, request.FirstSector);
    else RunPasses(*source, run, request.FirstSector);
    Os.OpenWebAddress(HomePageAddress);
    run.Out.Close();
}

// CurrentSector is published where it is looked at closely: before each read (once per
// block on the fast path), each box for an unreadable sector, each file begun and each poll
// of a paused scan, and when the scan ends. In between, and at a box for a failed write of
// held bytes, the window's display may lag by up to a block.
void CSectorScanner::RunPasses(CSectorSource& source, ScanRun& run, std::uint64_t firstSector)
{
    std::uint64_t sector = firstSector;
    for (;;) {
        if (sector > EndSector) break;
        if (StopRequested.load(Relaxed)) break;
        if (PauseRequested.load(Relaxed)) {
            CurrentSector.store(sector, Relaxed);
            std::this_thread::sleep_for(PausePoll);
            continue;
        }
        if (EndSector == 0 || sector == EndSector) break;

        if (!source.InHand(sector)) CurrentSector.store(sector, Relaxed);
        const std::uint8_t* data = ReadFrom(source, sector);
        if (!data) {
            // Zeros keep the rest of the open file at its offsets: dropping the sector would
            // shift everything after it and ruin an archive's directory.
            run.Out.AddGap(static_cast<std::uint64_t>(ReadErrorSkip) * SectorSize);
            sector += static_cast<std::uint64_t>(ReadErrorSkip);
            continue;
        }
        // The sectors in hand after it run on here, as long as the tests above would let them
        // through, without the source's 64-bit arithmetic for each: costly in the 32-bit build.
        const CSectorSource::HeldSectors held = source.InHandFrom(sector);
        std::size_t i = 0;
        do {
            CarveSector(run, data + i * SectorSize, sector,
                        held.Classes ? held.Classes[i] : SectorClass::Unclassified);
            ++sector;
        } while (++i < held.Count && sector != EndSector && !StopRequested.load(Relaxed) &&
                 !PauseRequested.load(Relaxed));
    }
    CurrentSector.store(sector, Relaxed);
}

// CurrentSector is published as in RunPasses; it goes back when a broken file's inside is
// searched again.
void CSectorScanner::RunValidated(CSectorSource& source, ScanRun& run, std::uint64_t firstSector)
{
    CValidatedCarver carver(run.Out, TypeCounts,
                            {run.SaveFolder, Os.FolderSeparator(), Types, EndSector, BlankSectorLimit},
                            [&source](std::uint64_t sector) { return source.Sector(sector); });
    std::uint64_t sector = firstSector;
    for (;;) {
        if (StopRequested.load(Relaxed)) break;
        if (PauseRequested.load(Relaxed)) {
            CurrentSector.store(sector, Relaxed);
            std::this_thread::sleep_for(PausePoll);
            continue;
        }
        // An unfinished file at the end is damaged, and what lay inside it is searched again.
        if (sector >= EndSector) {
            if (!carver.Exhausted(sector)) break;
            continue;
        }
        if (!source.InHand(sector)) CurrentSector.store(sector, Relaxed);
        const std::uint8_t* data = ReadFrom(source, sector);
        sector = data ? carver.Carve(sector, data, source.InHandFrom(sector)) : carver.Unreadable(sector);
    }
    carver.Stop();
    CurrentSector.store(sector, Relaxed);
}

const CSectorFilter& CSectorScanner::ClassifierOf(CarvingMode mode)
{
    if (mode == CarvingMode::Classic) return *AnyPattern;
    Candidates = CandidateHeaders(Types);
    std::vector<const Bytes*> patterns;
    for (const CandidateHeader& header : Candidates) patterns.push_back(&header.Bytes);
    return CandidatePattern.emplace(patterns);
}

inline void CSectorScanner::CarveSector(ScanRun& run, const std::uint8_t* data, std::uint64_t sector,
                                        SectorClass known)
{
    SearchFrom = 0;
    HeaderOffset = -1;
    FooterOffset = -1;
    const bool blank = known == SectorClass::Unclassified ? IsAllZero(data) : known == SectorClass::Blank;
    if (blank) {
        ++run.BlankRun;
        if (run.BlankRun < BlankSectorLimit) return;
        if (run.Out.IsOpen()) {
            run.Out.Close();  // the run is not written: the file ends with its last data
            run.BlankRun = 0;
            return;
        }
    }
    // Blank sectors between two pieces of the open file read back as zeros.
    run.Out.AddGap(static_cast<std::uint64_t>(run.BlankRun) * SectorSize);
    run.BlankRun = 0;
    // A sector the filter rules out holds no header and no footer of CurrentType.
    if (known == SectorClass::PlainData || !NeedsSearch(data)) {
        WritePiece(run, data, sector, 0, SectorSize);
        return;
    }
    SearchSector(run, data, sector);
}

void CSectorScanner::SearchSector(ScanRun& run, const std::uint8_t* data, std::uint64_t sector)
{
    Examined = data;
    HeaderOffset = FindHeader();
    if (HeaderOffset != -1) {
        WritePiece(run, data, sector, SearchFrom, HeaderOffset);
        BeginFile(run, sector);
        SearchFrom = HeaderOffset;
        FooterOffset = -1;
    }
    FooterOffset = FindFooter();
    if (FooterOffset == -1) {
        WritePiece(run, data, sector, SearchFrom, SectorSize);
    } else if (run.Out.IsOpen()) {
        WritePiece(run, data, sector, SearchFrom, FooterOffset + FooterLength);
        run.Out.Close();
        HeaderOffset = -1;
        FooterOffset = -1;
    }
}

void CSectorScanner::BeginFile(ScanRun& run, std::uint64_t sector)
{
    CurrentSector.store(sector, Relaxed);
    const std::wstring& extension = Signatures[static_cast<std::size_t>(CurrentType)].Extension;
    const OutputName name{run.SaveFolder + extension + Os.FolderSeparator(), FileStem(Os.GetLocalTime()),
                          extension};
    run.Out.Begin(name, {CurrentType, sector, sector * SectorSize + static_cast<std::uint64_t>(HeaderOffset)});
}

void CSectorScanner::WritePiece(ScanRun& run, const std::uint8_t* data, std::uint64_t sector,
                                std::int32_t from, std::int32_t end)
{
    run.Out.Write(data + from, static_cast<std::uint32_t>(end - from),
                  sector * SectorSize + static_cast<std::uint64_t>(from));
}

}  // namespace reclaima
