#include "JpegDecodingParser.h"

#include "JpegMarkers.h"

namespace reclaima {

namespace {

using namespace jpeg;

// SOF3 and up: lossless, hierarchical or arithmetic-coded, which the checker does not decode.
bool IsOtherFrame(std::uint8_t code)
{
    return IsFrame(code) && code > Sof2;
}

bool IsGathered(std::uint8_t code)
{
    return code == Dht || code == Dqt || code == Dri || code == Sos || code == Sof0 || code == Sof1 || code == Sof2;
}

// Reads a gathered segment's fields; any read past its end makes it unusable.
class CSegmentReader {
public:
    explicit CSegmentReader(const std::vector<std::uint8_t>& bytes) : Bytes(bytes) {}

    std::uint8_t Byte()
    {
        if (At >= Bytes.size()) {
            Overrun = true;
            return 0;
        }
        return Bytes[At++];
    }
    std::uint16_t Word()
    {
        const auto high = static_cast<std::uint16_t>(Byte() << 8);
        return static_cast<std::uint16_t>(high | Byte());
    }
    bool AtEnd() const { return At >= Bytes.size(); }
    // Every byte read, and no more than there were.
    bool Exact() const { return !Overrun && AtEnd(); }

private:
    const std::vector<std::uint8_t>& Bytes;
    std::size_t At = 0;
    bool Overrun = false;
};

}  // namespace

ParseStep CJpegDecodingParser::Step(CInput& in)
{
    switch (Stage) {
    case EStage::Prefix: {
        const std::uint64_t at = in.Offset();
        if (in.TakeByte() != Fill) return BrokenAt(at);
        Stage = EStage::Code;
        return {};
    }
    case EStage::Code: {
        const std::uint64_t at = in.Offset();
        const std::uint8_t code = in.TakeByte();
        return code == Fill && StartSeen ? ParseStep{} : OnMarker(code, at);
    }
    case EStage::Length:
        if (!Field.Gather(in)) return {};
        if (BigEndian(Field.Bytes(), 2) < 2) return BrokenAt(MarkerAt + 1);
        BodyLeft = BigEndian(Field.Bytes(), 2) - 2;
        Segment.clear();
        Stage = EStage::Body;
        return BodyLeft == 0 ? OnSegment() : ParseStep{};
    case EStage::Body: {
        const bool whole = IsGathered(Marker) ? in.Pass(BodyLeft, [this](const std::uint8_t* data, std::size_t size) {
            Segment.insert(Segment.end(), data, data + size);
        })
                                              : in.Skip(BodyLeft);
        return whole ? OnSegment() : ParseStep{};
    }
    case EStage::Entropy:
        return OnEntropy(in);
    }
    return {};
}

ParseStep CJpegDecodingParser::OnMarker(std::uint8_t code, std::uint64_t at)
{
    if (!StartSeen) {
        if (code != Soi) return BrokenAt(at);
        StartSeen = true;
        Stage = EStage::Prefix;
        return {};
    }
    if (code == Eoi) return ScansDone > 0 ? EndsAt(at + 1) : BrokenAt(at);
    if (!HasLength(code)) return BrokenAt(at);
    if (IsOtherFrame(code)) {
        Undecodable = true;
        return BrokenAt(at);
    }
    Marker = code;
    MarkerAt = at;
    Field.Expect(2);
    Stage = EStage::Length;
    return {};
}

ParseStep CJpegDecodingParser::OnSegment()
{
    bool fits = true;
    if (Marker == Dht) fits = ReadHuffman();
    else if (Marker == Dqt) fits = ReadQuantization();
    else if (Marker == Dri) fits = ReadRestartInterval();
    else if (Marker == Sof0 || Marker == Sof1 || Marker == Sof2) fits = !Frame && ReadFrame();
    else if (Marker == Sos) fits = ReadScan();
    Segment = {};
    if (!fits) return BrokenAt(MarkerAt);
    Stage = Marker == Sos ? EStage::Entropy : EStage::Prefix;
    return {};
}

bool CJpegDecodingParser::ReadHuffman()
{
    CSegmentReader in(Segment);
    while (!in.AtEnd()) {
        const std::uint8_t classAndId = in.Byte();
        if ((classAndId >> 4) > 1 || (classAndId & 15) > 3) return false;
        JpegHuffmanTable table;
        std::size_t count = 0;
        for (std::uint8_t& n : table.Counts) count += n = in.Byte();
        for (std::size_t i = 0; i < count; ++i) table.Values.push_back(in.Byte());
        auto& destination = (classAndId >> 4) == 0 ? Huffman.Dc : Huffman.Ac;
        destination[classAndId & 15] = std::move(table);
    }
    return in.Exact();
}

bool CJpegDecodingParser::ReadRestartInterval()
{
    CSegmentReader in(Segment);
    RestartInterval = in.Word();
    return in.Exact();
}

bool CJpegDecodingParser::ReadQuantization()
{
    CSegmentReader in(Segment);
    while (!in.AtEnd()) {
        const std::uint8_t precisionAndId = in.Byte();
        if ((precisionAndId >> 4) > 1 || (precisionAndId & 15) > 3) return false;
        for (std::uint16_t& step : Quantization[precisionAndId & 15])
            step = (precisionAndId >> 4) == 0 ? in.Byte() : in.Word();
    }
    return in.Exact();
}

bool CJpegDecodingParser::ReadFrame()
{
    CSegmentReader in(Segment);
    JpegFrame frame;
    frame.Progressive = Marker == Sof2;
    frame.Precision = in.Byte();
    frame.Lines = in.Word();
    frame.SamplesPerLine = in.Word();
    const unsigned count = in.Byte();
    for (unsigned i = 0; i < count; ++i) {
        JpegFrameComponent component;
        component.Id = in.Byte();
        const std::uint8_t sampling = in.Byte();
        component.H = sampling >> 4;
        component.V = sampling & 15;
        const std::uint8_t table = in.Byte();
        if (table > 3) return false;
        component.Quantization = Quantization[table];
        frame.Components.push_back(component);
    }
    Frame = std::move(frame);
    return in.Exact();
}

bool CJpegDecodingParser::ReadScan()
{
    CSegmentReader in(Segment);
    JpegScan scan;
    const unsigned count = in.Byte();
    for (unsigned i = 0; i < count; ++i) {
        JpegScanComponent component;
        component.Id = in.Byte();
        const std::uint8_t tables = in.Byte();
        component.DcTable = tables >> 4;
        component.AcTable = tables & 15;
        scan.Components.push_back(component);
    }
    scan.Ss = in.Byte();
    scan.Se = in.Byte();
    const std::uint8_t approximation = in.Byte();
    scan.Ah = approximation >> 4;
    scan.Al = approximation & 15;
    if (!in.Exact() || !Frame) return false;
    Checker = CJpegEntropyChecker::Make(*Frame, Huffman, scan, RestartInterval, History);
    ScanStart = MarkerAt + 3 + Segment.size();  // after the code, the length and the body
    Undecodable = !Checker;
    return Checker.has_value();
}

ParseStep CJpegDecodingParser::OnEntropy(CInput& in)
{
    const ParseStep step = Checker->Feed(in.Data(), in.Available());
    if (step.State == ParseState::More) {
        in.Advance(in.Available());
        return {};
    }
    const std::uint64_t at = ScanStart + step.At;
    if (step.State == ParseState::Broken) return BrokenAt(at);
    History = Checker->History();
    Checker.reset();
    ++ScansDone;
    // The marker after the data: its FF (or the fill before it) lies here or was in an earlier
    // piece, where the checker took nothing but FFs after the data's end.
    if (at >= in.Offset()) {
        in.Advance(static_cast<std::size_t>(at - in.Offset()));
        Stage = EStage::Prefix;
    } else {
        Stage = EStage::Code;
    }
    return {};
}

}  // namespace reclaima
