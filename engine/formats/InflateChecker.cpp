#include "InflateChecker.h"

#include <algorithm>
#include <cstring>

#include "Crc32.h"

namespace reclaima {

namespace {

struct ExtraBitsCode {
    std::uint16_t Base;
    std::uint8_t ExtraBits;
};

// Lengths for symbols 257..285.
constexpr ExtraBitsCode LengthCodes[] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4},  {83, 4},  {99, 4},  {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
};

// Distances for codes 0..29.
constexpr ExtraBitsCode DistanceCodes[] = {
    {1, 0},     {2, 0},     {3, 0},     {4, 0},     {5, 1},     {7, 1},     {9, 2},     {13, 2},
    {17, 3},    {25, 3},    {33, 4},    {49, 4},    {65, 5},    {97, 5},    {129, 6},   {193, 6},
    {257, 7},   {385, 7},   {513, 8},   {769, 8},   {1025, 9},  {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13},
};

// Code-length symbols 16 (the previous length again), 17 and 18 (zeros).
constexpr ExtraBitsCode RepeatCodes[] = {{3, 2}, {3, 3}, {11, 7}};

// The order in which a dynamic header gives the lengths of the code-length code.
constexpr std::uint8_t CodeLengthOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned EndOfBlock = 256;
constexpr unsigned MaxLiteralCount = 286;
// Distance codes 30 and 31 never occur, so no compressor sends lengths for them.
constexpr unsigned MaxDistanceCount = 30;

struct FixedCodes {
    InflateCode Literals;
    InflateCode Distances;
};

FixedCodes MakeFixedCodes()
{
    // Lengths of the fixed literal/length code, by symbol range.
    constexpr struct { unsigned End; std::uint8_t Length; } literalRanges[] = {{144, 8}, {256, 9}, {280, 7}, {288, 8}};
    std::array<std::uint8_t, 288> literals{};
    unsigned symbol = 0;
    for (const auto& range : literalRanges)
        for (; symbol < range.End; ++symbol) literals[symbol] = range.Length;
    std::array<std::uint8_t, 32> distances{};
    distances.fill(5);
    FixedCodes codes;
    codes.Literals.Build(literals.data(), literals.size());
    codes.Distances.Build(distances.data(), distances.size());
    return codes;
}

// Built on first use, so that a checker fed while globals are set up finds it built too.
const FixedCodes& Fixed()
{
    static const FixedCodes codes = MakeFixedCodes();
    return codes;
}

unsigned Reversed(unsigned code, unsigned length)
{
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1) << (length - 1 - bit);
    return reversed;
}

}  // namespace

bool InflateCode::Build(const std::uint8_t* lengths, std::size_t count)
{
    Counts.fill(0);
    Fast.fill(0);
    Longest = 0;
    for (std::size_t symbol = 0; symbol < count; ++symbol) ++Counts[lengths[symbol]];
    Counts[0] = 0;

    int unused = 1;
    unsigned codes = 0;
    for (unsigned length = 1; length <= MaxLength; ++length) {
        unused = unused * 2 - Counts[length];
        if (unused < 0) return false;
        if (Counts[length] > 0) Longest = length;
        codes += Counts[length];
    }
    if (unused > 0 && codes > 0 && !(codes == 1 && Counts[1] == 1)) return false;

    std::array<std::uint16_t, MaxLength + 1> next{};
    for (unsigned length = 1; length < MaxLength; ++length)
        next[length + 1] = static_cast<std::uint16_t>(next[length] + Counts[length]);
    for (std::size_t symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] > 0) Symbols[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

    // Codes are given out in order of length, then of symbol; the stream sends each code's
    // first bit first, so the look-up table is indexed by the code reversed.
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= FastBits; ++length, code <<= 1) {
        for (unsigned n = 0; n < Counts[length]; ++n, ++code, ++index) {
            const auto entry = static_cast<std::uint16_t>(length << 9 | Symbols[index]);
            for (unsigned slot = Reversed(code, length); slot < Fast.size(); slot += 1u << length) Fast[slot] = entry;
        }
    }
    return true;
}

ParseStep CInflateChecker::Feed(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (Result.State == ParseState::More) {
        if (Now != Stage::StoredCopy) Refill(data, size, pos);
        // A step short of bits holds fewer than it can need, so the refill always adds some
        // while input is left.
        if (!Step(data, size, pos) && pos == size) break;
    }
    FlushCrc();
    return Result;
}

std::uint32_t CInflateChecker::Crc() const
{
    return Crc32(CrcSoFar, Window.data() + (CrcDone % WindowSize),
                 static_cast<std::size_t>(Output - CrcDone));
}

void CInflateChecker::Refill(const std::uint8_t* data, std::size_t size, std::size_t& pos)
{
    for (; BitCount <= 56 && pos < size; ++pos, ++BytesIn, BitCount += 8)
        Accumulator |= static_cast<std::uint64_t>(data[pos]) << BitCount;
}

