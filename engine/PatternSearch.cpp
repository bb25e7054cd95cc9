#include "PatternSearch.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "SectorFilter.h"

namespace reclaima {

namespace {

// Past the first byte most candidates fail at once: a call would cost more than the loop.
bool MatchesAt(const std::uint8_t* at, const std::uint8_t* pattern, std::int32_t length)
{
    for (std::int32_t i = 1; i < length; ++i)
        if (at[i] != pattern[i]) return false;
    return true;
}

#ifdef __SSE2__
// The first of the starts p + i (bit i of `starts`) at which the whole pattern lies, or -1.
// Kept out of the search's loop, where it is seldom needed: inside it, the 32-bit compiler
// would run short of registers.
[[gnu::noinline]] std::int32_t FirstMatch(const std::uint8_t* sector, std::int32_t p, unsigned starts,
                                          const std::uint8_t* pattern, std::int32_t length)
{
    for (; starts != 0; starts &= starts - 1) {
        const std::int32_t start = p + __builtin_ctz(starts);
        if (MatchesAt(sector + start, pattern, length)) return start;
    }
    return -1;
}
#endif

}  // namespace

// On a cache line of its own: its loop runs for every sector searched, and in the 32-bit
// build took a fifth longer or not depending on where the linker happened to put it.
[[gnu::aligned(64)]] std::int32_t FindInSector(const std::uint8_t* sector, std::int32_t from, const std::uint8_t* pattern,
                          std::int32_t length)
{
    if (length < 1) return -1;
    const std::int32_t bound = SectorSize + 1 - length;  // the last start is 512 - length
    std::int32_t p = std::max(from, 0);
#ifdef __SSE2__
    // Sixteen starts at a time, tried only where the first two bytes are there; the 32-bit
    // build's C runtime would look for the first byte one byte at a time. Every start of a
    // run lies at or before the last start, so the second byte's load stays in the sector.
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(pattern[length > 1 ? 1 : 0]));
    // Bit i: whether the first two bytes lie at start at + i.
    const auto startsAt = [&](std::int32_t at) {
        const auto equal = [&](int shift, __m128i byte) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + at + shift));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, byte)));
        };
        return length > 1 ? equal(0, first) & equal(1, second) : equal(0, first);
    };
    for (; p <= bound - 16; p += 16) {
        const unsigned starts = startsAt(p);
        if (starts == 0) continue;
        const std::int32_t start = FirstMatch(sector, p, starts, pattern, length);
        if (start >= 0) return start;
    }
    // The last few starts: the sixteen that end at the last one, less those already tried.
    // No call to the C runtime's byte-at-a-time search in the 32-bit build.
    if (p < bound && bound >= 16) {
        const std::int32_t at = bound - 16;
        const unsigned starts = startsAt(at) >> (p - at) << (p - at);
        return starts == 0 ? -1 : FirstMatch(sector, at, starts, pattern, length);
    }
#endif
    // Every start without SSE2; with it, those of a pattern that leaves fewer than sixteen.
    for (; p < bound; ++p) {
        const void* hit = std::memchr(sector + p, pattern[0], static_cast<std::size_t>(bound - p));
        if (!hit) return -1;
        p = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - sector);
        if (MatchesAt(sector + p, pattern, length)) return p;
    }
    return -1;
}

}  // namespace reclaima
