#include "ZipParser.h"

#include <algorithm>

#include "Crc32.h"

namespace reclaima {

namespace {

using ERecord = CZipParser::ERecord;

constexpr unsigned Bit(ERecord record) { return 1u << static_cast<unsigned>(record); }

// Each record: its signature, its fixed fields after the signature, what may follow it.
struct RecordKind {
    ERecord Record;
    std::uint32_t Signature;
    std::size_t Fields;
    unsigned Next;
};
constexpr RecordKind Records[] = {
    {ERecord::Local, 0x04034B50, 26, Bit(ERecord::Local) | Bit(ERecord::Central)},
    {ERecord::Central, 0x02014B50, 42,
     Bit(ERecord::Central) | Bit(ERecord::DigitalSignature) | Bit(ERecord::Zip64End) | Bit(ERecord::End)},
    {ERecord::DigitalSignature, 0x05054B50, 2, Bit(ERecord::Zip64End) | Bit(ERecord::End)},
    {ERecord::Zip64End, 0x06064B50, 52, Bit(ERecord::Zip64Locator)},
    {ERecord::Zip64Locator, 0x07064B50, 16, Bit(ERecord::End)},
    {ERecord::End, 0x06054B50, 18, 0},
};

constexpr std::uint16_t Encrypted = 0x0001 | 0x0040;  // traditional or strong encryption
constexpr std::uint16_t SizesAfterData = 0x0008;
constexpr std::uint16_t StoredMethod = 0;
constexpr std::uint16_t DeflatedMethod = 8;
constexpr std::uint32_t Max32 = 0xFFFFFFFF;
constexpr std::uint16_t Max16 = 0xFFFF;
constexpr std::uint16_t Zip64RecordId = 0x0001;
constexpr std::uint64_t Zip64EndFieldsSize = 44;  // what its size counts of the fields read
// Far above any real ZIP64 end record, which holds a few fields and rarely more.
constexpr std::uint64_t MaxZip64EndSize = 1024 * 1024;
// Keeps every offset sum far from overflowing.
constexpr std::uint64_t MaxDataSize = std::uint64_t{1} << 62;

// Size slots, in the order a ZIP64 record gives them.
constexpr std::size_t UncompressedSlot = 0;
constexpr std::size_t CompressedSlot = 1;
constexpr std::size_t OffsetSlot = 2;

const RecordKind* KindOf(std::uint32_t signature)
{
    for (const RecordKind& kind : Records)
        if (kind.Signature == signature) return &kind;
    return nullptr;
}

const RecordKind& KindOf(ERecord record) { return Records[static_cast<std::size_t>(record)]; }

std::uint64_t Le(const std::uint8_t* bytes, std::size_t count) { return LittleEndian(bytes, count); }

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return x ^ (x >> 31);
}

}  // namespace

// The extra field -------------------------------------------------------------------------

void CZipExtraReader::Start(std::uint16_t size)
{
    Left = size;
    RecordLeft = 0;
    HeaderSize = 0;
    InZip64 = false;
    Zip64Size = 0;
}

bool CZipExtraReader::Feed(CInput& in)
{
    while (Left > 0 && !in.Empty()) {
        if (RecordLeft == 0) {
            // A record's id and size; bytes too few for one are padding.
            Header[HeaderSize++] = in.TakeByte();
            --Left;
            if (HeaderSize < sizeof Header) continue;
            HeaderSize = 0;
            RecordLeft = Le(Header + 2, 2);
            InZip64 = Le(Header, 2) == Zip64RecordId && Zip64Size == 0;
        } else if (InZip64 && Zip64Size < Zip64Capacity) {
            Zip64[Zip64Size++] = in.TakeByte();
            --Left;
            --RecordLeft;
        } else {
            const std::uint64_t count = std::min<std::uint64_t>({RecordLeft, Left, in.Available()});
            in.Advance(static_cast<std::size_t>(count));
            Left -= count;
            RecordLeft -= count;
        }
    }
    return Left == 0;
}