// One piece of the stream; false when the bits held are too few for it, or it breaks.
bool CInflateChecker::Step(const std::uint8_t* data, std::size_t size, std::size_t& pos)
{
    switch (Now) {
    case Stage::BlockHeader: return ReadBlockHeader();
    case Stage::StoredLengths: return ReadStoredLengths();
    case Stage::StoredCopy: return CopyStored(data, size, pos);
    case Stage::CodeCounts: return ReadCodeCounts();
    case Stage::CodeLengthLengths: return ReadCodeLengthLength();
    case Stage::Lengths: return ReadLength();
    case Stage::Symbols: return ReadSymbols();
    }
    return false;
}

bool CInflateChecker::ReadBlockHeader()
{
    if (BitCount < 3) return false;
    FinalBlock = Bits(0, 1) != 0;
    const std::uint32_t type = Bits(1, 2);
    if (type == 3) {
        Break(3);
        return false;
    }
    Drop(3);
    if (type == 0) {
        Drop(BitCount % 8);  // a stored block starts at a byte
        Now = Stage::StoredLengths;
    } else if (type == 1) {
        Literals = Fixed().Literals;
        Distances = Fixed().Distances;
        Now = Stage::Symbols;
    } else {
        Now = Stage::CodeCounts;
    }
    return true;
}

bool CInflateChecker::ReadStoredLengths()
{
    if (BitCount < 32) return false;
    const std::uint32_t length = Bits(0, 16);
    if (Bits(16, 16) != (~length & 0xFFFF)) {
        Break(32);
        return false;
    }
    Drop(32);
    StoredLeft = length;
    Now = Stage::StoredCopy;
    return true;
}

bool CInflateChecker::CopyStored(const std::uint8_t* data, std::size_t size, std::size_t& pos)
{
    for (; StoredLeft > 0 && BitCount >= 8; --StoredLeft) {
        Emit(static_cast<std::uint8_t>(Bits(0, 8)));
        Drop(8);
    }
    const std::size_t direct = std::min<std::size_t>(StoredLeft, size - pos);
    EmitBytes(data + pos, direct);
    pos += direct;
    BytesIn += direct;
    StoredLeft -= static_cast<std::uint32_t>(direct);
    if (StoredLeft > 0) return false;
    EndBlock();
    return true;
}

bool CInflateChecker::ReadCodeCounts()
{
    if (BitCount < 14) return false;
    LiteralCount = Bits(0, 5) + 257;
    DistanceCount = Bits(5, 5) + 1;
    CodeLengthCount = Bits(10, 4) + 4;
    if (LiteralCount > MaxLiteralCount || DistanceCount > MaxDistanceCount) {
        Break(10);
        return false;
    }
    Drop(14);
    Lengths.fill(0);
    LengthsRead = 0;
    Now = Stage::CodeLengthLengths;
    return true;
}

bool CInflateChecker::ReadCodeLengthLength()
{
    if (BitCount < 3) return false;
    Lengths[CodeLengthOrder[LengthsRead++]] = static_cast<std::uint8_t>(Bits(0, 3));
    Drop(3);
    if (LengthsRead < CodeLengthCount) return true;
    if (!CodeLengthCode.Build(Lengths.data(), std::size(CodeLengthOrder))) {
        Break(0);
        return false;
    }
    Lengths.fill(0);
    LengthsRead = 0;
    Now = Stage::Lengths;
    return true;
}

bool CInflateChecker::ReadLength()
{
    unsigned at = 0;
    unsigned symbol = 0;
    if (!DecodeSymbol(CodeLengthCode, at, symbol)) return false;
    unsigned repeat = 1;
    std::uint8_t length = static_cast<std::uint8_t>(symbol);
    if (symbol >= 16) {
        const ExtraBitsCode& code = RepeatCodes[symbol - 16];
        if (at + code.ExtraBits > BitCount) return false;
        repeat = code.Base + Bits(at, code.ExtraBits);
        at += code.ExtraBits;
        const bool nothingToRepeat = symbol == 16 && LengthsRead == 0;
        if (nothingToRepeat) {
            Break(at);
            return false;
        }
        length = symbol == 16 ? Lengths[LengthsRead - 1] : 0;
    }
    if (LengthsRead + repeat > LiteralCount + DistanceCount) {
        Break(at);
        return false;
    }
    Drop(at);
    std::fill_n(Lengths.begin() + LengthsRead, repeat, length);
    LengthsRead += repeat;
    return LengthsRead < LiteralCount + DistanceCount || StartCodes();
}

bool CInflateChecker::StartCodes()
{
    // A block without an end-of-block code could never end.
    const bool usable = Lengths[EndOfBlock] > 0 && Literals.Build(Lengths.data(), LiteralCount) &&
                        Distances.Build(Lengths.data() + LiteralCount, DistanceCount);
    if (!usable) {
        Break(0);
        return false;
    }
    Now = Stage::Symbols;
    return true;
}

