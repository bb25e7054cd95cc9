// Bifragment gap carving: a file that broke may be the first of two fragments, the first
// ending at a cluster boundary X and the second starting at a later cluster boundary Y. Each
// such join is tried by a parser whose end proves the whole file (the JPEG one decodes every
// scan, the ZIP one inflates every member, the PNG one checks every chunk's CRC), X no further
// back than the bytes fit it, and one is taken only when a single X for the nearest Y with
// any gives a file that ends: no guess is ever written as a whole file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ClusterSize.h"
#include "FormatParser.h"
#include "SectorFilter.h"
#include "Signatures.h"

namespace reclaima {

// The source's bytes a sector at a time: those of sector n, valid until the next call, or
// null where it cannot be read.
using SectorReader = std::function<const std::uint8_t*(std::uint64_t sector)>;

// Feeds `parser` the source's bytes [from, until) until a step is not More, taking them from
// `budget`. An unreadable sector, or the budget running out, breaks it at 0: nothing unread
// is taken as proof.
ParseStep FeedFromSource(const SectorReader& read, CFormatParser& parser, std::uint64_t from, std::uint64_t until,
                         std::uint64_t& budget);

// Where the two runs of a joined file lie on the source.
struct FragmentJoin {
    std::uint64_t FirstEnd = 0;     // the first is [the file's start, FirstEnd)
    std::uint64_t SecondStart = 0;  // the second is [SecondStart, SecondEnd)
    std::uint64_t SecondEnd = 0;
};

// Bounds on the length of a join's second run.
struct JoinLength {
    std::uint64_t Least = 0;
    std::uint64_t Most = UINT64_MAX;
};

struct JoinLimits {
    // X no further before the last cluster boundary up to which the file fits the prover
    std::uint64_t BackWindow = 64 * 1024;
    std::uint64_t ForwardWindow = 16 * 1024 * 1024;  // Y no further after that boundary than this
    std::uint64_t WorkBytes = 64 * 1024 * 1024;      // bytes fed to provers by one search or proof
};

class CFragmentJoiner {
public:
    // `headers`: where a cluster begins with one, it begins a file of its own.
    CFragmentJoiner(SectorReader reader, std::uint64_t sourceEnd, std::vector<Bytes> headers, JoinLimits limits = {});

    // The join of the file that begins at byte `start` of the source and broke, proven by
    // `prover`, a fresh parser of its format; nothing when none is proven. Where the file's
    // own parser broke does not matter: the prover finds where the bytes stop fitting.
    // A join found is remembered: its second run is never offered to another file.
    std::optional<FragmentJoin> Find(const CFormatParser& prover, std::uint64_t start, const ClusterGrid& grid);
    // The join whose first run ends at `firstEnd` and whose second begins at `secondStart`, when
    // `prover` ends the file so, within `length`; remembered like one found.
    std::optional<FragmentJoin> Prove(const CFormatParser& prover, std::uint64_t start,
                                      std::uint64_t firstEnd, std::uint64_t secondStart,
                                      JoinLength length);
    // The end of the second run of a join found that holds byte `offset`, or 0 when none does.
    std::uint64_t ClaimedUntil(std::uint64_t offset) const;

private:
    // The prover as it stands after the file's bytes up to a candidate end of the first run.
    struct Snapshot {
        std::uint64_t FirstEnd;
        std::unique_ptr<CFormatParser> Prover;
    };

    std::deque<Snapshot> Snapshots(const CFormatParser& prover, std::uint64_t start, const ClusterGrid& grid);
    bool MayContinue(std::uint64_t cluster);
    ParseStep Run(CFormatParser& prover, std::uint64_t from, std::uint64_t until);

    SectorReader Read;
    const std::uint64_t SourceEnd;
    const std::vector<Bytes> Headers;
    const JoinLimits Limits;
    std::uint64_t WorkLeft = 0;
    std::map<std::uint64_t, std::uint64_t> Claimed;  // second runs of the joins found, by start
};

}  // namespace reclaima
