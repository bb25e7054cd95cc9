#include "ValidatedCarver.h"

#include <algorithm>

#include "Formats.h"
#include "ParserInput.h"
#include "PatternSearch.h"

namespace reclaima {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;
// The most of a candidate held in memory until its parser proves the header. One that needs
// more (a ZIP whose first member is large) is written before, and taken back if never proven.
constexpr std::size_t EarlyLimit = 1u << 20;
// A broken file longer than this is not searched again from its start, so that the bytes read
// twice stay bounded; the search goes on where it broke.
constexpr std::uint64_t RescanLimit = 256u << 20;
constexpr std::uint8_t ZeroSector[SectorSize] = {};
constexpr auto SectorBytes = static_cast<std::uint64_t>(SectorSize);

// ext2 and ext3 keep the numbers of a file's first twelve blocks in its inode, and those of
// the next ones in an indirect block, which they mostly place right after the twelfth.
constexpr std::uint64_t DirectBlocks = 12;
constexpr std::uint64_t NumbersInSector = SectorSize / 4;

// How many block numbers the first sector of an indirect block holds, 32-bit little-endian,
// one more each time while the blocks lie in a row, then zeros; 0 when it does not look like
// one. Two at least: one number followed by zeros could be the zero padding of a photo's
// metadata.
std::uint64_t BlockMapNumbers(const std::uint8_t* sector)
{
    const auto word = [sector](std::uint64_t i) { return LittleEndian(sector + 4 * i, 4); };
    const std::uint64_t first = word(0);
    if (first == 0 || word(1) != first + 1) return 0;
    std::uint64_t count = 2;
    while (count < NumbersInSector && word(count) == first + count) ++count;
    for (std::uint64_t i = count; i < NumbersInSector; ++i)
        if (word(i) != 0) return 0;
    return count;
}

std::wstring ZeroPadded(std::uint64_t number, std::size_t width)
{
    const std::wstring digits = std::to_wstring(number);
    return std::wstring(width > digits.size() ? width - digits.size() : 0, L'0') + digits;
}

}  // namespace

std::vector<CandidateHeader> CandidateHeaders(const TypeSet& types)
{
    std::vector<CandidateHeader> headers;
    for (const FormatHeader& row : FormatHeaders)
        if (types[static_cast<std::size_t>(row.Type)] && MakeParser(row.Type))
            headers.push_back({row.Type, Bytes(row.Header.begin(), row.Header.end())});
    return headers;
}

CValidatedCarver::CValidatedCarver(COutputWriter& out,
                                   std::array<std::atomic<std::uint32_t>, TypeCount>& counts,
                                   ValidatedSetup setup, SectorReader reader)
    : Out(out),
      Counts(counts),
      Setup(std::move(setup)),
      Headers(CandidateHeaders(Setup.Types)),
      AllHeaders(CandidateHeaders(AllTypes)),
      Reader(std::move(reader))
{
    for (const CandidateHeader& header : Headers) HeaderStarts[header.Bytes[0]] = true;
    if (!Reader) return;
    // Any type's header, looked for or not, begins a cluster of its own file.
    std::vector<Bytes> headers;
    for (const CandidateHeader& header : AllHeaders) headers.push_back(header.Bytes);
    Joiner.emplace(Reader, Setup.EndSector * SectorBytes, std::move(headers));
}

std::wstring CValidatedCarver::StemOf(std::uint64_t sector, std::int32_t offset, std::uint64_t endSector)
{
    const std::size_t width = std::max<std::size_t>(9, std::to_wstring(endSector > 0 ? endSector - 1 : 0).size());
    const std::wstring stem = L"f" + ZeroPadded(sector, width);
    return offset == 0 ? stem : stem + L"_" + ZeroPadded(static_cast<std::uint64_t>(offset), 3);
}

