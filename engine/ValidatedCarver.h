// Validated carving: a file begins only where its format's parser confirms a header, and ends
// where its own structure ends, whatever it holds or whatever follows it. A file whose structure
// breaks is kept apart as damaged, and what lay inside it is searched again, so that the photos
// in a damaged archive still come back on their own; unless it is joined whole from two
// fragments, when its broken straight read is not kept.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClusterSize.h"
#include "FormatParser.h"
#include "FragmentJoin.h"
#include "OutputWriter.h"
#include "SectorFilter.h"
#include "SectorSource.h"
#include "Signatures.h"

namespace reclaima {

// The types a scan looks for, by catalogue number.
using TypeSet = std::array<bool, TypeCount>;
inline constexpr TypeSet AllTypes = {true, true, true, true, true, true, true, true, true};

// The folder a damaged file of any type is kept in, under the save folder.
inline constexpr const wchar_t* DamagedFolder = L"damaged";

struct ValidatedSetup {
    std::wstring SaveFolder;  // ends with the separator
    wchar_t Separator = L'/';
    TypeSet Types = AllTypes;
    std::uint64_t EndSector = 0;
    std::int32_t BlankSectorLimit = 1024;
};

struct CandidateHeader {
    std::int32_t Type = -1;
    reclaima::Bytes Bytes;
};

// The first bytes of a candidate file of each type in `types` that has a parser.
std::vector<CandidateHeader> CandidateHeaders(const TypeSet& types);

class CValidatedCarver {
public:
    // With a `reader` of the source, a JPEG, PNG or ZIP that breaks is joined to its continuation
    // when one is proven (FragmentJoin.h), and a file of any type to its rest after an ext2 or
    // ext3 indirect block; without one, no join is tried.
    CValidatedCarver(COutputWriter& out, std::array<std::atomic<std::uint32_t>, TypeCount>& counts,
                     ValidatedSetup setup, SectorReader reader = {});

    // Carves from sector `sector` on, whose bytes are at `data`, followed by those of the rest
    // of the `held` sectors, as the filter classified them (when it did). Returns the sector to
    // read next: an earlier one when a broken file's inside is searched again.
    std::uint64_t Carve(std::uint64_t sector, const std::uint8_t* data, const CSectorSource::HeldSectors& held);
    // Sector `sector` cannot be read: a file being carved takes zeros for it and is damaged.
    std::uint64_t Unreadable(std::uint64_t sector);
    // The range is exhausted. True, with the sector to read next, when the inside of a file
    // left unfinished is to be searched again.
    bool Exhausted(std::uint64_t& next);
    // The scan stops: the file being carved is kept as damaged.
    void Stop();

    // A file's stem: "f" and the sector it begins in, as wide as the volume's last sector
    // number needs (9 digits at least) so that names sort by place; "_" and the byte offset
    // when it begins inside the sector.
    static std::wstring StemOf(std::uint64_t sector, std::int32_t offset, std::uint64_t endSector);

private:
    // A file being followed through its structure.
    struct Candidate {
        std::int32_t Type = -1;
        std::uint64_t Start = 0;  // byte offset on the source of its first byte
        std::unique_ptr<CFormatParser> Parser;
        // Its type's prover, fed the same bytes, where its parser may miss a seam; its last step.
        std::unique_ptr<CFormatParser> Prover;
        ParseStep Proof;
        std::uint64_t Fed = 0;      // bytes handed to the parser
        bool Created = false;       // its output file was begun
        bool Damaged = false;       // unreadable sectors stand in it as zeros
        std::vector<std::uint8_t> Early;  // bytes held before the parser confirmed the header
        std::int32_t BlankRun = 0;        // whole blank sectors in a row, ending at Fed
        std::uint64_t FirstBlank = UINT64_MAX;  // where its first blank sector begins, if any
        // Where an ext2 or ext3 file's first indirect block would stand in its straight read,
        // and, when one stands there, how many block numbers its first sector holds.
        std::uint64_t BlockMapAt = UINT64_MAX;
        std::uint64_t BlockMapBlocks = 0;
        bool ForeignHeader = false;  // another type's header begins a sector inside it
    };

    std::uint64_t Search(std::uint64_t sector, const std::uint8_t* data, SectorClass known,
                         const std::uint8_t* next);
    std::int32_t FirstHeader(const std::uint8_t* data, std::int32_t from, const std::uint8_t* next,
                             const CandidateHeader*& found) const;
    std::size_t RunLength(std::uint64_t sector, const CSectorSource::HeldSectors& held) const;
    // `classes`: of the `sectors` sectors, when the filter classified them.
    std::uint64_t Feed(std::uint64_t sector, const std::uint8_t* data, std::int32_t from,
                       bool blank, std::size_t sectors = 1, const SectorClass* classes = nullptr);
    void Keep(const std::uint8_t* data, std::uint64_t size, std::uint64_t sourceOffset, bool blank, bool asGap);
    void Begin();
    void TakeBack(std::uint64_t brokenAt);
    void Open(std::int32_t type, std::uint64_t start);
    std::optional<FragmentJoin> Join(std::int32_t type, std::uint64_t start);
    std::uint64_t Joined(std::int32_t type, std::uint64_t start, const FragmentJoin& join);
    bool Copy(std::uint64_t from, std::uint64_t until, std::uint64_t& written);
    std::uint64_t Ended(std::uint64_t length);
    std::optional<std::uint64_t> ProverCut(std::uint64_t length);
    std::optional<std::uint64_t> SeamCut(const CFormatParser& prover, ParseStep step,
                                         std::uint64_t length) const;
    bool MayHideSeam(std::int32_t type) const;
    bool ShowsSeam(const std::uint8_t* data, const SectorClass* classes, std::size_t sectors) const;
    static bool ShowsCut(const CFormatParser& prover, ParseStep step, std::uint64_t length);
    std::uint64_t Broken(std::uint64_t at);
    void Finish(bool whole, std::uint64_t brokenAt);
    FileVerdict Verdict(std::int32_t type, bool whole, std::uint64_t brokenAt) const;
    std::uint64_t ResumeAt(std::uint64_t byte);
    bool IsSkipped(std::int32_t type, std::uint64_t at, std::uint64_t end) const;

    COutputWriter& Out;
    std::array<std::atomic<std::uint32_t>, TypeCount>& Counts;
    const ValidatedSetup Setup;
    const std::vector<CandidateHeader> Headers;     // of the types looked for
    const std::vector<CandidateHeader> AllHeaders;  // of every type, looked for or not
    std::array<bool, 256> HeaderStarts{};           // the first bytes of Headers
    Candidate Current;
    std::uint64_t SearchFrom = 0;  // byte on the source where the search for headers goes on
    // Inside a file that broke, headers of its own type are its own parts, not files, but for
    // those that begin a sector until one of them proves to be the broken file's tail.
    std::int32_t SkipType = -1;
    std::uint64_t SkipUntil = 0;
    bool TailSkipped = false;
    // A file has broken: files lie in pieces on this source, so that a straight read may run
    // from one into another.
    bool PiecesSeen = false;
    SectorReader Reader;
    std::optional<CFragmentJoiner> Joiner;
    CClusterSizeLearner Clusters;
};

}  // namespace reclaima