std::uint64_t CZipExtraReader::Resolve(std::uint64_t field32, std::size_t& taken) const
{
    if (field32 != Max32 || taken + 8 > Zip64Size) return field32;
    taken += 8;
    return Le(Zip64 + taken - 8, 8);
}

// Proving an entry's contents --------------------------------------------------------------

CZipMemberProof::CZipMemberProof(bool proves) : Inflater(proves ? std::make_unique<CInflateChecker>() : nullptr) {}

CZipMemberProof::CZipMemberProof(const CZipMemberProof& other)
    : Inflater(other.Inflater ? std::make_unique<CInflateChecker>(*other.Inflater) : nullptr),
      Inflating(other.Inflating), Stream(other.Stream)
{
}

bool CZipMemberProof::Start(std::uint16_t method, bool encrypted)
{
    Inflating = method == DeflatedMethod && !encrypted;
    Stream = {};
    if (Inflating) *Inflater = CInflateChecker();
    return Inflating || (method == StoredMethod && !encrypted);
}

void CZipMemberProof::Feed(const std::uint8_t* data, std::size_t size)
{
    if (Inflating && Stream.State == ParseState::More) Stream = Inflater->Feed(data, size);
}

std::uint64_t CZipMemberProof::BrokenAt(std::uint64_t passed, std::uint64_t slack) const
{
    if (!Inflating) return Fitting;
    if (Stream.State == ParseState::Broken) return Stream.At;
    // Bytes after the stream's end, further than a descriptor reaches: the data goes on.
    if (Stream.State == ParseState::Ends && passed > Stream.At + slack) return Stream.At;
    return Fitting;
}

bool CZipMemberProof::Fits(std::uint64_t dataSize, std::uint32_t crc) const
{
    return !Inflating || (Stream.State == ParseState::Ends && Stream.At == dataSize && Inflater->Crc() == crc);
}

// The parser ------------------------------------------------------------------------------

CZipParser::CZipParser(bool proveMembers) : Proof(proveMembers)
{
    ExpectSignature(Bit(ERecord::Local));
}

ParseStep CZipParser::Step(CInput& in)
{
    switch (Stage) {
    case EStage::Signature:
        if (!Field.Gather(in)) return {};
        return OnSignature(static_cast<std::uint32_t>(Le(Field.Bytes(), 4)), in.Offset() - 4);
    case EStage::Fields:
        return Field.Gather(in) ? OnFields(in.Offset()) : ParseStep{};
    case EStage::Name:
        if (in.Skip(Left)) {
            Extra.Start(ExtraSize);
            Stage = EStage::Extra;
        }
        return {};
    case EStage::Extra:
        return Extra.Feed(in) ? OnExtra(in.Offset()) : ParseStep{};
    case EStage::Comment:
        if (!in.Skip(Left)) return {};
        return Record == ERecord::End ? EndsAt(in.Offset()) : ExpectSignature(KindOf(Record).Next);
    case EStage::Data:
        return PassData(in);
    case EStage::Descriptor:
        return SearchDescriptor(in);
    case EStage::Skip:
        return in.Skip(Left) ? ExpectSignature(KindOf(Record).Next) : ParseStep{};
    }
    return {};
}

ParseStep CZipParser::OnSignature(std::uint32_t signature, std::uint64_t at)
{
    const RecordKind* kind = KindOf(signature);
    if (!kind || !(Allowed & Bit(kind->Record))) return BrokenAt(at);
    // A record where the one before it says the next begins: no chance match of a header.
    if (at > 0) IsConfirmed = true;
    Record = kind->Record;
    RecordStart = at;
    Field.Expect(kind->Fields);
    Stage = EStage::Fields;
    return {};
}