std::uint64_t CValidatedCarver::Carve(std::uint64_t sector, const std::uint8_t* data,
                                      const CSectorSource::HeldSectors& held)
{
    const SectorClass known = held.Classes ? held.Classes[0] : SectorClass::Unclassified;
    if (!Current.Parser)
        return Search(sector, data, known, held.Count > 1 ? data + SectorSize : nullptr);
    // An indirect block where one would stand is not the file's, though its format may not
    // tell: the file goes on after it, if a join proves so.
    if (Current.Fed == Current.BlockMapAt) {
        Current.BlockMapBlocks = BlockMapNumbers(data);
        if (Current.BlockMapBlocks != 0) return Broken(Current.Fed);
    }
    const bool blank = known == SectorClass::Unclassified ? IsAllZero(data) : known == SectorClass::Blank;
    return Feed(sector, data, 0, blank, RunLength(sector, held), held.Classes);
}

// The sectors from `sector` on that a file going on takes in one step: the classified ones in
// hand, blank or not like the first, within the range and the blank run's limit, and one at
// a time until its header is proven, so that each stops exactly where it would one sector at
// a time.
std::size_t CValidatedCarver::RunLength(std::uint64_t sector, const CSectorSource::HeldSectors& held) const
{
    if (!held.Classes || !Current.Created) return 1;
    const bool blank = held.Classes[0] == SectorClass::Blank;
    std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(held.Count, Setup.EndSector - sector));
    if (Current.Fed < Current.BlockMapAt)
        most = static_cast<std::size_t>(
            std::min<std::uint64_t>(most, (Current.BlockMapAt - Current.Fed) / SectorBytes));
    if (blank) most = std::min(most, static_cast<std::size_t>(std::max(1, Setup.BlankSectorLimit - Current.BlankRun)));
    std::size_t count = 1;
    while (count < most && (held.Classes[count] == SectorClass::Blank) == blank) ++count;
    return count;
}

std::uint64_t CValidatedCarver::Unreadable(std::uint64_t sector)
{
    if (!Current.Parser) return sector + 1;
    Current.Damaged = true;  // what stood there is lost: the file cannot be whole
    return Feed(sector, ZeroSector, 0, true);
}

bool CValidatedCarver::Exhausted(std::uint64_t& next)
{
    if (!Current.Parser) return false;
    next = Broken(Current.Fed);
    return next < Setup.EndSector;
}

void CValidatedCarver::Stop()
{
    if (Current.Parser && (Current.Created || Current.Parser->Confirmed())) Finish(false, Current.Fed);
    Current = {};
}

std::uint64_t CValidatedCarver::Search(std::uint64_t sector, const std::uint8_t* data,
                                       SectorClass known, const std::uint8_t* next)
{
    // The second run of a joined file is carved already.
    if (Joiner) {
        const std::uint64_t claimed = Joiner->ClaimedUntil(std::max(sector * SectorBytes, SearchFrom));
        if (claimed != 0) return ResumeAt(claimed);
    }
    // No header begins in a blank sector. The filter found none anywhere in the sector, nor
    // in its last bytes with the next sector's first ones, when it saw those.
    if (known == SectorClass::Blank || (known == SectorClass::PlainData && next)) return sector + 1;
    const std::uint64_t first = sector * SectorSize;
    auto from = static_cast<std::int32_t>(SearchFrom > first ? SearchFrom - first : 0);
    for (;;) {
        const CandidateHeader* found = nullptr;
        const std::int32_t best = FirstHeader(data, from, next, found);
        if (best == -1) return sector + 1;
        const std::int32_t type = found->Type;
        const std::uint64_t at = first + static_cast<std::uint64_t>(best);
        if (!IsSkipped(type, at, at + found->Bytes.size())) {
            Current.Type = type;
            Current.Start = at;
            Current.Parser = MakeParser(type);
            if (MayHideSeam(type)) Current.Prover = MakeProver(type);
            const ClusterGrid grid = Clusters.Grid();
            if (at % SectorSize == 0 && grid.Down(at) == at)
                Current.BlockMapAt = DirectBlocks * grid.Size;
            return Feed(sector, data, best, false);
        }
        from = best + 1;
    }
}

