#include "Crc32.h"

#include <array>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define RECLAIMA_CLMUL 1
#endif

namespace reclaima {

namespace {

constexpr std::uint32_t Reflected = 0xEDB88320u;

// Eight tables, so that eight bytes are folded in per step.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? Reflected ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}

// Built by the compiler, so that a CRC taken while other files' globals are set up is right.
constexpr Tables CrcTables = MakeTables();

// The register as the tables carry it: not inverted at either end.
std::uint32_t TableRegister(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    const Tables& t = CrcTables;
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low = crc ^ (data[0] | data[1] << 8 | data[2] << 16 |
                                         static_cast<std::uint32_t>(data[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; ++data, --size) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if RECLAIMA_CLMUL

// x^n mod P, bit-reflected and shifted left once: the factor that moves a 64-bit half of a
// 128-bit lane n - 32 bits further on in the bytes, given how PCLMULQDQ aligns the product
// of two reflected operands.
constexpr std::uint64_t FoldFactor(unsigned n)
{
    std::uint32_t power = 1;  // x^0, in the plain (unreflected) order
    for (unsigned i = 0; i < n; ++i) power = (power << 1) ^ ((power & 0x80000000u) ? 0x04C11DB7u : 0u);
    std::uint32_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (power & (1u << bit)) reflected |= 1u << (31 - bit);
    return static_cast<std::uint64_t>(reflected) << 1;
}

// A lane's low half (its first eight bytes) lies 64 bits further from the lane `bits` on.
struct FoldPair {
    std::uint64_t Low;
    std::uint64_t High;
};
constexpr FoldPair FoldBy(unsigned bits) { return {FoldFactor(bits + 32), FoldFactor(bits - 32)}; }
constexpr FoldPair FourLanes = FoldBy(4 * 128);
constexpr FoldPair OneLane = FoldBy(128);

__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i lane, __m128i factors, __m128i onto)
{
    const __m128i low = _mm_clmulepi64_si128(lane, factors, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), onto);
}

__attribute__((target("sse2,pclmul"))) inline __m128i Factors(const FoldPair& pair)
{
    return _mm_set_epi64x(static_cast<long long>(pair.High), static_cast<long long>(pair.Low));
}

__attribute__((target("sse2"))) inline __m128i Load(const std::uint8_t* data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

// Four 128-bit lanes are folded forward over the bytes sixty-four at a time, then into one
// lane, which stands for everything before it: the tables finish from its sixteen bytes.
__attribute__((target("sse2,pclmul"))) std::uint32_t CarrylessRegister(std::uint32_t crc, const std::uint8_t* data,
                                                                        std::size_t size)
{
    if (size < 64) return TableRegister(crc, data, size);
    __m128i lanes[4] = {_mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc))), Load(data + 16),
                        Load(data + 32), Load(data + 48)};
    data += 64;
    size -= 64;
    const __m128i four = Factors(FourLanes);
    for (; size >= 64; data += 64, size -= 64)
        for (int lane = 0; lane < 4; ++lane) lanes[lane] = Fold(lanes[lane], four, Load(data + 16 * lane));
    const __m128i one = Factors(OneLane);
    __m128i folded = lanes[0];
    for (int lane = 1; lane < 4; ++lane) folded = Fold(folded, one, lanes[lane]);
    for (; size >= 16; data += 16, size -= 16) folded = Fold(folded, one, Load(data));
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), folded);
    return TableRegister(TableRegister(0, last, sizeof last), data, size);
}

#endif

bool Runs(CrcMethod method)
{
#if RECLAIMA_CLMUL
    __builtin_cpu_init();
    return method == CrcMethod::Tables || (__builtin_cpu_supports("sse2") && __builtin_cpu_supports("pclmul"));
#else
    return method == CrcMethod::Tables;
#endif
}

}  // namespace

CrcMethod BestCrcMethod()
{
    static const CrcMethod best = Runs(CrcMethod::Carryless) ? CrcMethod::Carryless : CrcMethod::Tables;
    return best;
}

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return Crc32(BestCrcMethod(), crc, data, size);
}

std::uint32_t Crc32(CrcMethod method, std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
#if RECLAIMA_CLMUL
    if (method == CrcMethod::Carryless) return ~CarrylessRegister(~crc, data, size);
#else
    static_cast<void>(method);
#endif
    return ~TableRegister(~crc, data, size);
}

}  // namespace reclaima
