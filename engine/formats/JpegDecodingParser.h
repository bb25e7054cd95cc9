// A JPEG followed from SOI to the first EOI with every scan's entropy-coded data decoded on
// the way (CJpegEntropyChecker), under the tables the file's own DQT, DHT, SOF, DRI and SOS
// segments define: the file ends only where its last scan's last MCU is complete and the EOI
// follows. It decodes, so it is slow: it proves the join of a fragmented file's pieces, and a
// photo read straight where files lie in pieces, never the scan's own walk. Huffman-coded
// baseline, extended and progressive frames only.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "JpegEntropyChecker.h"
#include "ParserInput.h"

namespace reclaima {

class CJpegDecodingParser final : public CStagedParser<CJpegDecodingParser> {
public:
    bool Confirmed() const override { return ScansDone > 0; }
    bool Follows() const override { return !Undecodable; }
    bool ContentDone() const override { return Checker && Checker->AllMcusDone(); }

private:
    friend class CStagedParser<CJpegDecodingParser>;

    enum class EStage {
        Prefix,   // the FF of a marker
        Code,     // the byte after FF (more FFs are fill)
        Length,   // a segment's two-byte length
        Body,     // a segment's body, gathered when it defines something, else passed over
        Entropy,  // a scan's coded data, fed to its checker
    };

    ParseStep Step(CInput& in);
    ParseStep OnMarker(std::uint8_t code, std::uint64_t at);
    ParseStep OnSegment();
    ParseStep OnEntropy(CInput& in);
    bool ReadHuffman();
    bool ReadQuantization();
    bool ReadRestartInterval();
    bool ReadFrame();
    bool ReadScan();

    EStage Stage = EStage::Prefix;
    bool StartSeen = false;
    CFieldBytes<2> Field;
    std::uint8_t Marker = 0;
    std::uint64_t MarkerAt = 0;
    std::uint64_t BodyLeft = 0;
    std::vector<std::uint8_t> Segment;  // the body gathered, while it is

    JpegHuffmanTables Huffman;
    std::array<std::array<std::uint16_t, 64>, 4> Quantization{};
    std::optional<JpegFrame> Frame;
    std::uint16_t RestartInterval = 0;
    std::optional<CJpegEntropyChecker> Checker;  // of the scan being read
    std::uint64_t ScanStart = 0;                 // its coded data's first byte
    CJpegCoefficientHistory History;             // what the frame's scans so far left
    std::size_t ScansDone = 0;
    bool Undecodable = false;  // a frame or scan the checker does not take
};

}  // namespace reclaima