// Where the first candidate header from `from` on begins in the sector at `data`, or -1. One
// may begin in its last bytes and end in the next sector, whose bytes at `next` confirm it;
// without them it is tried on its first bytes, and its parser settles it.
std::int32_t CValidatedCarver::FirstHeader(const std::uint8_t* data, std::int32_t from,
                                           const std::uint8_t* next,
                                           const CandidateHeader*& found) const
{
    std::int32_t best = -1;
    for (const CandidateHeader& header : Headers) {
        const std::int32_t at = FindInSector(data, from, header.Bytes.data(),
                                             static_cast<std::int32_t>(header.Bytes.size()));
        if (at != -1 && (best == -1 || at < best)) {
            best = at;
            found = &header;
        }
    }
    if (best != -1) return best;
    for (std::int32_t at = std::max(from, SectorSize - MaxHeaderBytes + 1); at < SectorSize; ++at) {
        if (!HeaderStarts[data[at]]) continue;
        const auto inSector = static_cast<std::size_t>(SectorSize - at);
        for (const CandidateHeader& header : Headers) {
            const Bytes& bytes = header.Bytes;
            if (bytes.size() <= inSector ||
                !std::equal(data + at, data + SectorSize, bytes.begin()))
                continue;
            if (next && !std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(inSector),
                                    bytes.end(), next))
                continue;
            found = &header;
            return at;
        }
    }
    return -1;
}

// A header of the broken file's type that its bytes hold whole, from `at` to `end`, is its own
// part (a thumbnail, a member). Not one that begins a sector, until one such proved to be the
// broken file's tail: it may begin a file of its own, as every file on a file system does,
// which the broken one read as its own bytes before it broke. Nor one the file broke on: a
// JPEG breaks on the byte after the 0xFF of the next one.
bool CValidatedCarver::IsSkipped(std::int32_t type, std::uint64_t at, std::uint64_t end) const
{
    return type == SkipType && (at % SectorSize != 0 || TailSkipped) && end <= SkipUntil;
}

std::uint64_t CValidatedCarver::Feed(std::uint64_t sector, const std::uint8_t* data,
                                     std::int32_t from, bool blank, std::size_t sectors,
                                     const SectorClass* classes)
{
    Candidate& file = Current;
    const std::uint8_t* piece = data + from;
    const std::uint64_t size = sectors * SectorBytes - static_cast<std::uint64_t>(from);
    const std::uint64_t runStart = file.Fed - static_cast<std::uint64_t>(file.BlankRun) * SectorSize;
    const ParseStep step = file.Parser->Feed(piece, static_cast<std::size_t>(size));
    // Bytes past the file's end, or past where it broke, are not the file's.
    const std::uint64_t taken =
        step.State == ParseState::More ? size : std::min(size, step.At - std::min(step.At, file.Fed));
    // Only the sectors that begin inside the file: the run may go on into the next one.
    if (from == 0 &&
        ShowsSeam(data, classes, static_cast<std::size_t>((taken + SectorBytes - 1) / SectorBytes)))
        file.ForeignHeader = true;
    if (file.Prover && file.Proof.State == ParseState::More && taken > 0)
        file.Proof = file.Prover->Feed(piece, static_cast<std::size_t>(taken));
    // A file's last bytes may be zeros in a sector otherwise blank: a gap no piece follows is
    // never written, so they go as data.
    Keep(piece, taken, sector * SectorSize + static_cast<std::uint64_t>(from), blank,
         blank && step.State != ParseState::Ends);
    if (step.State == ParseState::Ends) return Ended(step.At);
    if (step.State == ParseState::Broken) return Broken(step.At);

    file.BlankRun = blank ? file.BlankRun + static_cast<std::int32_t>(sectors) : 0;
    // A long blank run in a file that goes on: it was cut short where the run began.
    if (file.BlankRun >= Setup.BlankSectorLimit) return Broken(runStart);
    return sector + sectors;
}