bool CInflateChecker::ReadSymbols()
{
    unsigned at = 0;
    unsigned symbol = 0;
    if (!DecodeSymbol(Literals, at, symbol)) return false;
    if (symbol < EndOfBlock) {
        Drop(at);
        Emit(static_cast<std::uint8_t>(symbol));
        return true;
    }
    if (symbol == EndOfBlock) {
        Drop(at);
        EndBlock();
        return true;
    }
    if (symbol - 257 >= std::size(LengthCodes)) {
        Break(at);
        return false;
    }
    const ExtraBitsCode& length = LengthCodes[symbol - 257];
    if (at + length.ExtraBits > BitCount) return false;
    const unsigned matchLength = length.Base + Bits(at, length.ExtraBits);
    at += length.ExtraBits;
    // Each code's lengths stop short of the next one's: only 284's extra bits could reach on,
    // to 258, which is 285's alone.
    if (symbol < 285 && matchLength >= LengthCodes[symbol - 256].Base) {
        Break(at);
        return false;
    }

    if (!DecodeSymbol(Distances, at, symbol)) return false;
    if (symbol >= std::size(DistanceCodes)) {
        Break(at);
        return false;
    }
    const ExtraBitsCode& distance = DistanceCodes[symbol];
    if (at + distance.ExtraBits > BitCount) return false;
    const unsigned matchDistance = distance.Base + Bits(at, distance.ExtraBits);
    at += distance.ExtraBits;
    if (matchDistance > Output) {
        Break(at);
        return false;
    }
    Drop(at);
    CopyMatch(matchDistance, matchLength);
    return true;
}

// The symbol whose code begins `at` bits on; `at` moves past it. False when the bits held
// cannot tell yet, or when they are no code (then the stream is broken).
bool CInflateChecker::DecodeSymbol(const InflateCode& code, unsigned& at, unsigned& symbol)
{
    const std::uint32_t next = Bits(at, InflateCode::MaxLength);  // zeros past the bits held
    unsigned length = 0;
    if (const std::uint16_t entry = code.Fast[next & (code.Fast.size() - 1)]) {
        length = entry >> 9;
        symbol = entry & 0x1FF;
    } else {
        // Canonical codes of one length are consecutive: walk the lengths a bit at a time.
        int value = 0;
        int first = 0;
        int index = 0;
        for (unsigned bits = 1; bits <= code.Longest && length == 0; ++bits) {
            value |= static_cast<int>((next >> (bits - 1)) & 1);
            const int count = code.Counts[bits];
            if (value - first < count) {
                length = bits;
                symbol = code.Symbols[index + value - first];
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
    }
    if (length == 0) {
        if (at + code.Longest > BitCount) return false;
        Break(at + code.Longest);
        return false;
    }
    if (at + length > BitCount) return false;
    at += length;
    return true;
}

void CInflateChecker::EndBlock()
{
    if (FinalBlock)
        Result = {ParseState::Ends, BytesIn - BitCount / 8};
    else
        Now = Stage::BlockHeader;
}

std::uint32_t CInflateChecker::Bits(unsigned at, unsigned count) const
{
    return static_cast<std::uint32_t>(Accumulator >> at) & ((1u << count) - 1);
}

void CInflateChecker::Drop(unsigned count)
{
    Accumulator >>= count;
    BitCount -= count;
}

// Broken at the byte that holds the last of the next `bitsExamined` bits (or of the bits
// used, for none).
void CInflateChecker::Break(unsigned bitsExamined)
{
    const std::uint64_t bitsUsed = BytesIn * 8 - BitCount;
    const std::uint64_t lastBit = bitsUsed + bitsExamined;
    Result = {ParseState::Broken, lastBit > 0 ? (lastBit - 1) / 8 : 0};
}

void CInflateChecker::Emit(std::uint8_t byte)
{
    Window[Output % WindowSize] = byte;
    if (++Output % WindowSize == 0) FlushCrc();
}

void CInflateChecker::EmitBytes(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t at = Output % WindowSize;
        const std::size_t part = std::min(size, WindowSize - at);
        std::memcpy(Window.data() + at, data, part);
        Output += part;
        if (Output % WindowSize == 0) FlushCrc();
        data += part;
        size -= part;
    }
}

void CInflateChecker::CopyMatch(unsigned distance, unsigned length)
{
    for (; length > 0; --length) Emit(Window[(Output - distance) % WindowSize]);
}

// The CRC takes in the window's bytes before they are written over: the bytes since the last
// flush never wrap, since a flush comes at each wrap.
void CInflateChecker::FlushCrc()
{
    CrcSoFar = Crc();
    CrcDone = Output;
}

}  // namespace reclaima
