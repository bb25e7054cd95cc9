// Where a ZIP entry's data ends when its local header does not say (flag 8, sizes written
// after the data): without inflating, the end is the data descriptor whose compressed size
// equals the bytes since the data began, right before the next entry's or the central
// directory's signature. A false match needs a 32-bit size field equal to its own offset next
// to a signature, so nothing inside the data, a stored ZIP or JPEG among it, passes for its
// end. A stored entry's data must match the descriptor's CRC too, or the entry is broken.
#pragma once

#include <array>

#include "ParserInput.h"

namespace reclaima {

class CZipDescriptorSearch {
public:
    enum class EResult { More, Found, Broken };

    // The longest descriptor and the signature after it.
    static constexpr std::uint64_t Lag = 28;

    struct Descriptor {
        std::uint64_t DataSize = 0;        // the entry's compressed size: where the descriptor begins
        std::uint32_t Crc = 0;
        std::uint64_t SignatureAt = 0;     // data offset of the signature after the descriptor
        std::uint32_t Signature = 0;
    };

    // Starts at data offset `from`, after the part of the data already passed over. With
    // `exact`, the descriptor must begin there; `zip64` asks for 8-byte sizes; with
    // `checkCrc`, `crc` is the CRC of the data up to `from`, and the stored data must match.
    void Start(std::uint64_t from, bool exact, bool zip64, bool checkCrc, std::uint32_t crc);

    // Reads `in` up to the end of the signature after the descriptor.
    EResult Feed(CInput& in);
    const Descriptor& Result() const { return Found; }
    // After Broken: the data offset of the first byte that does not fit.
    std::uint64_t FailureAt() const { return Failure; }

private:
    // The last bytes before the present piece, enough to hold a descriptor and a signature.
    static constexpr std::size_t RecentSize = 32;

    EResult Search(CInput& in);
    std::uint8_t ByteAt(std::uint64_t position) const;
    std::uint64_t FieldAt(std::uint64_t position, std::size_t count) const;
    bool SignatureAt(std::uint64_t position) const;
    enum class EMatch { None, Found, WrongCrc };
    EMatch Match(std::uint64_t signatureAt);
    std::uint32_t CrcUpTo(std::uint64_t position) const;
    void Remember();

    std::uint64_t From = 0;
    bool Exact = false;
    bool Zip64 = false;
    bool CheckCrc = false;
    std::uint64_t Position = 0;       // data offset of the present piece's first byte
    const std::uint8_t* Piece = nullptr;  // while Feed reads it
    std::size_t PieceSize = 0;
    std::array<std::uint8_t, RecentSize> Recent{};
    std::uint64_t CrcPosition = 0;    // the data CRC covers bytes up to here
    std::uint32_t LaggingCrc = 0;
    Descriptor Found;
    std::uint64_t Failure = 0;
};

}  // namespace reclaima
