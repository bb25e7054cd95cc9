#include "JpegEntropyChecker.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "JpegMarkers.h"

namespace reclaima {

namespace {

enum class ScanKind { Sequential, DcFirst, DcRefinement, AcFirst, AcRefinement };

constexpr unsigned FastBits = 9;
constexpr unsigned MaxCodeLength = 16;
constexpr unsigned MaxBlocksPerMcu = 10;
constexpr unsigned MaxStepBits = 32;  // a code and the bits after it
// A progressive frame's history costs 8 bytes a block: this bounds it at 32 MiB a component.
constexpr std::uint32_t MaxHistoryBlocks = 1u << 22;

struct DecodeTable {
    std::array<std::uint16_t, 1u << FastBits> Fast{};    // next bits -> length << 8 | symbol; 0: longer
    std::array<std::int32_t, MaxCodeLength + 1> MaxCode{};  // by length: its last code, -1 for none
    std::array<std::int32_t, MaxCodeLength + 1> ValueOffset{};  // by length: index of a code's symbol less the code
    std::array<std::uint8_t, 256> Values{};
};

// Codes are given out in order of length, each one more than the last; a table whose codes
// no longer fit their length is no Huffman table.
std::optional<DecodeTable> BuildTable(const JpegHuffmanTable& table)
{
    const unsigned total = std::accumulate(table.Counts.begin(), table.Counts.end(), 0u);
    if (total > table.Values.size() || total > 256) return std::nullopt;
    DecodeTable decode;
    std::copy_n(table.Values.begin(), total, decode.Values.begin());
    std::int32_t code = 0;
    std::int32_t index = 0;
    for (unsigned length = 1; length <= MaxCodeLength; ++length, code <<= 1) {
        const std::int32_t count = table.Counts[length - 1];
        if (code + count > (1 << length)) return std::nullopt;
        decode.ValueOffset[length] = index - code;
        decode.MaxCode[length] = count > 0 ? code + count - 1 : -1;
        for (std::int32_t n = 0; n < count && length <= FastBits; ++n) {
            const auto entry = static_cast<std::uint16_t>(length << 8 | decode.Values[index + n]);
            const std::size_t first = static_cast<std::size_t>(code + n) << (FastBits - length);
            std::fill_n(decode.Fast.begin() + first, std::size_t{1} << (FastBits - length), entry);
        }
        code += count;
        index += count;
    }
    return decode;
}

// The length of the code longer than the fast table's that the `next` 16 bits begin with, and
// its symbol; 0 when they begin no code.
unsigned LongCode(const DecodeTable& decode, std::uint32_t next, unsigned& symbol)
{
    for (unsigned bits = FastBits + 1; bits <= MaxCodeLength; ++bits) {
        const auto code = static_cast<std::int32_t>(next >> (MaxCodeLength - bits));
        if (code <= decode.MaxCode[bits]) {
            symbol = decode.Values[decode.ValueOffset[bits] + code];
            return bits;
        }
    }
    return 0;
}

std::optional<ScanKind> KindOf(const JpegFrame& frame, const JpegScan& scan)
{
    if (!frame.Progressive) {
        const bool wholeBlocks = scan.Ss == 0 && scan.Se == 63 && scan.Ah == 0 && scan.Al == 0;
        return wholeBlocks ? std::optional(ScanKind::Sequential) : std::nullopt;
    }
    if (scan.Se > 63 || scan.Ss > scan.Se || scan.Al > 13 || (scan.Ah != 0 && scan.Ah != scan.Al + 1))
        return std::nullopt;
    if (scan.Ss == 0) {
        if (scan.Se != 0) return std::nullopt;
        return scan.Ah == 0 ? ScanKind::DcFirst : ScanKind::DcRefinement;
    }
    if (scan.Components.size() != 1) return std::nullopt;  // AC scans hold one component
    return scan.Ah == 0 ? ScanKind::AcFirst : ScanKind::AcRefinement;
}

std::uint32_t CeilDiv(std::uint32_t value, std::uint32_t by) { return (value + by - 1) / by; }

int Extend(std::uint32_t bits, unsigned category)
{
    if (category == 0) return 0;
    const auto value = static_cast<int>(bits);
    return value < (1 << (category - 1)) ? value - (1 << category) + 1 : value;
}

}  // namespace

// What the headers fix for the whole scan, shared by the copies of a checker.
struct CJpegEntropyChecker::Layout {
    ScanKind Kind = ScanKind::Sequential;
    unsigned Ss = 0;
    unsigned Se = 63;
    unsigned Al = 0;
    int DcCategories = 0;  // the largest size of a DC difference, and of an AC value
    int AcCategories = 0;
    // By scan component and coefficient: the largest magnitude a block of samples gives.
    std::array<std::array<int, 64>, 4> Limits{};
    std::uint32_t McuCount = 0;
    std::uint32_t RestartInterval = 0;
    unsigned BlocksPerMcu = 0;
    std::array<std::uint8_t, MaxBlocksPerMcu> BlockComponent{};  // scan component of each block of an MCU
    std::array<std::uint8_t, 4> FrameComponent{};                // of each scan component
    std::array<std::uint8_t, 4> DcTable{};                       // in Tables, of each scan component
    std::array<std::uint8_t, 4> AcTable{};
    std::vector<DecodeTable> Tables;
};

namespace {

bool UsesDc(ScanKind kind) { return kind == ScanKind::Sequential || kind == ScanKind::DcFirst; }
bool UsesAc(ScanKind kind) { return kind == ScanKind::Sequential || kind == ScanKind::AcFirst || kind == ScanKind::AcRefinement; }
bool KeepsHistory(ScanKind kind) { return kind == ScanKind::AcFirst || kind == ScanKind::AcRefinement; }

bool ValidFrame(const JpegFrame& frame)
{
    const auto validSampling = [](const JpegFrameComponent& c) { return c.H >= 1 && c.H <= 4 && c.V >= 1 && c.V <= 4; };
    return frame.Lines > 0 && frame.SamplesPerLine > 0 && (frame.Precision == 8 || frame.Precision == 12) &&
           !frame.Components.empty() && frame.Components.size() <= 4 &&
           std::all_of(frame.Components.begin(), frame.Components.end(), validSampling);
}

// Adds the table to the layout's; false when it is missing or impossible.
bool AddTable(const std::array<std::optional<JpegHuffmanTable>, 4>& tables, unsigned id,
              CJpegEntropyChecker::Layout& layout, std::uint8_t& index)
{
    if (id >= tables.size() || !tables[id]) return false;
    const std::optional<DecodeTable> decode = BuildTable(*tables[id]);
    if (!decode) return false;
    index = static_cast<std::uint8_t>(layout.Tables.size());
    layout.Tables.push_back(*decode);
    return true;
}

bool AddComponents(const JpegFrame& frame, const JpegHuffmanTables& tables, const JpegScan& scan,
                   CJpegEntropyChecker::Layout& layout)
{
    if (scan.Components.empty() || scan.Components.size() > 4) return false;
    for (std::size_t i = 0; i < scan.Components.size(); ++i) {
        const JpegScanComponent& component = scan.Components[i];
        const auto inFrame = std::find_if(frame.Components.begin(), frame.Components.end(),
                                          [&](const JpegFrameComponent& c) { return c.Id == component.Id; });
        const auto again = std::find_if(scan.Components.begin(), scan.Components.begin() + static_cast<std::ptrdiff_t>(i),
                                        [&](const JpegScanComponent& c) { return c.Id == component.Id; });
        if (inFrame == frame.Components.end() || again != scan.Components.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
        layout.FrameComponent[i] = static_cast<std::uint8_t>(inFrame - frame.Components.begin());
        if (UsesDc(layout.Kind) && !AddTable(tables.Dc, component.DcTable, layout, layout.DcTable[i])) return false;
        if (UsesAc(layout.Kind) && !AddTable(tables.Ac, component.AcTable, layout, layout.AcTable[i])) return false;
    }
    return true;
}

// A scan of one component codes its blocks in rows of their own; a scan of more codes MCUs,
// each of every component's H x V blocks in turn.
bool AddGeometry(const JpegFrame& frame, std::size_t scanComponents, CJpegEntropyChecker::Layout& layout)
{
    unsigned hMax = 0;
    unsigned vMax = 0;
    for (const JpegFrameComponent& c : frame.Components) {
        hMax = std::max<unsigned>(hMax, c.H);
        vMax = std::max<unsigned>(vMax, c.V);
    }
    if (scanComponents == 1) {
        const JpegFrameComponent& c = frame.Components[layout.FrameComponent[0]];
        const std::uint32_t columns = CeilDiv(CeilDiv(frame.SamplesPerLine * c.H, hMax), 8);
        const std::uint32_t rows = CeilDiv(CeilDiv(frame.Lines * c.V, vMax), 8);
        layout.McuCount = columns * rows;
        layout.BlocksPerMcu = 1;
        return !KeepsHistory(layout.Kind) || layout.McuCount <= MaxHistoryBlocks;
    }
    layout.McuCount = CeilDiv(frame.SamplesPerLine, 8 * hMax) * CeilDiv(frame.Lines, 8 * vMax);
    layout.BlocksPerMcu = 0;
    for (std::size_t i = 0; i < scanComponents; ++i) {
        const JpegFrameComponent& c = frame.Components[layout.FrameComponent[i]];
        for (unsigned n = 0; n < c.H * c.V; ++n) {
            if (layout.BlocksPerMcu == MaxBlocksPerMcu) return false;
            layout.BlockComponent[layout.BlocksPerMcu++] = static_cast<std::uint8_t>(i);
        }
    }
    return true;
}

// No coefficient of a block of level-shifted samples exceeds 1024 (for 8 bits) in magnitude,
// nor, quantized, that over its step, rounded.
void SetLimits(const JpegFrame& frame, std::size_t scanComponents, CJpegEntropyChecker::Layout& layout)
{
    const int largest = 1024 << (frame.Precision - 8);
    for (std::size_t i = 0; i < scanComponents; ++i) {
        const JpegFrameComponent& c = frame.Components[layout.FrameComponent[i]];
        for (std::size_t k = 0; k < 64; ++k) layout.Limits[i][k] = largest / std::max<int>(c.Quantization[k], 1) + 1;
    }
}

}  // namespace

std::uint64_t CJpegCoefficientHistory::Nonzero(std::size_t component, std::uint32_t block) const
{
    const auto& stretches = Stretches[component];
    const std::size_t stretch = block / StretchBlocks;
    return stretch < stretches.size() && stretches[stretch] ? (*stretches[stretch])[block % StretchBlocks] : 0;
}

void CJpegCoefficientHistory::Add(std::size_t component, std::uint32_t block, std::uint64_t coefficients)
{
    auto& stretches = Stretches[component];
    const std::size_t index = block / StretchBlocks;
    if (index >= stretches.size()) stretches.resize(index + 1);
    std::shared_ptr<Stretch>& stretch = stretches[index];
    if (!stretch)
        stretch = std::make_shared<Stretch>();
    else if (stretch.use_count() > 1)
        stretch = std::make_shared<Stretch>(*stretch);
    (*stretch)[block % StretchBlocks] |= coefficients;
}

std::optional<CJpegEntropyChecker> CJpegEntropyChecker::Make(const JpegFrame& frame, const JpegHuffmanTables& tables,
                                                             const JpegScan& scan, std::uint16_t restartInterval,
                                                             CJpegCoefficientHistory history)
{
    const std::optional<ScanKind> kind = KindOf(frame, scan);
    if (!kind || !ValidFrame(frame)) return std::nullopt;
    auto layout = std::make_shared<Layout>();
    layout->Kind = *kind;
    if (!AddComponents(frame, tables, scan, *layout) || !AddGeometry(frame, scan.Components.size(), *layout))
        return std::nullopt;
    const int extraBits = frame.Precision - 8;
    layout->Ss = scan.Ss;
    layout->Se = scan.Se;
    layout->Al = scan.Al;
    layout->DcCategories = 11 + extraBits - scan.Al;
    layout->AcCategories = 10 + extraBits - scan.Al;
    SetLimits(frame, scan.Components.size(), *layout);
    layout->RestartInterval = restartInterval;
    return CJpegEntropyChecker(std::move(layout), std::move(history));
}

CJpegEntropyChecker::CJpegEntropyChecker(std::shared_ptr<const Layout> layout, CJpegCoefficientHistory history)
    : Scan(std::move(layout)), Nonzero(std::move(history)), K(Scan->Ss)
{
    StartBlock();
}

ParseStep CJpegEntropyChecker::Feed(const std::uint8_t* data, std::size_t size)
{
    In = data;
    InSize = size;
    InPos = 0;
    while (InPos < InSize && Result.State == ParseState::More) {
        Fill();
        if (Result.State != ParseState::More) break;
        Streaming = true;
        Decode(MaxStepBits);
        Streaming = false;
    }
    if (Result.State == ParseState::More) Decode(0);  // so that what the piece shows is said now
    Offset += size;
    In = nullptr;
    InSize = InPos = 0;
    return Result;
}

// Takes bytes until the bits held are enough for any step, undoing the 0xFF 0x00 stuffing
// and acting on markers as they come.
void CJpegEntropyChecker::Fill()
{
    while (InPos < InSize && BitCount <= 56 && Result.State == ParseState::More) {
        const std::uint8_t byte = In[InPos];
        const std::uint64_t offset = Offset + InPos++;
        if (AfterFF) {
            if (byte == 0xFF) continue;  // fill before a marker
            AfterFF = false;
            if (byte == 0x00)
                TakeByte(0xFF, offset - 1);
            else
                AtMarker(byte);
        } else if (byte == 0xFF) {
            AfterFF = true;
            MarkerAt = offset;
        } else {
            TakeByte(byte, offset);
        }
    }
}

// Within a step, while the piece is being streamed: takes the next bytes up to a full
// accumulator as long as none is 0xFF (stuffing and markers are Fill's), so that a block's
// symbols need not go back through the step loop for more. Whether the bits held are now
// enough for any step.
bool CJpegEntropyChecker::TopUp()
{
    if (!Streaming || AfterFF) return false;
    while (BitCount <= 56 && InPos < InSize && In[InPos] != 0xFF) {
        TakeByte(In[InPos], Offset + InPos);
        ++InPos;
    }
    return BitCount >= MaxStepBits;
}

void CJpegEntropyChecker::TakeByte(std::uint8_t byte, std::uint64_t offset)
{
    Accumulator |= static_cast<std::uint64_t>(byte) << (56 - BitCount);
    BitCount += 8;
    ByteOffsets[static_cast<std::size_t>(BytesTaken++ % ByteOffsets.size())] = offset;
}

// Every bit of the interval is in: it must hold its MCUs exactly, and the marker must be the
// next restart in turn, or end the scan after its last MCU.
void CJpegEntropyChecker::AtMarker(std::uint8_t marker)
{
    Decode(0);
    if (Result.State != ParseState::More) return;
    const bool restart = jpeg::IsRestart(marker);
    const bool scanDone = Mcu == Scan->McuCount;
    if (!WaitsForMarker() || (scanDone && restart) || (!scanDone && marker != jpeg::Rst0 + Restarts % 8)) {
        Result = {ParseState::Broken, MarkerAt};
        return;
    }
    if (scanDone) {
        Result = {ParseState::Ends, MarkerAt};
        return;
    }
    Accumulator = 0;
    BitCount = 0;
    McusInInterval = 0;
    ++Restarts;
    Predictors.fill(0);
}

// Steps while `bits` are held: with enough for any step, none is tried in vain.
void CJpegEntropyChecker::Decode(unsigned bits)
{
    while (Result.State == ParseState::More && !WaitsForMarker() && BitCount >= bits && Step()) {}
    if (Result.State == ParseState::More && WaitsForMarker()) CheckPadding();
}

bool CJpegEntropyChecker::AllMcusDone() const { return Mcu == Scan->McuCount; }

bool CJpegEntropyChecker::WaitsForMarker() const
{
    return Mcu == Scan->McuCount || (Scan->RestartInterval > 0 && McusInInterval == Scan->RestartInterval);
}

// Before a marker only the last byte's unused bits may be left, and those are 1s.
void CJpegEntropyChecker::CheckPadding()
{
    const unsigned padding = BitCount % 8;
    if (padding > 0 && Peek(0, padding) != (1u << padding) - 1)
        Result = {ParseState::Broken, OffsetOfBit(0)};
    else if (BitCount >= 8)
        Result = {ParseState::Broken, OffsetOfBit(static_cast<int>(padding))};
}

// One symbol, or one bit of a refinement; false when the bits held are too few for it, or
// when it breaks.
bool CJpegEntropyChecker::Step()
{
    switch (Scan->Kind) {
    case ScanKind::Sequential: return K == 0 ? DecodeDc() : DecodeAc();
    case ScanKind::DcFirst: return DecodeDc();
    case ScanKind::DcRefinement:
        if (BitCount == 0) return false;
        Drop(1);
        EndBlock();
        return true;
    case ScanKind::AcFirst: return DecodeAc();
    case ScanKind::AcRefinement: return Walking ? Refine() : StartRefinement();
    }
    return false;
}

// The symbol whose code begins `at` bits on; `at` moves past it. False when the bits held
// cannot tell yet, or when they are no code (then the data is broken). Inline: it takes every
// symbol of the data.
inline bool CJpegEntropyChecker::DecodeSymbol(unsigned table, unsigned& at, unsigned& symbol)
{
    const DecodeTable& decode = Scan->Tables[table];
    const std::uint32_t next = Peek(at, MaxCodeLength);  // zeros past the bits held
    const std::uint16_t entry = decode.Fast[next >> (MaxCodeLength - FastBits)];
    unsigned length = entry >> 8;
    if (entry != 0) symbol = entry & 0xFF;
    else length = LongCode(decode, next, symbol);
    if (length == 0) {
        if (at + MaxCodeLength > BitCount) return false;
        Break(at + MaxCodeLength);
        return false;
    }
    if (at + length > BitCount) return false;
    at += length;
    return true;
}

bool CJpegEntropyChecker::DecodeDc()
{
    const unsigned component = Scan->BlockComponent[BlockInMcu];
    unsigned at = 0;
    unsigned category = 0;
    if (!DecodeSymbol(Scan->DcTable[component], at, category)) return false;
    if (static_cast<int>(category) > Scan->DcCategories) {
        Break(at);
        return false;
    }
    if (at + category > BitCount) return false;
    const int dc = Predictors[component] + Extend(Peek(at, category), category);
    at += category;
    if (std::abs(dc) << Scan->Al > Scan->Limits[component][0]) {
        Break(at);
        return false;
    }
    Drop(at);
    Predictors[component] = dc;
    if (Scan->Kind == ScanKind::DcFirst)
        EndBlock();
    else
        K = 1;
    return true;
}

// AC symbols of a sequential scan, or of a progressive scan's first pass over a band: each as
// one step would take it, and on to the block's end while the bits held are enough for any,
// without going back to the step loop between them (most of the data is AC symbols).
bool CJpegEntropyChecker::DecodeAc()
{
    if (EobRun > 0) {
        --EobRun;
        EndBlock();
        return true;
    }
    const Layout& scan = *Scan;
    const unsigned component = scan.BlockComponent[BlockInMcu];
    const unsigned table = scan.AcTable[component];
    const std::array<int, 64>& limits = scan.Limits[component];
    do {
        unsigned at = 0;
        unsigned symbol = 0;
        if (!DecodeSymbol(table, at, symbol)) return false;
        const unsigned run = symbol >> 4;
        const unsigned size = symbol & 15;
        if (size == 0 && run == 15) {
            // Sixteen zeros, with a coefficient still to come.
            if (K + 16 > scan.Se) {
                Break(at);
                return false;
            }
            Drop(at);
            K += 16;
            continue;
        }
        if (size == 0) {
            // The end of the block, or of a run of blocks that a progressive scan counts.
            if (run > 0 && scan.Kind == ScanKind::Sequential) {
                Break(at);
                return false;
            }
            if (!ReadEobRun(at, run)) return false;
            EndBlock();
            return true;
        }
        if (static_cast<int>(size) > scan.AcCategories || K + run > scan.Se) {
            Break(at);
            return false;
        }
        if (at + size > BitCount) return false;
        K += run;
        if (std::abs(Extend(Peek(at, size), size)) << scan.Al > limits[K]) {
            Break(at + size);
            return false;
        }
        Drop(at + size);
        BlockNonzero |= std::uint64_t{1} << K;
        if (++K > scan.Se) {
            EndBlock();
            return true;
        }
    } while (BitCount >= MaxStepBits || TopUp());
    return true;
}

// A refinement symbol: a new coefficient of magnitude 1 after a run of zeros, sixteen zeros,
// or the end of the band here and in a run of blocks. The correction bits of the nonzero
// coefficients the symbol passes over follow it; Refine() reads them.
bool CJpegEntropyChecker::StartRefinement()
{
    if (K > Scan->Se) {
        EndBlock();
        return true;
    }
    if (EobRun > 0) {
        --EobRun;
        Walking = WalkToEnd = true;
        return true;
    }
    unsigned at = 0;
    unsigned symbol = 0;
    if (!DecodeSymbol(Scan->AcTable[0], at, symbol)) return false;
    const unsigned run = symbol >> 4;
    const unsigned size = symbol & 15;
    if (size > 1) {
        Break(at);
        return false;
    }
    if (size == 1 || run == 15) {
        if (at + size > BitCount) return false;
        Drop(at + size);  // with the new coefficient's sign
        WalkZeros = run + 1;
        WalkPlaces = size == 1;
        WalkToEnd = false;
        Walking = true;
        return true;
    }
    if (!ReadEobRun(at, run)) return false;
    Walking = WalkToEnd = true;
    return true;
}

// The length of a run of blocks whose band ends here, which `run` more bits `at` bits on
// give; this block is its first, the rest come in EobRun. An EOB run may not reach past the
// restart interval, nor past the scan.
bool CJpegEntropyChecker::ReadEobRun(unsigned at, unsigned run)
{
    if (at + run > BitCount) return false;
    const std::uint32_t blocks = (1u << run) + Peek(at, run);
    at += run;
    if (blocks - 1 > BlocksLeftAfterThis()) {
        Break(at);
        return false;
    }
    Drop(at);
    EobRun = blocks - 1;
    return true;
}

// Walks the band from K: a correction bit for each coefficient already nonzero, and on over
// the zeros the symbol skips, to the one it makes nonzero (or past the last of sixteen).
bool CJpegEntropyChecker::Refine()
{
    for (; K <= Scan->Se; ++K) {
        if ((BlockNonzero >> K) & 1) {
            if (BitCount == 0) return false;
            Drop(1);
        } else if (!WalkToEnd && --WalkZeros == 0) {
            if (WalkPlaces) BlockNonzero |= std::uint64_t{1} << K;
            ++K;
            Walking = false;
            return true;
        }
    }
    if (!WalkToEnd) {
        Break(0);  // the zeros ran past the band
        return false;
    }
    Walking = false;
    EndBlock();
    return true;
}

void CJpegEntropyChecker::EndBlock()
{
    if (KeepsHistory(Scan->Kind) && BlockNonzero != BlockHistory) Nonzero.Add(Scan->FrameComponent[0], Mcu, BlockNonzero);
    K = Scan->Ss;
    if (++BlockInMcu == Scan->BlocksPerMcu) {
        BlockInMcu = 0;
        ++Mcu;
        ++McusInInterval;
    }
    StartBlock();
}

void CJpegEntropyChecker::StartBlock()
{
    const bool refines = Scan->Kind == ScanKind::AcRefinement && Mcu < Scan->McuCount;
    BlockHistory = refines ? Nonzero.Nonzero(Scan->FrameComponent[0], Mcu) : 0;
    BlockNonzero = BlockHistory;
}

std::uint32_t CJpegEntropyChecker::BlocksLeftAfterThis() const
{
    std::uint32_t left = Scan->McuCount - Mcu - 1;
    if (Scan->RestartInterval > 0) left = std::min(left, Scan->RestartInterval - McusInInterval - 1);
    return left;
}

std::uint32_t CJpegEntropyChecker::Peek(unsigned at, unsigned count) const
{
    return count == 0 ? 0 : static_cast<std::uint32_t>((Accumulator << at) >> (64 - count));
}

void CJpegEntropyChecker::Drop(unsigned count)
{
    Accumulator <<= count;
    BitCount -= count;
}

// Broken at the byte that holds the last of the next `bitsExamined` bits (or the last bit
// used, for none).
void CJpegEntropyChecker::Break(unsigned bitsExamined)
{
    Result = {ParseState::Broken, OffsetOfBit(static_cast<int>(bitsExamined) - 1)};
}

// The segment offset of the byte that holds the bit `at` bits on from the next one.
std::uint64_t CJpegEntropyChecker::OffsetOfBit(int at) const
{
    const auto bit = static_cast<std::int64_t>(BytesTaken * 8 - BitCount) + at;
    return bit < 0 ? 0
                   : ByteOffsets[static_cast<std::size_t>(static_cast<std::uint64_t>(bit) / 8 %
                                                          ByteOffsets.size())];
}

}  // namespace reclaima
