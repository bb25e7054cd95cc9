// The ZIP parser that proves its members, on zipfile's and Info-ZIP's files: it ends where the
// walk alone ends on whole files, and breaks within a member whose deflated data is wrong or
// that it cannot prove, where the walk alone passes over the data by its size.
#include <gtest/gtest.h>

#include <algorithm>

#include "CheckerFixtures.h"
#include "ZipParser.h"

namespace reclaima::test {
namespace {

constexpr std::size_t Piece = 512;
constexpr std::uint8_t LocalSignature[] = {'P', 'K', 3, 4};

const char* const Variants[] = {"deflated", "stored", "descriptors", "stored-descriptors", "zip64",
                                "zip64-descriptors", "many", "large", "infozip"};

class ZipProver : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = CheckerFixtures("zip");
        if (Folder.empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made files";
    }

    std::vector<std::uint8_t> Zip(const char* variant) const
    {
        return ReadBytes(Folder / (std::string(variant) + ".zip"));
    }

    static ParseStep Walk(const std::vector<std::uint8_t>& file, bool prove)
    {
        CZipParser parser(prove);
        return FeedInPieces(parser, file, Piece);
    }

    std::filesystem::path Folder;
};

// Where the first member's data begins: after its local header's name and extra field.
std::size_t FirstDataStart(const std::vector<std::uint8_t>& file)
{
    return 30 + (file[26] | file[27] << 8) + (file[28] | file[29] << 8);
}

// Where the next member's local header begins after `from`: the data before it is one member's.
std::size_t NextMember(const std::vector<std::uint8_t>& file, std::size_t from)
{
    const auto at = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(),
                                std::begin(LocalSignature), std::end(LocalSignature));
    return static_cast<std::size_t>(at - file.begin());
}

TEST_F(ZipProver, EndsWhereTheWalkEnds)
{
    for (const char* variant : Variants) {
        SCOPED_TRACE(variant);
        const std::vector<std::uint8_t> file = Zip(variant);
        EXPECT_EQ(Walk(file, false), EndsAt(file.size()));
        EXPECT_EQ(Walk(file, true), EndsAt(file.size()));
    }
}

TEST_F(ZipProver, BreaksInTheMemberWhoseDeflatedDataIsWrong)
{
    const struct {
        const char* Variant;
        std::size_t Into;  // bytes into the first member's data
        std::uint8_t Xor;
    } cases[] = {
        {"deflated", 5, 0x01},         {"deflated", 2000, 0x80},    {"deflated", 9000, 0x10},
        {"descriptors", 3000, 0x40},   {"zip64", 100, 0xFF},        {"zip64-descriptors", 7000, 0x02},
        {"infozip", 4000, 0x08},       {"many", 50, 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Variant) + " at " + std::to_string(c.Into));
        std::vector<std::uint8_t> file = Zip(c.Variant);
        const std::size_t dataStart = FirstDataStart(file);
        file[dataStart + c.Into] ^= c.Xor;
        EXPECT_EQ(Walk(file, false), EndsAt(file.size()));
        const ParseStep proven = Walk(file, true);
        EXPECT_EQ(proven.State, ParseState::Broken);
        EXPECT_GE(proven.At, dataStart);
        EXPECT_LE(proven.At, NextMember(file, dataStart));
    }
}

TEST_F(ZipProver, BreaksAtAMemberItCannotProve)
{
    const struct {
        const char* Label;
        std::size_t Field;  // in the local header
        std::uint8_t Value;
    } cases[] = {
        {"bzip2", 8, 12},
        {"encrypted", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<std::uint8_t> file = Zip("deflated");
        file[c.Field] = c.Value;
        EXPECT_EQ(Walk(file, false), EndsAt(file.size()));
        EXPECT_EQ(Walk(file, true), BrokenAt(0));  // at the header that names it
    }
}

}  // namespace
}  // namespace reclaima::test
