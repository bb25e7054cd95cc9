// ZIP, and the formats built on it (JAR, docx, odt...): local entries one after another, each
// a header and its data, then the central directory, whose entries must name the same
// offsets, sizes and CRCs as the local ones, then the ZIP64 end record and locator when there
// are, and the end record; the file ends with the end record's comment. Entry data is passed
// over by its size, or searched for its data descriptor when the size comes after it.
#pragma once

#include <memory>

#include "FormatParser.h"
#include "InflateChecker.h"
#include "ParserInput.h"
#include "ZipDescriptorSearch.h"

namespace reclaima {

// An entry's extra field, read for its ZIP64 record and nothing else.
class CZipExtraReader {
public:
    static constexpr std::size_t Zip64Capacity = 28;  // sizes, offset and disk number

    void Start(std::uint16_t size);
    // True once the whole field has been read.
    bool Feed(CInput& in);
    // The ZIP64 record's values, in order, for the fields whose 32-bit form is all ones.
    std::uint64_t Resolve(std::uint64_t field32, std::size_t& taken) const;
    bool HasZip64() const { return Zip64Size > 0; }

private:
    std::uint64_t Left = 0;          // of the whole field
    std::uint64_t RecordLeft = 0;    // of the present record's data
    std::uint8_t Header[4] = {};
    std::size_t HeaderSize = 0;      // of the present record's header read so far
    bool InZip64 = false;
    std::uint8_t Zip64[Zip64Capacity] = {};
    std::size_t Zip64Size = 0;
};

// What proves an entry's contents beyond the walk's own checks (the CRC of stored data):
// deflated data must inflate to a stream that ends where the data does and holds what its
// CRC says. Entries of other methods, and encrypted ones, cannot be proven. Each copy has
// its own inflater, so that a clone tries a continuation on its own.
class CZipMemberProof {
public:
    CZipMemberProof() = default;
    explicit CZipMemberProof(bool proves);
    CZipMemberProof(const CZipMemberProof& other);
    CZipMemberProof& operator=(const CZipMemberProof&) = delete;

    bool Proves() const { return Inflater != nullptr; }
    // A new entry's data; false when it cannot be proven.
    bool Start(std::uint16_t method, bool encrypted);
    // The entry's next bytes, and perhaps some after its data's end.
    void Feed(const std::uint8_t* data, std::size_t size);
    // Once `passed` bytes of data, at most `slack` beyond its end, have been fed: the data
    // offset where they stopped fitting, or -1 while they fit.
    std::uint64_t BrokenAt(std::uint64_t passed, std::uint64_t slack) const;
    // Whether the entry's data, now all fed, is `dataSize` bytes holding what `crc` says.
    bool Fits(std::uint64_t dataSize, std::uint32_t crc) const;

    static constexpr std::uint64_t Fitting = ~std::uint64_t{0};

private:
    std::unique_ptr<CInflateChecker> Inflater;
    bool Inflating = false;
    ParseStep Stream;
};

class CZipParser final : public CStagedParser<CZipParser> {
public:
    // `proveMembers`: also prove each entry's contents (CZipMemberProof), as joining the
    // fragments of a file needs; the walk alone passes over deflated data by its size.
    explicit CZipParser(bool proveMembers = false);

    bool Confirmed() const override { return IsConfirmed; }

    enum class ERecord { Local, Central, DigitalSignature, Zip64End, Zip64Locator, End };

private:
    friend class CStagedParser<CZipParser>;

    static constexpr std::size_t MaxFieldsSize = 52;  // the ZIP64 end record's

    enum class EStage { Signature, Fields, Name, Extra, Comment, Data, Descriptor, Skip };

    // An entry as the central directory must repeat it.
    struct Entry {
        std::uint64_t Offset = 0;    // of the local header
        std::uint64_t DataSize = 0;  // compressed
        std::uint32_t Crc = 0;
    };

    ParseStep Step(CInput& in);
    ParseStep OnSignature(std::uint32_t signature, std::uint64_t at);
    ParseStep OnFields(std::uint64_t offset);
    ParseStep OnLocalFields();
    ParseStep OnCentralFields();
    ParseStep OnExtra(std::uint64_t offset);
    ParseStep PassData(CInput& in);
    ParseStep SearchDescriptor(CInput& in);
    ParseStep OnData();
    ParseStep OnDescriptor(CZipDescriptorSearch::EResult result);
    void EntryDone();
    ParseStep OnZip64End();
    ParseStep OnEnd(std::uint64_t offset);
    ParseStep ExpectSignature(unsigned allowed);
    // Whether an end record's field, of at most `fieldMax`, gives `actual`.
    static bool FieldFits(std::uint64_t field, std::uint64_t fieldMax, std::uint64_t actual);
    static std::uint64_t Digest(const Entry& entry);

    EStage Stage = EStage::Signature;
    CFieldBytes<MaxFieldsSize> Field;
    unsigned Allowed = 0;            // the records that may come next, one bit each
    ERecord Record = ERecord::Local;
    std::uint64_t RecordStart = 0;
    std::uint64_t Left = 0;          // of a name, comment, data or skipped part

    // The present local or central entry.
    Entry Current;
    std::uint64_t Sizes32[3] = {};   // as its fixed fields give them, before ZIP64
    std::uint16_t ExtraSize = 0;
    std::uint16_t CommentSize = 0;
    CZipExtraReader Extra;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    bool Stored = false;             // and not encrypted: its CRC can be checked
    bool LocalZip64 = false;         // its data descriptor has 8-byte sizes
    std::uint64_t DataStart = 0;
    std::uint32_t DataCrc = 0;
    CZipDescriptorSearch Search;
    CZipMemberProof Proof;

    // What the local entries and the central directory each add up to, in any order.
    std::uint64_t LocalCount = 0;
    std::uint64_t LocalDigest = 0;
    std::uint64_t CentralCount = 0;
    std::uint64_t CentralDigest = 0;
    std::uint64_t CentralStart = 0;
    bool HasZip64End = false;
    std::uint64_t Zip64EndAt = 0;
    bool IsConfirmed = false;
};

}  // namespace reclaima
