// The DEFLATE checker against zlib's streams (tests/formats/make-checker-fixtures.py), against
// zlib's own verdict on those streams with a byte changed, and against streams built here a
// bit at a time to break one rule each.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "CheckerFixtures.h"
#include "Crc32.h"
#include "InflateChecker.h"

namespace reclaima::test {
namespace {

namespace fs = std::filesystem;

ParseStep Ends(std::uint64_t at) { return {ParseState::Ends, at}; }
ParseStep Broken(std::uint64_t at) { return {ParseState::Broken, at}; }
const ParseStep More{};

std::uint32_t CrcOf(const std::string& text)
{
    return Crc32(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct MadeStream {
    std::string Name;
    std::vector<std::uint8_t> Stream;
    std::vector<std::uint8_t> Raw;
};

class MadeStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = CheckerFixtures("deflate");
        if (Folder.empty()) GTEST_SKIP() << "RECLAIMA_CHECKER_FIXTURES names no made streams";
        for (const fs::path& path : FilesEndingIn(Folder, ".deflate")) {
            const std::string name = path.stem().string();
            Streams.push_back({name, ReadBytes(path), ReadBytes(Folder / (name.substr(0, name.find('-')) + ".raw"))});
        }
    }

    fs::path Folder;
    std::vector<MadeStream> Streams;
};

TEST_F(MadeStreamTest, EachEndsAtItsLastByteWithItsDataHoweverItsBytesArrive)
{
    for (const MadeStream& made : Streams) {
        SCOPED_TRACE(made.Name);
        std::vector<std::uint8_t> bytes = made.Stream;
        const std::vector<std::uint8_t> after = RandomBytes(4096, 1);
        bytes.insert(bytes.end(), after.begin(), after.end());
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, bytes.size()}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            CInflateChecker checker;
            EXPECT_EQ(FeedInPieces(checker, bytes, piece), Ends(made.Stream.size()));
            EXPECT_EQ(checker.Crc(), Crc32(0, made.Raw.data(), made.Raw.size()));
            EXPECT_EQ(checker.OutputLength(), made.Raw.size());
        }
    }
}

