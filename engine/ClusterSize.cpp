#include "ClusterSize.h"

#include <map>

namespace reclaima {

void CClusterSizeLearner::Add(std::uint64_t start)
{
    // The first starts are enough to learn from; a bound keeps the learning cheap.
    if (Starts.size() >= StartsKept) return;
    Starts.push_back(start);
    Learned = Learn();
}

ClusterGrid CClusterSizeLearner::Learn() const
{
    if (Starts.size() < StartsNeeded) return {};
    for (std::uint64_t size = Largest; size >= Smallest; size /= 2) {
        std::map<std::uint64_t, std::size_t> phases;
        for (const std::uint64_t start : Starts) ++phases[start % size];
        for (const auto& [phase, count] : phases)
            if (count * 4 >= Starts.size() * 3) return {size, phase};
    }
    // Files not even on sectors: no grid to trust beyond the sector.
    return {Smallest, 0};
}

}  // namespace reclaima
