#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "Crc32.h"

namespace reclaima::test {
namespace {

const std::uint8_t* BytesOf(std::string_view text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(Crc32, GivesTheCheckValueWholeAndInStretches)
{
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(Crc32(0, BytesOf(check), check.size()), 0xCBF43926u);
    for (std::size_t cut = 0; cut <= check.size(); ++cut)
        EXPECT_EQ(Crc32(Crc32(0, BytesOf(check), cut), BytesOf(check) + cut, check.size() - cut),
                  0xCBF43926u)
            << "cut at " << cut;
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
}

TEST(Crc32, MatchesTheIendChunksCrc)
{
    EXPECT_EQ(Crc32(0, BytesOf("IEND"), 4), 0xAE426082u);
}

// The carry-less path against the tables: lengths about each of its steps (64-byte blocks,
// 16-byte lanes, the tail), at every alignment, from several CRCs carried in.
TEST(Crc32, CarrylessMatchesTheTables)
{
    if (BestCrcMethod() != CrcMethod::Carryless) GTEST_SKIP() << "no PCLMULQDQ on this processor";
    std::vector<std::uint8_t> bytes(4096 + 16);
    std::mt19937 random(7);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    constexpr std::size_t Lengths[] = {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 143, 191, 192, 255, 512, 1000, 4096};
    constexpr std::uint32_t Carried[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0xCBF43926u};
    for (const std::size_t length : Lengths)
        for (std::size_t align = 0; align < 16; ++align)
            for (const std::uint32_t crc : Carried)
                EXPECT_EQ(Crc32(CrcMethod::Carryless, crc, bytes.data() + align, length),
                          Crc32(CrcMethod::Tables, crc, bytes.data() + align, length))
                    << length << " bytes at +" << align << " from " << crc;
}

// The best method, chained across its 64-byte steps.
TEST(Crc32, CarriesOverStretchesOfEveryLength)
{
    std::vector<std::uint8_t> bytes(777);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::uint32_t whole = Crc32(CrcMethod::Tables, 0, bytes.data(), bytes.size());
    for (const std::size_t cut : {1u, 63u, 64u, 100u, 128u, 700u}) {
        const std::uint32_t head = Crc32(0, bytes.data(), cut);
        EXPECT_EQ(Crc32(head, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace reclaima::test