TEST_F(MadeStreamTest, AStreamCutShortAsksForMore)
{
    for (const MadeStream& made : Streams) {
        SCOPED_TRACE(made.Name);
        for (const std::size_t cut : {made.Stream.size() / 3, made.Stream.size() - 1}) {
            CInflateChecker checker;
            const std::vector<std::uint8_t> part(made.Stream.begin(), made.Stream.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(FeedInPieces(checker, part, 512), More) << "cut at " << cut;
        }
    }
}

TEST_F(MadeStreamTest, ACopyGoesOnAloneFromWhereItWasMade)
{
    for (const MadeStream& made : Streams) {
        if (made.Stream.size() < 1000) continue;
        SCOPED_TRACE(made.Name);
        const std::size_t half = made.Stream.size() / 2;
        CInflateChecker checker;
        ASSERT_EQ(checker.Feed(made.Stream.data(), half), More);
        CInflateChecker wrongTurn = checker;
        const std::vector<std::uint8_t> junk = RandomBytes(made.Stream.size(), 2);
        FeedInPieces(wrongTurn, junk, 512);
        CInflateChecker rightTurn = checker;
        for (CInflateChecker* copy : {&checker, &rightTurn}) {
            EXPECT_EQ(copy->Feed(made.Stream.data() + half, made.Stream.size() - half), Ends(made.Stream.size()));
            EXPECT_EQ(copy->Crc(), Crc32(0, made.Raw.data(), made.Raw.size()));
        }
    }
}

struct Corruption {
    std::string Stream;
    std::size_t Offset = 0;
    unsigned Xor = 0;
    std::string Verdict;  // zlib's: ends, broken or more
    std::uint64_t Used = 0;
    std::uint32_t Crc = 0;
    std::uint64_t Length = 0;
};

TEST_F(MadeStreamTest, AgreesWithZlibOnStreamsWithAByteChanged)
{
    std::ifstream list(Folder / "corruptions.tsv");
    std::string line;
    int cases = 0;
    while (std::getline(list, line)) {
        Corruption c;
        std::istringstream(line) >> c.Stream >> c.Offset >> c.Xor >> c.Verdict >> c.Used >> c.Crc >> c.Length;
        SCOPED_TRACE(line);
        std::vector<std::uint8_t> bytes = ReadBytes(Folder / c.Stream);
        ASSERT_LT(c.Offset, bytes.size());
        bytes[c.Offset] ^= static_cast<std::uint8_t>(c.Xor);
        for (const std::size_t piece : {std::size_t{7}, bytes.size()}) {
            CInflateChecker checker;
            const ParseStep step = FeedInPieces(checker, bytes, piece);
            if (c.Verdict == "ends") {
                EXPECT_EQ(step, Ends(c.Used));
                EXPECT_EQ(checker.Crc(), c.Crc);
                EXPECT_EQ(checker.OutputLength(), c.Length);
            } else if (c.Verdict == "broken") {
                EXPECT_EQ(step.State, ParseState::Broken);
                EXPECT_GE(step.At, c.Offset) << "broken before the changed byte";
            } else {
                EXPECT_EQ(step, More);
            }
        }
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

// Writes a stream a bit at a time, in the order DEFLATE packs them.
class CBitWriter {
public:
    // A number, its lowest bit first.
    void Put(std::uint32_t value, unsigned count)
    {
        for (unsigned bit = 0; bit < count; ++bit) PutBit((value >> bit) & 1);
    }
    // A Huffman code, its first bit first.
    void PutCode(std::uint32_t code, unsigned length)
    {
        for (unsigned bit = length; bit > 0; --bit) PutBit((code >> (bit - 1)) & 1);
    }
    void Align() { BitCount = (BitCount + 7) / 8 * 8; }
    // The byte that holds the last bit written.
    std::uint64_t LastByte() const { return (BitCount - 1) / 8; }
    std::size_t Size() const { return Bytes.size(); }

    std::vector<std::uint8_t> Bytes;

private:
    void PutBit(std::uint32_t bit)
    {
        if (BitCount % 8 == 0) Bytes.push_back(0);
        Bytes.back() = static_cast<std::uint8_t>(Bytes.back() | bit << (BitCount % 8));
        ++BitCount;
    }

    std::uint64_t BitCount = 0;
};

enum BlockType : std::uint32_t { StoredBlock = 0, FixedBlock = 1, DynamicBlock = 2, ReservedBlock = 3 };

void PutBlockHeader(CBitWriter& w, bool final, BlockType type)
{
    w.Put(final ? 1 : 0, 1);
    w.Put(type, 2);
}

// A symbol of the fixed literal/length code: each range's codes run on from its first.
void PutFixed(CBitWriter& w, unsigned symbol)
{
    constexpr struct { unsigned First, Last, FirstCode, Length; } ranges[] = {
        {0, 143, 0x30, 8}, {144, 255, 0x190, 9}, {256, 279, 0, 7}, {280, 287, 0xC0, 8}};
    for (const auto& range : ranges)
        if (symbol >= range.First && symbol <= range.Last) w.PutCode(range.FirstCode + symbol - range.First, range.Length);
}

void PutFixedDistance(CBitWriter& w, unsigned code) { w.PutCode(code, 5); }

// A dynamic header whose code-length code gives 0..12 and 16..18 four bits each: a symbol's
// code is its place in that list.
constexpr unsigned Repeat = 16, ManyZeros = 18;
constexpr std::uint8_t CodeLengthOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void PutCodeLengthSymbol(CBitWriter& w, unsigned symbol) { w.PutCode(symbol <= 12 ? symbol : symbol - 3, 4); }

void PutCounts(CBitWriter& w, unsigned literals, unsigned distances)
{
    w.Put(literals - 257, 5);
    w.Put(distances - 1, 5);
    w.Put(static_cast<std::uint32_t>(std::size(CodeLengthOrder)) - 4, 4);
}

void PutCodeLengthCode(CBitWriter& w)
{
    for (const std::uint8_t symbol : CodeLengthOrder) w.Put(symbol <= 12 || symbol >= 16 ? 4 : 0, 3);
}

// Lengths given one by one, after a full header.
void PutDynamicHeader(CBitWriter& w, const std::vector<std::uint8_t>& literals, const std::vector<std::uint8_t>& distances)
{
    PutCounts(w, static_cast<unsigned>(literals.size()), static_cast<unsigned>(distances.size()));
    PutCodeLengthCode(w);
    for (const std::uint8_t length : literals) PutCodeLengthSymbol(w, length);
    for (const std::uint8_t length : distances) PutCodeLengthSymbol(w, length);
}

// Lengths for the literals, the end of block and the first length symbol: zero but for the
// ones given.
std::vector<std::uint8_t> LiteralLengths(std::initializer_list<std::pair<unsigned, std::uint8_t>> given)
{
    std::vector<std::uint8_t> lengths(258, 0);
    for (const auto& [symbol, length] : given) lengths[symbol] = length;
    return lengths;
}

struct Expected {
    ParseStep Step;
    std::string Output;  // for a stream that ends
};

struct HandMadeCase {
    const char* Name;
    Expected (*Write)(CBitWriter& w);
};

const HandMadeCase HandMadeCases[] = {
    {"an empty stored block", [](CBitWriter& w) {
         PutBlockHeader(w, true, StoredBlock);
         w.Align();
         w.Put(0, 16);
         w.Put(0xFFFF, 16);
         return Expected{Ends(w.Size()), ""};
     }},
    {"a stored block whose lengths disagree", [](CBitWriter& w) {
         PutBlockHeader(w, true, StoredBlock);
         w.Align();
         w.Put(5, 16);
         w.Put(0xFFFF, 16);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"the reserved block type after a block", [](CBitWriter& w) {
         PutBlockHeader(w, false, FixedBlock);
         PutFixed(w, 256);
         PutBlockHeader(w, true, ReservedBlock);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"a fixed block, then a stored one", [](CBitWriter& w) {
         PutBlockHeader(w, false, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 256);
         PutBlockHeader(w, true, StoredBlock);
         w.Align();
         w.Put(2, 16);
         w.Put(0xFFFD, 16);
         w.Put('b', 8);
         w.Put('c', 8);
         return Expected{Ends(w.Size()), "abc"};
     }},
    {"a copy of the byte before", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 257);  // length 3
         PutFixedDistance(w, 0);  // distance 1
         PutFixed(w, 256);
         return Expected{Ends(w.Size()), "aaaa"};
     }},
    {"a copy before any output", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 257);
         PutFixedDistance(w, 0);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"a copy from before the output", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 257);
         PutFixedDistance(w, 1);  // distance 2
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"258 sent by the length symbol 284", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 284);
         w.Put(31, 5);  // 227 + 31
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"257 sent by the length symbol 284", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 284);
         w.Put(30, 5);
         PutFixedDistance(w, 0);
         PutFixed(w, 256);
         return Expected{Ends(w.Size()), std::string(258, 'a')};
     }},
    {"the length symbol 286", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 286);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"the distance code 30", [](CBitWriter& w) {
         PutBlockHeader(w, true, FixedBlock);
         PutFixed(w, 'a');
         PutFixed(w, 257);
         PutFixedDistance(w, 30);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"287 literal/length codes", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         w.Put(30, 5);
         w.Put(0, 5);
         const ParseStep step = Broken(w.LastByte());
         w.Put(15, 4);
         return Expected{step, ""};
     }},
    {"31 distance codes", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         w.Put(0, 5);
         w.Put(30, 5);
         const ParseStep step = Broken(w.LastByte());
         w.Put(15, 4);
         return Expected{step, ""};
     }},
    {"a code-length code over full", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutCounts(w, 257, 1);
         for (std::size_t i = 0; i < std::size(CodeLengthOrder); ++i) w.Put(i < 3 ? 1 : 0, 3);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"a repeat with no length before it", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutCounts(w, 257, 1);
         PutCodeLengthCode(w);
         PutCodeLengthSymbol(w, Repeat);
         w.Put(0, 2);
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"zeros past the last length", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutCounts(w, 257, 1);
         PutCodeLengthCode(w);
         PutCodeLengthSymbol(w, ManyZeros);
         w.Put(127, 7);  // 138 zeros
         PutCodeLengthSymbol(w, ManyZeros);
         w.Put(127, 7);  // 276 in all, of 258
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"no end-of-block code", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 1}, {'b', 1}}), {0});
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"a literal/length code short of full", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 2}, {256, 2}}), {0});
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"literals and no distance codes", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 1}, {256, 1}}), {0});
         w.PutCode(0, 1);  // 'a'
         w.PutCode(0, 1);
         w.PutCode(1, 1);  // end of block
         return Expected{Ends(w.Size()), "aa"};
     }},
    {"a length with no distance codes", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 2}, {256, 2}, {257, 1}}), {0});
         w.PutCode(2, 2);  // 'a'
         w.PutCode(0, 1);  // length 3
         return Expected{Broken(w.LastByte()), ""};
     }},
    {"a lone distance code of one bit", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 1}, {256, 2}, {257, 2}}), {1});
         w.PutCode(0, 1);  // 'a'
         w.PutCode(3, 2);  // length 3
         w.PutCode(0, 1);  // distance 1
         w.PutCode(2, 2);  // end of block
         return Expected{Ends(w.Size()), "aaaa"};
     }},
    {"the unused half of a lone distance code", [](CBitWriter& w) {
         PutBlockHeader(w, true, DynamicBlock);
         PutDynamicHeader(w, LiteralLengths({{'a', 1}, {256, 2}, {257, 2}}), {1});
         w.PutCode(0, 1);
         w.PutCode(3, 2);
         w.PutCode(1, 1);
         return Expected{Broken(w.LastByte()), ""};
     }},
};