void CValidatedCarver::Keep(const std::uint8_t* data, std::uint64_t size, std::uint64_t sourceOffset, bool blank,
                            bool asGap)
{
    Candidate& file = Current;
    if (size == 0) return;
    if (blank) file.FirstBlank = std::min(file.FirstBlank, file.Fed);
    file.Fed += size;
    if (!file.Created) {
        if (!file.Parser->Confirmed() && file.Early.size() + size <= EarlyLimit) {
            file.Early.insert(file.Early.end(), data, data + size);
            return;
        }
        Begin();
    }
    const auto piece = static_cast<std::uint32_t>(size);
    if (asGap) Out.AddGap(piece);  // written only when more of the file follows
    else Out.Write(data, piece, sourceOffset);
}

// Begins the file among the damaged ones: one proven whole goes to its type's folder.
void CValidatedCarver::Begin()
{
    Candidate& file = Current;
    Open(file.Type, file.Start);
    Counts[static_cast<std::size_t>(file.Type)].fetch_add(1, Relaxed);
    file.Created = true;
    if (!file.Early.empty())
        Out.Write(file.Early.data(), static_cast<std::uint32_t>(file.Early.size()), file.Start);
    file.Early = {};
}

// The file being carved, written already, was not one after all: it goes, and is not counted.
void CValidatedCarver::TakeBack(std::uint64_t brokenAt)
{
    Out.Discard(Verdict(Current.Type, false, brokenAt));
    Counts[static_cast<std::size_t>(Current.Type)].fetch_sub(1, Relaxed);
}

void CValidatedCarver::Open(std::int32_t type, std::uint64_t start)
{
    const std::wstring extension(Catalogue[static_cast<std::size_t>(type)].Extension);
    // Made, with the damaged files' folder, only if the file is made among the damaged.
    const std::wstring damaged = Setup.SaveFolder + DamagedFolder + Setup.Separator;
    const std::uint64_t sector = start / SectorSize;
    const auto offset = static_cast<std::int32_t>(start % SectorSize);
    Out.BeginHeld({damaged + extension + Setup.Separator, StemOf(sector, offset, Setup.EndSector), extension},
                  {type, sector, start});
}

std::uint64_t CValidatedCarver::Ended(std::uint64_t length)
{
    if (const std::optional<std::uint64_t> cut = ProverCut(length)) return Broken(*cut);
    const std::uint64_t end = Current.Start + length;
    Finish(!Current.Damaged, length);
    return ResumeAt(end);
}

// A file that ended by its own parser's rules is proven by its type's prover, when the parser
// may have read on past where the file was cut:
// - The plain parsers take zeros for coded data (JPEG's scans, ZIP's deflated members), so a
//   file cut short where blank sectors begin and going on after them would pass as whole: it
//   is read again from the source. The prover's verdict counts only when it follows the file up to
//   the first blank sector; one that stops before is a kind of file it does not read (or a sector
//   no longer readable), not a fault of the file. It may place the break before the blank sector (a
//   ZIP member whose CRC fails is refused from its start): the zeros are where the file is known to
//   be damaged.
// - Once files have broken on this source, a photo read straight on into another photo's
//   coded data ends at that one's EOI. The prover's verdict counts when it follows the file's
//   kind. Such a photo is proven as it streams (the prover is fed beside its parser), so that
//   nothing is read twice. Before any file breaks this is not done, decoding costs ten times
//   the scan, but for a photo inside which another type's header begins a sector.
// A file longer than a join's work is not read again, so that the scan's work stays bounded.
std::optional<std::uint64_t> CValidatedCarver::ProverCut(std::uint64_t length)
{
    const Candidate& file = Current;
    const bool blanks = file.FirstBlank < length;
    const bool seams = MayHideSeam(file.Type);
    // Zeros stood in its stream for an unreadable sector: as when one cannot be read again.
    if (!blanks && file.Prover)
        return file.Damaged ? std::nullopt : SeamCut(*file.Prover, file.Proof, length);
    if ((!blanks && !seams) || length > JoinLimits{}.WorkBytes || !Reader) return std::nullopt;
    const std::unique_ptr<CFormatParser> prover = MakeProver(file.Type);
    if (!prover) return std::nullopt;
    const std::uint64_t blank = file.Start + std::min(file.FirstBlank, length);
    std::uint64_t budget = length + 1;  // used up only when a sector cannot be read
    const ParseStep before = FeedFromSource(Reader, *prover, file.Start, blank, budget);
    if (before.State != ParseState::More)
        return budget == 0 ? std::nullopt : SeamCut(*prover, before, length);
    const ParseStep step = FeedFromSource(Reader, *prover, blank, file.Start + length, budget);
    if (step.State != ParseState::Broken || budget == 0 || !ShowsCut(*prover, step, length))
        return std::nullopt;
    return std::max(step.At, file.FirstBlank);  // on the zeros
}

