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
                                                  std::uint64_t brokenAt, const ClusterGrid& grid)
{
    const std::uint64_t last = std::min(SourceEnd, brokenAt + Limits.ForwardWindow);
    if (grid.Down(brokenAt) + grid.Size >= last) return std::nullopt;  // no room for a second run
    WorkLeft = Limits.WorkBytes;
    const std::vector<Snapshot> ends = Snapshots(prover, start, brokenAt, grid);
    if (ends.empty()) return std::nullopt;
    // The second run begins after the cluster the first one broke in.
    for (std::uint64_t second = ends.back().FirstEnd + grid.Size; second < last && WorkLeft > 0;
         second += grid.Size) {
        if (!MayContinue(second)) continue;
        std::optional<FragmentJoin> found;
        std::size_t proven = 0;
        for (const Snapshot& end : ends) {
            const std::unique_ptr<CFormatParser> tried = end.Prover->Clone();
            const ParseStep step = Run(*tried, second, SourceEnd);
            if (step.State != ParseState::Ends) continue;
            ++proven;
            found = FragmentJoin{end.FirstEnd, second, second + (step.At - (end.FirstEnd - start))};
        }
        // Two first runs that both fit this continuation: neither is proven.
        if (proven == 0) continue;
        if (proven > 1 || WorkLeft == 0) return std::nullopt;
        Claimed[found->SecondStart] = found->SecondEnd;
        return found;
    }
    return std::nullopt;
}

std::uint64_t CFragmentJoiner::ClaimedUntil(std::uint64_t offset) const
{
    auto after = Claimed.upper_bound(offset);
    if (after == Claimed.begin()) return 0;
    --after;
    return offset < after->second ? after->second : 0;
}

// The prover at each cluster boundary within the back window before the break, as long as
// the file's bytes up to there fit it.
std::vector<CFragmentJoiner::Snapshot> CFragmentJoiner::Snapshots(const CFormatParser& prover, std::uint64_t start,
                                                                  std::uint64_t brokenAt, const ClusterGrid& grid)
{
    std::vector<Snapshot> ends;
    const std::uint64_t first = brokenAt > Limits.BackWindow ? brokenAt - Limits.BackWindow : 0;
    std::uint64_t end = grid.Down(std::max(first, start + 1));
    if (end <= start) end += grid.Size;
    std::unique_ptr<CFormatParser> fed = prover.Clone();
    std::uint64_t at = start;
    for (; end <= brokenAt; end += grid.Size) {
        if (Run(*fed, at, end).State != ParseState::More) break;
        at = end;
        ends.push_back({end, fed->Clone()});
    }
    return ends;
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
