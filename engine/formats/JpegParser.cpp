/*
 * Walks a JPEG file marker by marker and decides where it ends, so the file can be carved.
 * StepInImage is a state machine moved by Stage: it takes a marker, its two-byte length and a
 * short head, then skips the body, and after SOS it skips coded data to each FF. OnLength and
 * OnHead check each segment's sizes, and a failed check gives BrokenAt at the length field. An MPF
 * index read in the first image lists later images; OnImageEnd then jumps over the gap to each,
 * and Step keeps each inside its indexed end.
 */
#include "JpegParser.h"

#include <algorithm>
#include <cstring>

#include "JpegMarkers.h"

namespace reclaima {

namespace {

using namespace jpeg;

// Application segments known by their first bytes: JFIF's and Exif's prove a JPEG.
struct Identifier {
    std::uint8_t Marker;
    const char* Bytes;
    std::size_t Size;
    // Whether finding it sets IsConfirmed; the multi-picture one only leads to reading its index.
    bool Confirms;
};
constexpr Identifier Jfif{App0, "JFIF\0", 5, true};
constexpr Identifier Jfxx{App0, "JFXX\0", 5, true};
constexpr Identifier Exif{App1, "Exif\0\0", 6, true};
constexpr Identifier MultiPicture{App2, "MPF\0", 4, false};
constexpr const Identifier* Identifiers[] = {&Jfif, &Jfxx, &Exif, &MultiPicture};

// How many of a segment's first bytes are read before the rest is passed over.
std::size_t HeadSize(std::uint8_t marker)
{
    if (IsFrame(marker)) return 6;  // precision, height, width, component count
    if (marker == Sos) return 1;    // component count
    std::size_t size = 0;
    // For an APPn marker, the longest identifier it may carry, so that each one of that marker can
    // be compared.
    for (const Identifier* identifier : Identifiers)
        if (identifier->Marker == marker) size = std::max(size, identifier->Size);
    return size;
}

const Identifier* IdentifierOf(std::uint8_t marker, const std::uint8_t* head, std::size_t size)
{
    for (const Identifier* identifier : Identifiers)
        if (identifier->Marker == marker && size >= identifier->Size &&
            std::memcmp(head, identifier->Bytes, identifier->Size) == 0)
            return identifier;
    return nullptr;
}

}  // namespace

// Each call takes one step and returns a ParseStep that is empty while more input is wanted.
ParseStep CJpegParser::Step(CInput& in)
{
    if (!InLaterImage()) return StepInImage(in);
    // A later image of a multi-picture file is read no further than the index says it goes;
    // one that breaks, or is not whole there, is not part of the file.
    CInput image = in.Front(Pictures[Image - 1].End - in.Offset());
    const ParseStep step = StepInImage(image);
    in.Advance(static_cast<std::size_t>(image.Offset() - in.Offset()));
    // The image used every byte up to its end and still wants more, so it is not whole there.
    const bool overrun = step.State == ParseState::More && InLaterImage() && in.Offset() == Pictures[Image - 1].End;
    return step.State == ParseState::Broken || overrun ? EndsAt(GoodEnd) : step;
}

ParseStep CJpegParser::StepInImage(CInput& in)
{
    switch (Stage) {
    case EStage::MarkerPrefix: {
        const std::uint64_t at = in.Offset();
        if (in.TakeByte() != Fill) return BrokenAt(at);
        Stage = EStage::MarkerCode;
        return {};
    }
    case EStage::MarkerCode: {
        const std::uint64_t at = in.Offset();
        const std::uint8_t code = in.TakeByte();
        // Fill bytes before a code are passed over, but only once SOI is seen; before that an FF
        // goes to OnMarker and breaks.
        if (code == Fill && StartSeen) return {};
        return OnMarker(code, at);
    }
    case EStage::Length:
        return Field.Gather(in) ? OnLength() : ParseStep{};
    case EStage::Head:
        return Field.Gather(in) ? OnHead() : ParseStep{};
    case EStage::Body:
        if (in.Skip(BodyLeft)) {
            // SOS's body is its header, so coded data follows it, and restart numbering begins
            // again at 0.
            Stage = Marker == Sos ? EStage::Entropy : EStage::MarkerPrefix;
            if (Marker == Sos) {
                ScanSeen = true;
                NextRestart = 0;
            }
        }
        return {};
    case EStage::Entropy:
        // Coded data is passed over whole; only the byte after an FF decides anything.
        if (in.SkipTo(Fill)) {
            in.Advance(1);
            Stage = EStage::EntropyMarker;
        }
        return {};
    case EStage::EntropyMarker: {
        const std::uint64_t at = in.Offset();
        return OnEntropyMarker(in.TakeByte(), at);
    }
    case EStage::Index: {
        const bool whole = in.Pass(BodyLeft, [this](const std::uint8_t* data, std::size_t size) {
            IndexBytes.insert(IndexBytes.end(), data, data + size);
        });
        return whole ? OnIndex() : ParseStep{};
    }
    case EStage::Gap:
        if (in.Skip(BodyLeft)) Stage = EStage::MarkerPrefix;
        return {};
    }
    return {};
}

ParseStep CJpegParser::OnEntropyMarker(std::uint8_t code, std::uint64_t at)
{
    if (code == Fill) return {};
    if (code == Stuffed) {
        Stage = EStage::Entropy;
        return {};
    }
    if (IsRestart(code)) {
        // Restart markers must come in turn, 0 to 7 and round again, so that after RST7 only RST0
        // is taken.
        if (code - 0xD0 != NextRestart) return BrokenAt(at);
        NextRestart = static_cast<std::uint8_t>((NextRestart + 1) & 7);
        Stage = EStage::Entropy;
        return {};
    }
    return OnMarker(code, at);
}

ParseStep CJpegParser::OnMarker(std::uint8_t code, std::uint64_t at)
{
    if (!StartSeen) {
        if (code != Soi) return BrokenAt(at);
        StartSeen = true;
        Stage = EStage::MarkerPrefix;
        return {};
    }
    // An EOI before any scan breaks the file; its end is the offset after the EOI code byte.
    if (code == Eoi) return ScanSeen ? OnImageEnd(at + 1) : BrokenAt(at);
    // A marker without a length here, such as a stray RSTn or a second SOI, breaks the file, and
    // so does SOS before any frame.
    if (!HasLength(code) || (code == Sos && !FrameSeen)) return BrokenAt(at);
    Marker = code;
    LengthAt = at + 1;
    Field.Expect(2);
    Stage = EStage::Length;
    return {};
}

ParseStep CJpegParser::OnLength()
{
    const std::uint64_t length = BigEndian(Field.Bytes(), 2);
    if (length < 2) return BrokenAt(LengthAt);
    BodyLeft = length - 2;
    // DRI and DNL each carry exactly one 16-bit value, so their length must be 4.
    if ((Marker == Dri || Marker == Dnl) && BodyLeft != 2) return BrokenAt(LengthAt);
    const std::size_t headSize = HeadSize(Marker);
    const bool headRequired = IsFrame(Marker) || Marker == Sos;
    if (headRequired && BodyLeft < headSize) return BrokenAt(LengthAt);
    // Only the head's bytes are gathered; a shorter APPn body is gathered whole.
    Field.Expect(static_cast<std::size_t>(std::min<std::uint64_t>(headSize, BodyLeft)));
    Stage = EStage::Head;
    // With no bytes to gather the head is checked at once.
    return Field.Size() == 0 ? OnHead() : ParseStep{};
}

ParseStep CJpegParser::OnHead()
{
    const std::uint8_t* head = Field.Bytes();
    if (IsFrame(Marker)) {
        const std::uint8_t precision = head[0];
        const std::uint64_t width = BigEndian(head + 3, 2);
        const std::uint8_t components = head[5];
        // The body must be exactly the head plus 3 bytes per component: for 3 components, 6 + 9 =
        // 15.
        if (precision < 2 || precision > 16 || width == 0 || components == 0 ||
            BodyLeft != 6 + 3u * components)
            return BrokenAt(LengthAt);
        FrameSeen = true;
        IsConfirmed = true;
    } else if (Marker == Sos) {
        const std::uint8_t components = head[0];
        // The body is the count, 2 bytes per component and 3 bytes of spectral and approximation
        // fields: for 3 components, 1 + 6 + 3 = 10.
        if (components == 0 || components > 4 || BodyLeft != 4 + 2u * components) return BrokenAt(LengthAt);
    } else if (const Identifier* identifier = IdentifierOf(Marker, head, Field.Size())) {
        IsConfirmed = IsConfirmed || identifier->Confirms;
        BodyLeft -= Field.Size();
        // The index is read only while in the first image and when its body is no larger than
        // CMultiPictureIndex::MaxSize; otherwise its body is skipped.
        if (identifier == &MultiPicture && !InLaterImage() && BodyLeft <= CMultiPictureIndex::MaxSize) {
            // The file offset of the index's first byte, just after the identifier.
            IndexAt = LengthAt + 2 + Field.Size();
            IndexBytes.clear();
            Stage = EStage::Index;
            return BodyLeft == 0 ? OnIndex() : ParseStep{};
        }
        Stage = EStage::Body;
        return {};
    }
    // The head was counted in BodyLeft, so only what is left of the body is skipped.
    BodyLeft -= Field.Size();
    Stage = EStage::Body;
    return {};
}

ParseStep CJpegParser::OnIndex()
{
    Pictures.Read(IndexBytes.data(), IndexBytes.size(), IndexAt);
    IndexBytes = {};
    Stage = EStage::MarkerPrefix;
    return {};
}

// The first image ends the file unless a multi-picture index that agrees with it places more
// images after it; each of those must end where the index says.
ParseStep CJpegParser::OnImageEnd(std::uint64_t end)
{
    // An image that ends where the index does not place it has no more images after it.
    const bool asIndexed = InLaterImage() ? end == Pictures[Image - 1].End : end == Pictures.FirstSize();
    // A later image not ending at its place is left out, and the file ends at the last good end.
    if (!asIndexed) return EndsAt(InLaterImage() ? GoodEnd : end);
    GoodEnd = end;
    if (Image == Pictures.Count()) return EndsAt(end);
    // Pictures[Image] is the next image; the bytes up to its start are skipped as a gap, and after
    // the increment Pictures[Image - 1] is the one being read.
    BodyLeft = Pictures[Image].Start - end;
    ++Image;
    StartSeen = FrameSeen = ScanSeen = false;
    Stage = EStage::Gap;
    return {};
}

}  // namespace reclaima