ParseStep CZipParser::OnFields(std::uint64_t offset)
{
    switch (Record) {
    case ERecord::Local:
        return OnLocalFields();
    case ERecord::Central:
        return OnCentralFields();
    case ERecord::DigitalSignature:
        Left = Le(Field.Bytes(), 2);
        Stage = EStage::Skip;
        return {};
    case ERecord::Zip64End:
        return OnZip64End();
    case ERecord::Zip64Locator:
        if (Le(Field.Bytes() + 4, 8) != Zip64EndAt) return BrokenAt(RecordStart);
        return ExpectSignature(KindOf(Record).Next);
    case ERecord::End:
        return OnEnd(offset);
    }
    return {};
}

ParseStep CZipParser::OnLocalFields()
{
    const std::uint8_t* fields = Field.Bytes();
    Flags = static_cast<std::uint16_t>(Le(fields + 2, 2));
    Method = static_cast<std::uint16_t>(Le(fields + 4, 2));
    Stored = Method == StoredMethod && !(Flags & Encrypted);
    Current = {RecordStart, 0, static_cast<std::uint32_t>(Le(fields + 10, 4))};
    Sizes32[CompressedSlot] = Le(fields + 14, 4);
    Sizes32[UncompressedSlot] = Le(fields + 18, 4);
    Sizes32[OffsetSlot] = 0;
    Left = Le(fields + 22, 2);
    ExtraSize = static_cast<std::uint16_t>(Le(fields + 24, 2));
    Stage = EStage::Name;
    return {};
}

ParseStep CZipParser::OnCentralFields()
{
    const std::uint8_t* fields = Field.Bytes();
    if (CentralCount == 0) CentralStart = RecordStart;
    Current = {0, 0, static_cast<std::uint32_t>(Le(fields + 12, 4))};
    Sizes32[CompressedSlot] = Le(fields + 16, 4);
    Sizes32[UncompressedSlot] = Le(fields + 20, 4);
    Sizes32[OffsetSlot] = Le(fields + 38, 4);
    Left = Le(fields + 24, 2);
    ExtraSize = static_cast<std::uint16_t>(Le(fields + 26, 2));
    CommentSize = static_cast<std::uint16_t>(Le(fields + 28, 2));
    Stage = EStage::Name;
    return {};
}

ParseStep CZipParser::OnExtra(std::uint64_t offset)
{
    std::uint64_t sizes[3] = {};
    std::size_t taken = 0;
    for (std::size_t slot = 0; slot < 3; ++slot) sizes[slot] = Extra.Resolve(Sizes32[slot], taken);
    Current.DataSize = sizes[CompressedSlot];
    if (Record == ERecord::Central) {
        Current.Offset = sizes[OffsetSlot];
        ++CentralCount;
        CentralDigest += Digest(Current);
        Left = CommentSize;
        Stage = EStage::Comment;
        return {};
    }
    if (Current.DataSize > MaxDataSize) return BrokenAt(RecordStart);
    if (Proof.Proves() && !Proof.Start(Method, (Flags & Encrypted) != 0)) return BrokenAt(RecordStart);
    DataStart = offset;
    DataCrc = 0;
    LocalZip64 = Extra.HasZip64();
    if ((Flags & SizesAfterData) && Current.DataSize == 0) {
        Search.Start(0, false, LocalZip64, Stored, 0);
        Stage = EStage::Descriptor;
        return {};
    }
    if (Stored && !(Flags & SizesAfterData) && sizes[UncompressedSlot] != Current.DataSize)
        return BrokenAt(RecordStart);
    Left = Current.DataSize;
    Stage = EStage::Data;
    return {};
}

ParseStep CZipParser::PassData(CInput& in)
{
    const bool passed = in.Pass(Left, [this](const std::uint8_t* data, std::size_t size) {
        if (Stored) DataCrc = Crc32(DataCrc, data, size);
        Proof.Feed(data, size);
    });
    const std::uint64_t broken = Proof.BrokenAt(in.Offset() - DataStart, 0);
    if (broken != CZipMemberProof::Fitting) return BrokenAt(DataStart + broken);
    return passed ? OnData() : ParseStep{};
}