// A break before any zeros: only a seam says so.
std::optional<std::uint64_t> CValidatedCarver::SeamCut(const CFormatParser& prover, ParseStep step,
                                                       std::uint64_t length) const
{
    if (!MayHideSeam(Current.Type) || step.State != ParseState::Broken ||
        !ShowsCut(prover, step, length))
        return std::nullopt;
    return step.At;
}

// Whether a file of type `type` that ends by its parser may still hold a seam its prover sees.
bool CValidatedCarver::MayHideSeam(std::int32_t type) const
{
    return (PiecesSeen || Current.ForeignHeader) && ParserMissesSeams(type);
}

// Whether another type's header begins one of the `sectors` sectors at `data`, inside the file
// being carved, whose parser may miss a seam that no prover follows yet. Files on a file system
// begin clusters: one beginning there is a sign that this file was cut, where its parser may
// read text (no 0xFF in it) as coded data.
bool CValidatedCarver::ShowsSeam(const std::uint8_t* data, const SectorClass* classes,
                                 std::size_t sectors) const
{
    if (!Reader || Current.Prover || Current.ForeignHeader || !ParserMissesSeams(Current.Type))
        return false;
    for (std::size_t i = 0; i < sectors; ++i) {
        const SectorClass known = classes ? classes[i] : SectorClass::Unclassified;
        if (known == SectorClass::Blank || known == SectorClass::PlainData) continue;
        const std::uint8_t* sector = data + i * SectorBytes;
        for (const CandidateHeader& header : AllHeaders)
            if (header.Type != Current.Type &&
                std::equal(header.Bytes.begin(), header.Bytes.end(), sector))
                return true;
    }
    return false;
}

// Whether the prover's break says the file was cut: it follows the file's kind, and the break
// is not where some encoders leave stray bytes, or a restart marker, between a photo's last
// block and its EOI (every block decoded, the end close after it).
bool CValidatedCarver::ShowsCut(const CFormatParser& prover, ParseStep step, std::uint64_t length)
{
    return prover.Follows() && !(prover.ContentDone() && step.At + SectorBytes >= length);
}

std::uint64_t CValidatedCarver::Broken(std::uint64_t at)
{
    const std::int32_t type = Current.Type;
    const std::uint64_t start = Current.Start;
    // One of the broken file's type, begun inside it, that breaks where it did is its tail (an
    // archive's member read as an archive): not kept, and the rest of the broken file's
    // headers of its type are its own parts, wherever they begin.
    if (type == SkipType && start < SkipUntil && start + at == SkipUntil) {
        if (Current.Created) TakeBack(at);
        Current = {};
        TailSkipped = true;
        return ResumeAt(start + 1);
    }
    // Not one cut by an unreadable sector: that says nothing of where files lie.
    if (!Current.Damaged && Current.Parser->Confirmed()) PiecesSeen = true;
    // One with unreadable sectors in it is not all on the source to be joined. One its parser
    // did not confirm may still be proven by a join: its first run held too little to say.
    if (!Current.Damaged) {
        if (const std::optional<FragmentJoin> join = Join(type, start)) {
            // The straight read is junk beside the joined file: it does not stay.
            if (Current.Created) Out.Discard(Verdict(type, false, at));
            else Counts[static_cast<std::size_t>(type)].fetch_add(1, Relaxed);
            Current = {};
            return Joined(type, start, *join);
        }
    }
    // A chance match of a header. One written before it could be proven is taken back, unless
    // it held together so long that its inside is not searched again: then it is kept.
    if (!Current.Parser->Confirmed() && (!Current.Created || at <= RescanLimit)) {
        if (Current.Created) TakeBack(at);
        Current = {};
        return ResumeAt(start + 1);
    }
    Finish(false, at);
    SkipType = type;
    SkipUntil = start + at;
    TailSkipped = false;
    return ResumeAt(at <= RescanLimit ? start + 1 : start + at);
}

