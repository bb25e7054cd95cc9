#include "FragmentJoin.h"

#include <algorithm>
#include <cstring>

namespace reclaima {

namespace {

constexpr auto SectorBytes = static_cast<std::uint64_t>(SectorSize);

bool IsBlank(const std::uint8_t* data)
{
    return std::all_of(data, data + SectorSize, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

ParseStep FeedFromSource(const SectorReader& read, CFormatParser& parser, std::uint64_t from, std::uint64_t until,
                         std::uint64_t& budget)
{
    ParseStep step;
    for (std::uint64_t at = from; at < until && step.State == ParseState::More;) {
        const std::uint64_t sector = at / SectorBytes;
        const std::uint8_t* data = read(sector);
        const std::uint64_t offset = at - sector * SectorBytes;
        const std::uint64_t size = std::min<std::uint64_t>(SectorBytes - offset, until - at);
        if (!data || budget < size) {
            budget = 0;
            return {ParseState::Broken, 0};
        }
        budget -= size;
        step = parser.Feed(data + offset, static_cast<std::size_t>(size));
        at += size;
    }
    return step;
}

CFragmentJoiner::CFragmentJoiner(SectorReader reader, std::uint64_t sourceEnd, std::vector<Bytes> headers,
                                 JoinLimits limits)
    : Read(std::move(reader)), SourceEnd(sourceEnd), Headers(std::move(headers)), Limits(limits)
{
}

std::optional<FragmentJoin> CFragmentJoiner::Find(const CFormatParser& prover, std::uint64_t start,
                                                  const ClusterGrid& grid)
{
    WorkLeft = Limits.WorkBytes;
    const std::deque<Snapshot> ends = Snapshots(prover, start, grid);
    // Bytes that fit for less than a cluster prove nothing: a chance match of a header
    // stops there, before any work on continuations.
    if (ends.empty() || ends.back().FirstEnd < start + grid.Size) return std::nullopt;
    const std::uint64_t last = std::min(SourceEnd, ends.back().FirstEnd + Limits.ForwardWindow);
    // The prover may take the first bytes after the true end for the file's own (a stored
    // ZIP member is only found wrong at its end), so the second run may begin before the
    // prover broke: after any first run's end.
    for (std::uint64_t second = ends.front().FirstEnd + grid.Size; second < last && WorkLeft > 0;
         second += grid.Size) {
        if (!MayContinue(second)) continue;
        std::optional<FragmentJoin> found;
        std::size_t proven = 0;
        for (auto end = ends.begin(); end != ends.end() && end->FirstEnd < second; ++end) {
            const std::unique_ptr<CFormatParser> tried = end->Prover->Clone();
            const ParseStep step = Run(*tried, second, SourceEnd);
            if (step.State != ParseState::Ends) continue;
            ++proven;
            found = FragmentJoin{end->FirstEnd, second, second + (step.At - (end->FirstEnd - start))};
        }
        // Two first runs that both fit this continuation: neither is proven.
        if (proven == 0) continue;
        if (proven > 1 || WorkLeft == 0) return std::nullopt;
        Claimed[found->SecondStart] = found->SecondEnd;
        return found;
    }
    return std::nullopt;
}

std::optional<FragmentJoin> CFragmentJoiner::Prove(const CFormatParser& prover, std::uint64_t start,
                                                   std::uint64_t firstEnd,
                                                   std::uint64_t secondStart, JoinLength length)
{
    if (!MayContinue(secondStart)) return std::nullopt;
    WorkLeft = Limits.WorkBytes;
    const std::unique_ptr<CFormatParser> fed = prover.Clone();
    if (Run(*fed, start, firstEnd).State != ParseState::More) return std::nullopt;
    const ParseStep step = Run(*fed, secondStart, SourceEnd);
    // An end before the second run is no join of it.
    if (step.State != ParseState::Ends || step.At <= firstEnd - start) return std::nullopt;
    const std::uint64_t rest = step.At - (firstEnd - start);
    if (rest < length.Least || rest > length.Most) return std::nullopt;
    const FragmentJoin join{firstEnd, secondStart, secondStart + rest};
    Claimed[join.SecondStart] = join.SecondEnd;
    return join;
}

std::uint64_t CFragmentJoiner::ClaimedUntil(std::uint64_t offset) const
{
    auto after = Claimed.upper_bound(offset);
    if (after == Claimed.begin()) return 0;
    --after;
    return offset < after->second ? after->second : 0;
}

// The prover at each cluster boundary within the back window before the last one up to which
// the file's bytes fit it; none when they never stop fitting, or end.
std::deque<CFragmentJoiner::Snapshot> CFragmentJoiner::Snapshots(const CFormatParser& prover, std::uint64_t start,
                                                                 const ClusterGrid& grid)
{
    std::deque<Snapshot> ends;
    const std::unique_ptr<CFormatParser> fed = prover.Clone();
    std::uint64_t at = start;
    for (std::uint64_t end = grid.Down(start) + grid.Size; end <= SourceEnd; end += grid.Size) {
        const ParseStep step = Run(*fed, at, end);
        if (step.State == ParseState::Broken) return ends;
        if (step.State == ParseState::Ends) return {};  // the straight read is whole to the prover
        at = end;
        while (!ends.empty() && ends.front().FirstEnd + Limits.BackWindow < end) ends.pop_front();
        ends.push_back({end, fed->Clone()});
    }
    return {};
}

// A cluster that is blank or begins a file of its own is not a continuation.
bool CFragmentJoiner::MayContinue(std::uint64_t cluster)
{
    if (cluster % SectorBytes != 0 || ClaimedUntil(cluster) != 0) return false;
    const std::uint8_t* data = Read(cluster / SectorBytes);
    if (!data || IsBlank(data)) return false;
    return std::none_of(Headers.begin(), Headers.end(), [data](const Bytes& header) {
        return std::memcmp(data, header.data(), header.size()) == 0;
    });
}

ParseStep CFragmentJoiner::Run(CFormatParser& prover, std::uint64_t from, std::uint64_t until)
{
    return FeedFromSource(Read, prover, from, until, WorkLeft);
}

}  // namespace reclaima