// The search reads on past the data, through the descriptor and the signature after it.
ParseStep CZipParser::SearchDescriptor(CInput& in)
{
    const std::uint8_t* from = in.Data();
    const CZipDescriptorSearch::EResult result = Search.Feed(in);
    Proof.Feed(from, static_cast<std::size_t>(in.Data() - from));
    const std::uint64_t broken = Proof.BrokenAt(in.Offset() - DataStart, CZipDescriptorSearch::Lag);
    if (broken != CZipMemberProof::Fitting) return BrokenAt(DataStart + broken);
    return OnDescriptor(result);
}

ParseStep CZipParser::OnData()
{
    if (Flags & SizesAfterData) {
        Search.Start(Current.DataSize, true, LocalZip64, Stored, DataCrc);
        Stage = EStage::Descriptor;
        return {};
    }
    if ((Stored && DataCrc != Current.Crc) || !Proof.Fits(Current.DataSize, Current.Crc)) return BrokenAt(DataStart);
    EntryDone();
    return {};
}

ParseStep CZipParser::OnDescriptor(CZipDescriptorSearch::EResult result)
{
    if (result == CZipDescriptorSearch::EResult::More) return {};
    if (result == CZipDescriptorSearch::EResult::Broken) return BrokenAt(DataStart + Search.FailureAt());
    const CZipDescriptorSearch::Descriptor& found = Search.Result();
    if (!Proof.Fits(found.DataSize, found.Crc)) return BrokenAt(DataStart);
    Current.DataSize = found.DataSize;
    Current.Crc = found.Crc;
    EntryDone();
    return OnSignature(found.Signature, DataStart + found.SignatureAt);
}

void CZipParser::EntryDone()
{
    ++LocalCount;
    LocalDigest += Digest(Current);
    ExpectSignature(KindOf(ERecord::Local).Next);
}

ParseStep CZipParser::OnZip64End()
{
    const std::uint8_t* fields = Field.Bytes();
    const std::uint64_t size = Le(fields, 8);
    if (size < Zip64EndFieldsSize || size > MaxZip64EndSize) return BrokenAt(RecordStart);
    if (Le(fields + 28, 8) != CentralCount || Le(fields + 36, 8) != RecordStart - CentralStart ||
        Le(fields + 44, 8) != CentralStart)
        return BrokenAt(RecordStart);
    HasZip64End = true;
    Zip64EndAt = RecordStart;
    Left = size - Zip64EndFieldsSize;
    Stage = EStage::Skip;
    return {};
}

ParseStep CZipParser::OnEnd(std::uint64_t offset)
{
    const std::uint8_t* fields = Field.Bytes();
    const std::uint64_t centralSize = (HasZip64End ? Zip64EndAt : RecordStart) - CentralStart;
    if (!FieldFits(Le(fields + 6, 2), Max16, CentralCount) || !FieldFits(Le(fields + 8, 4), Max32, centralSize) ||
        !FieldFits(Le(fields + 12, 4), Max32, CentralStart))
        return BrokenAt(RecordStart);
    // Every local entry, and no other, in the central directory, at its offset, of its size.
    if (CentralCount != LocalCount || CentralDigest != LocalDigest) return BrokenAt(CentralStart);
    Left = Le(fields + 16, 2);
    Stage = EStage::Comment;
    return Left == 0 ? EndsAt(offset) : ParseStep{};
}

bool CZipParser::FieldFits(std::uint64_t field, std::uint64_t fieldMax, std::uint64_t actual)
{
    // All ones defers to the ZIP64 end record, whose fields were checked already; Info-ZIP
    // writing ZIP64 to a pipe leaves that record out, but the entries were all checked anyway.
    return field == fieldMax || field == (actual & fieldMax);
}

std::uint64_t CZipParser::Digest(const Entry& entry)
{
    return Mix(Mix(Mix(entry.Offset) ^ entry.DataSize) ^ entry.Crc);
}

ParseStep CZipParser::ExpectSignature(unsigned allowed)
{
    Allowed = allowed;
    Field.Expect(4);
    Stage = EStage::Signature;
    return {};
}

}  // namespace reclaima
