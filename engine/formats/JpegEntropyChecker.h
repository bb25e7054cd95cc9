// Decodes one JPEG scan's entropy-coded data only to prove it: every Huffman code valid, no
// run past a block's last coefficient, no value a sample could not give, restart markers in
// turn where the restart interval puts them, and the data ending, padded with 1-bits, exactly
// when the scan's last MCU is complete. No coefficient is kept and no pixel computed, so a
// carver can follow a file's scan across a fragment's end and try continuations from copies.
//
// Huffman coding only: baseline, extended (8 or 12 bits) and progressive frames. Arithmetic
// coding, lossless and hierarchical frames, and a height given by a DNL marker, are refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FormatParser.h"

namespace reclaima {

// As a DHT segment gives it.
struct JpegHuffmanTable {
    std::array<std::uint8_t, 16> Counts{};  // codes of each length, 1 to 16 bits
    std::vector<std::uint8_t> Values;       // the symbols, in the order of their codes
};

// The tables DHT segments have defined so far, by destination.
struct JpegHuffmanTables {
    std::array<std::optional<JpegHuffmanTable>, 4> Dc;
    std::array<std::optional<JpegHuffmanTable>, 4> Ac;
};

struct JpegFrameComponent {
    std::uint8_t Id = 0;
    std::uint8_t H = 1;  // sampling factors, 1 to 4
    std::uint8_t V = 1;
    // Its DQT table, in zig-zag order; 0 where not known. Each step bounds the values a
    // block of samples can give, and so what the data may hold.
    std::array<std::uint16_t, 64> Quantization{};
};

// From SOF0 (baseline), SOF1 (extended) or SOF2 (progressive).
struct JpegFrame {
    bool Progressive = false;
    std::uint8_t Precision = 8;
    std::uint16_t Lines = 0;
    std::uint16_t SamplesPerLine = 0;
    std::vector<JpegFrameComponent> Components;
};

struct JpegScanComponent {
    std::uint8_t Id = 0;
    std::uint8_t DcTable = 0;
    std::uint8_t AcTable = 0;
};

// From SOS.
struct JpegScan {
    std::vector<JpegScanComponent> Components;
    std::uint8_t Ss = 0;  // spectral selection
    std::uint8_t Se = 63;
    std::uint8_t Ah = 0;  // successive approximation
    std::uint8_t Al = 0;
};

// Which AC coefficients of each block a progressive frame's scans have made nonzero so far: a
// refinement scan sends a correction bit for each of them, so it cannot be decoded without
// them. A stretch of blocks is shared between copies until one of them changes it, so that
// a copy costs little.
class CJpegCoefficientHistory {
public:
    std::uint64_t Nonzero(std::size_t component, std::uint32_t block) const;
    void Add(std::size_t component, std::uint32_t block, std::uint64_t coefficients);

private:
    static constexpr std::uint32_t StretchBlocks = 4096;
    using Stretch = std::array<std::uint64_t, StretchBlocks>;

    std::array<std::vector<std::shared_ptr<Stretch>>, 4> Stretches;  // by frame component
};

// A copy costs a few dozen bytes: the tables are shared, and so is the history until changed.
class CJpegEntropyChecker {
public:
    // Nothing when the headers describe no scan it can decode: missing or impossible tables,
    // or a frame or scan it does not take. `history` is what the frame's earlier scans left
    // (see History()); only progressive frames use it.
    static std::optional<CJpegEntropyChecker> Make(const JpegFrame& frame, const JpegHuffmanTables& tables,
                                                   const JpegScan& scan, std::uint16_t restartInterval,
                                                   CJpegCoefficientHistory history = {});

    // The next `size` bytes of the segment, from the first after the SOS header on. Ends:
    // At = the segment's length, the offset of the marker (or of the 0xFF fill bytes before
    // it) that follows it. Broken: At = the byte at which the data can no longer be this
    // scan's. Once a step says Ends or Broken, later calls return it again.
    ParseStep Feed(const std::uint8_t* data, std::size_t size);

    std::uint32_t McusDone() const { return Mcu; }
    bool AllMcusDone() const;
    // Once the scan ends: the history for the frame's next scan.
    const CJpegCoefficientHistory& History() const { return Nonzero; }

    struct Layout;  // what the headers fix for the whole scan, built by Make()

private:
    explicit CJpegEntropyChecker(std::shared_ptr<const Layout> layout, CJpegCoefficientHistory history);

    void Fill();
    bool TopUp();
    void TakeByte(std::uint8_t byte, std::uint64_t offset);
    void AtMarker(std::uint8_t marker);
    void Decode(unsigned bits);
    bool Step();
    bool DecodeDc();
    bool DecodeAc();
    bool StartRefinement();
    bool Refine();
    bool ReadEobRun(unsigned at, unsigned run);
    void EndBlock();
    void StartBlock();
    bool DecodeSymbol(unsigned table, unsigned& at, unsigned& symbol);
    bool WaitsForMarker() const;
    void CheckPadding();
    std::uint32_t BlocksLeftAfterThis() const;

    std::uint32_t Peek(unsigned at, unsigned count) const;
    void Drop(unsigned count);
    void Break(unsigned bitsExamined);
    std::uint64_t OffsetOfBit(int at) const;

    std::shared_ptr<const Layout> Scan;
    CJpegCoefficientHistory Nonzero;
    ParseStep Result;

    // Bits not yet used, the next one highest, and where their bytes lay in the segment.
    std::uint64_t Accumulator = 0;
    unsigned BitCount = 0;
    std::uint64_t BytesTaken = 0;
    std::array<std::uint64_t, 16> ByteOffsets{};
    std::uint64_t Offset = 0;  // segment bytes fed so far
    // The piece being fed, during Feed only.
    const std::uint8_t* In = nullptr;
    std::size_t InSize = 0;
    std::size_t InPos = 0;
    bool Streaming = false;  // in Feed's own steps, not in those a marker calls for
    bool AfterFF = false;
    std::uint64_t MarkerAt = 0;

    // Where the decoding stands.
    std::uint32_t Mcu = 0;
    std::uint32_t McusInInterval = 0;
    unsigned Restarts = 0;
    unsigned BlockInMcu = 0;
    unsigned K = 0;  // the block's next coefficient, in zig-zag order
    std::uint32_t EobRun = 0;
    std::array<int, 4> Predictors{};
    // A refinement scan's block: its nonzero coefficients, and the walk a symbol started.
    std::uint64_t BlockNonzero = 0;
    std::uint64_t BlockHistory = 0;
    bool Walking = false;
    bool WalkToEnd = false;
    bool WalkPlaces = false;
    unsigned WalkZeros = 0;
};

}  // namespace reclaima