TEST(InflateChecker, HandMadeStreamsEndOrBreakWhereTheyShould)
{
    for (const HandMadeCase& c : HandMadeCases) {
        SCOPED_TRACE(c.Name);
        CBitWriter w;
        const Expected expected = c.Write(w);
        for (const std::size_t piece : {std::size_t{1}, w.Bytes.size()}) {
            CInflateChecker checker;
            EXPECT_EQ(FeedInPieces(checker, w.Bytes, piece), expected.Step);
            if (expected.Step.State != ParseState::Ends) continue;
            EXPECT_EQ(checker.Crc(), CrcOf(expected.Output));
            EXPECT_EQ(checker.OutputLength(), expected.Output.size());
        }
    }
}

TEST(InflateChecker, SaysTheSameOnceDoneAndTakesEmptyPieces)
{
    CBitWriter w;
    PutBlockHeader(w, true, ReservedBlock);
    CInflateChecker checker;
    EXPECT_EQ(checker.Feed(nullptr, 0), More);
    EXPECT_EQ(checker.Feed(w.Bytes.data(), w.Bytes.size()), Broken(0));
    const std::uint8_t emptyStored[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(checker.Feed(emptyStored, sizeof emptyStored), Broken(0));
}

}  // namespace
}  // namespace reclaima::test