std::optional<FragmentJoin> CValidatedCarver::Join(std::int32_t type, std::uint64_t start)
{
    if (!Joiner) return std::nullopt;
    const std::unique_ptr<CFormatParser> prover = MakeProver(type);
    if (const std::uint64_t blocks = Current.BlockMapBlocks) {
        // The rest lies right after the indirect block, one block long, and fills the blocks
        // it numbers: a type without a prover is proven by its own structure and that length.
        const std::unique_ptr<CFormatParser> own = prover ? nullptr : MakeParser(type);
        const std::uint64_t block = Current.BlockMapAt / DirectBlocks;
        const std::uint64_t end = start + Current.BlockMapAt;
        const JoinLength length{(blocks - 1) * block + 1,
                                blocks < NumbersInSector ? blocks * block : UINT64_MAX};
        if (auto join = Joiner->Prove(prover ? *prover : *own, start, end, end + block, length))
            return join;
    }
    if (!prover) return std::nullopt;
    return Joiner->Find(*prover, start, Clusters.Grid());
}

// The joined file is written whole from its two runs. The search goes on in the gap between
// the runs: it may hold other files.
std::uint64_t CValidatedCarver::Joined(std::int32_t type, std::uint64_t start, const FragmentJoin& join)
{
    Open(type, start);
    std::uint64_t written = 0;
    const bool copied = Copy(start, join.FirstEnd, written) && Copy(join.SecondStart, join.SecondEnd, written);
    Out.Close(Verdict(type, copied, written));
    return ResumeAt(join.FirstEnd);
}

// Writes the source's bytes [from, until) to the open file, counting them in `written`; false
// at a sector that cannot be read any more, where the file then ends.
bool CValidatedCarver::Copy(std::uint64_t from, std::uint64_t until, std::uint64_t& written)
{
    for (std::uint64_t at = from; at < until;) {
        const std::uint64_t sector = at / SectorBytes;
        const std::uint8_t* data = Reader(sector);
        if (!data) return false;
        const std::uint64_t offset = at - sector * SectorBytes;
        const std::uint64_t size = std::min(SectorBytes - offset, until - at);
        Out.Write(data + offset, static_cast<std::uint32_t>(size), at);
        at += size;
        written += size;
    }
    return true;
}

void CValidatedCarver::Finish(bool whole, std::uint64_t brokenAt)
{
    // One that begins inside a sector lies inside another file, not where a cluster begins.
    if (whole && Current.Start % SectorSize == 0) Clusters.Add(Current.Start);
    if (!Current.Created) Begin();
    Out.Close(Verdict(Current.Type, whole, brokenAt));
    Current = {};
}

FileVerdict CValidatedCarver::Verdict(std::int32_t type, bool whole, std::uint64_t brokenAt) const
{
    const std::wstring extension(Catalogue[static_cast<std::size_t>(type)].Extension);
    return {whole, brokenAt, Setup.SaveFolder + extension + Setup.Separator};
}

std::uint64_t CValidatedCarver::ResumeAt(std::uint64_t byte)
{
    SearchFrom = byte;
    return byte / SectorSize;
}

}  // namespace reclaima
