// RAR cases real archives do not show: damaged and impossible headers, archives without an
// end block, encrypted headers, sizes over 4 GiB, padded vints.
#include <gtest/gtest.h>

#include "BuiltBytes.h"
#include "Crc32.h"
#include "ParserFeeding.h"

namespace reclaima::test {
namespace {

constexpr std::int32_t Rar = 4;

// RAR 1.5 to 4 ------------------------------------------------------------------------------

const ByteVector Marker4 = BytesOf("Rar!\x1A\x07\x00"sv);
constexpr std::size_t MainBlockSize = 13;

// A block of `fields` after the 7-byte base, its CRC right, then `data` bytes.
ByteVector Block4(std::uint8_t type, std::uint16_t flags, const ByteVector& fields, std::size_t data = 0)
{
    ByteVector head{type};
    PutLittleEndian(head, flags, 2);
    PutLittleEndian(head, 7 + fields.size(), 2);
    head = Join({head, fields});
    ByteVector crc;
    PutLittleEndian(crc, Crc32(0, head.data(), head.size()) & 0xFFFF, 2);
    return Join({crc, head, ByteVector(data, 0x5A)});
}

// A stored member of `data` bytes in a file block, or a sub block of the same layout;
// `highPackSize` is given when flag 0x100 is set.
ByteVector Member4(std::uint8_t type, std::size_t data, std::uint16_t flags = 0, std::uint32_t highPackSize = 0)
{
    ByteVector fields;
    PutLittleEndian(fields, data, 4);     // PACK_SIZE
    PutLittleEndian(fields, data, 4);     // UNP_SIZE
    fields.push_back(3);                  // HOST_OS
    PutLittleEndian(fields, 0, 4);        // FILE_CRC
    PutLittleEndian(fields, 0, 4);        // FTIME
    fields.insert(fields.end(), {29, 0x30});
    PutLittleEndian(fields, 5, 2);        // NAME_SIZE
    PutLittleEndian(fields, 0x20, 4);     // ATTR
    if (flags & 0x100) {
        PutLittleEndian(fields, highPackSize, 4);
        PutLittleEndian(fields, 0, 4);
    }
    PutText(fields, "a.txt");
    return Block4(type, static_cast<std::uint16_t>(0x8000 | flags), fields, data);
}

ByteVector File4(std::size_t data, std::uint16_t flags = 0, std::uint32_t highPackSize = 0)
{
    return Member4(0x74, data, flags, highPackSize);
}

const ByteVector End4 = Block4(0x7B, 0x4000, {});

ByteVector Rar4(std::uint16_t mainFlags, const ByteVector& blocks)
{
    return Join({Marker4, Block4(0x73, mainFlags, ByteVector(6)), blocks});
}

TEST(Rar4Parser, EndsAtTheEndBlockOrBreaksWhereTheChainFails)
{
    const std::size_t fileAt = Marker4.size() + MainBlockSize;
    const ByteVector file = File4(100);
    const ByteVector whole = Rar4(0, Join({file, Member4(0x7A, 9), End4}));
    const std::uint64_t lastAt = fileAt + file.size();
    const ByteVector highZero = Rar4(0, Join({File4(50, 0x100, 0), End4}));
    const ByteVector huge = Rar4(0, Join({File4(50, 0x100, 1), End4, ByteVector(4096)}));
    ExpectCases(Rar, {
        {"whole", whole, EndsAt(whole.size()), true},
        {"end block with data after its header", Rar4(0, Block4(0x7B, 0x8000, {3, 0, 0, 0}, 3)),
         EndsAt(fileAt + 11 + 3), true},
        {"HIGH_PACK_SIZE of 0", highZero, EndsAt(highZero.size()), true},
        {"over 4 GiB: the end block inside its data", huge, NeedsMore, true},
        {"main header CRC wrong", Flipped(whole, 7), BrokenAt(7), false},
        {"main header damaged", Flipped(whole, 15), BrokenAt(7), false},
        {"a file block first", Join({Marker4, file, End4}), BrokenAt(7), false},
        {"file header damaged", Flipped(whole, fileAt + 30), BrokenAt(fileAt), true},
        {"file header shorter than its fields", Rar4(0, Join({Block4(0x74, 0x8000, ByteVector(12)), End4})),
         BrokenAt(fileAt), true},
        {"unknown block type", Rar4(0, Join({file, Block4(0x80, 0, {}), End4})), BrokenAt(lastAt), true},
        {"second main header", Rar4(0, Join({file, Block4(0x73, 0, ByteVector(6)), End4})), BrokenAt(lastAt),
         true},
        {"no end block, zeros after", Rar4(0, Join({file, ByteVector(64)})), BrokenAt(lastAt), true},
        {"headers encrypted", Rar4(0x0080, Join({file, End4})), BrokenAt(fileAt), true},
        {"unknown marker version", WithBytes(whole, 6, {2}), BrokenAt(6), false},
    });
}

// RAR 5 -------------------------------------------------------------------------------------

const ByteVector Marker5 = BytesOf("Rar!\x1A\x07\x01\x00"sv);

void PutVint(ByteVector& bytes, std::uint64_t value)
{
    do {
        bytes.push_back(static_cast<std::uint8_t>((value & 0x7F) | (value > 0x7F ? 0x80 : 0)));
        value >>= 7;
    } while (value);
}

// A header of `body` (type, flags and what follows them) with its size and CRC, then `data`
// bytes of data area.
ByteVector Header5(const ByteVector& body, std::size_t data = 0)
{
    ByteVector sized;
    PutVint(sized, body.size());
    sized = Join({sized, body});
    ByteVector crc;
    PutLittleEndian(crc, Crc32(0, sized.data(), sized.size()), 4);
    return Join({crc, sized, ByteVector(data, 0xA5)});
}

// A header's type, flags, the sizes its flags ask for, then `fieldBytes` zeros.
ByteVector Body5(std::uint64_t type, std::uint64_t flags, std::initializer_list<std::uint64_t> sizes,
                 std::size_t fieldBytes)
{
    ByteVector body;
    PutVint(body, type);
    PutVint(body, flags);
    for (const std::uint64_t size : sizes) PutVint(body, size);
    return Join({body, ByteVector(fieldBytes, 0)});
}

const ByteVector Main5 = Header5(Body5(1, 0, {}, 1));
const ByteVector End5 = Header5(Body5(5, 0, {}, 1));

TEST(Rar5Parser, EndsAtTheEndHeaderOrBreaksWhereTheChainFails)
{
    const std::size_t fileAt = Marker5.size() + Main5.size();
    const ByteVector file = Header5(Body5(2, 2, {300}, 12), 300);
    const ByteVector service = Header5(Body5(3, 3, {2, 4}, 5), 4);  // with extra and data areas
    const ByteVector whole = Join({Marker5, Main5, file, service, End5});
    const std::uint64_t lastAt = fileAt + file.size();
    const ByteVector paddedSize = Header5(Join({Body5(2, 2, {}, 0), {0x85, 0x80, 0x00}}), 5);
    const ByteVector padded = Join({Marker5, Main5, paddedSize, End5});
    // The file header's size vint moved up three places: over 2 MiB.
    const ByteVector hugeHeader = Join({Cut(file, 4), {0x80, 0x80, 0x80}, Tail(file, 4)});
    const ByteVector endlessVint = Join({Marker5, Main5, {0, 0, 0, 0}, ByteVector(11, 0x80)});
    ExpectCases(Rar, {
        {"whole", whole, EndsAt(whole.size()), true},
        {"a data size of 5 padded to three bytes", padded, EndsAt(padded.size()), true},
        {"main header CRC wrong", Flipped(whole, 8), BrokenAt(8), false},
        {"a file header first", Join({Marker5, file, End5}), BrokenAt(8), false},
        {"file header damaged", Flipped(whole, fileAt + 8), BrokenAt(fileAt), true},
        {"header of one byte", Join({Marker5, Main5, Header5({2}), End5}), BrokenAt(fileAt), true},
        {"header over 2 MiB", Join({Marker5, Main5, hugeHeader}), BrokenAt(fileAt), true},
        {"size vint that never ends", endlessVint, BrokenAt(fileAt), true},
        {"fields past the header's end", Join({Marker5, Main5, Header5({2, 2}), End5}), BrokenAt(fileAt), true},
        {"extra area larger than the header", Join({Marker5, Main5, Header5(Body5(2, 1, {40}, 3)), End5}),
         BrokenAt(fileAt), true},
        {"type zero", Join({Marker5, Main5, Header5(Body5(0, 0, {}, 2)), End5}), BrokenAt(fileAt), true},
        {"second main header", Join({Marker5, Main5, Main5, End5}), BrokenAt(fileAt), true},
        {"no end header, zeros after", Join({Marker5, Main5, file, ByteVector(64)}), BrokenAt(lastAt), true},
        {"headers encrypted", Join({Marker5, Header5(Body5(4, 0, {}, 20)), Main5, End5}),
         BrokenAt(Marker5.size() + 4 + 1 + 22), true},
        {"marker's last byte wrong", WithBytes(whole, 7, {1}), BrokenAt(7), false},
    });
}

}  // namespace
}  // namespace reclaima::test
