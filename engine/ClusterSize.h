// The file system's cluster size and where its clusters begin, learned from where whole files
// began: a file system starts each file on a cluster, so the starts share one place within
// the cluster. The continuation of a fragmented file is sought only at such places.
#pragma once

#include <cstdint>
#include <vector>

namespace reclaima {

struct ClusterGrid {
    std::uint64_t Size = 4096;
    std::uint64_t Phase = 0;  // every cluster begins at Phase + n * Size

    // The last cluster start at or before `offset`; 0 before the first cluster.
    std::uint64_t Down(std::uint64_t offset) const
    {
        return offset < Phase ? 0 : offset - (offset - Phase) % Size;
    }
};

class CClusterSizeLearner {
public:
    static constexpr std::uint64_t Smallest = 512;
    static constexpr std::uint64_t Largest = 64 * 1024;
    // Until this many starts are seen, 4096 from byte 0 is assumed, the most common layout.
    static constexpr std::size_t StartsNeeded = 8;

    void Add(std::uint64_t start);
    // The largest size whose grid at least three quarters of the starts lie on.
    ClusterGrid Grid() const { return Learned; }

private:
    static constexpr std::size_t StartsKept = 256;

    ClusterGrid Learn() const;

    std::vector<std::uint64_t> Starts;
    ClusterGrid Learned;  // from the starts seen so far
};

}  // namespace reclaima
