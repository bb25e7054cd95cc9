// One candidate file read as the scan streams it: a parser per format follows the file's
// own structure and says where it ends, so that nothing inside a file (a thumbnail, a
// stored photo) and nothing after it decides its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace reclaima {

enum class ParseState { More, Ends, Broken };

struct ParseStep {
    ParseState State = ParseState::More;
    // Ends: the file's length in bytes, counted from its first byte. Broken: the offset of the
    // first byte that does not fit the structure (the file's good part is the bytes before it).
    std::uint64_t At = 0;

    bool operator==(const ParseStep& other) const { return State == other.State && At == other.At; }
};

// Holds a few fixed fields, never the file: memory stays flat whatever the file's size, and
// the work is bounded by a constant per byte fed.
class CFormatParser {
public:
    virtual ~CFormatParser() = default;
    // The next `size` bytes of the file, from its first byte on. Once a step says Ends or
    // Broken, the parser is not fed again.
    virtual ParseStep Feed(const std::uint8_t* data, std::size_t size) = 0;
    // Whether the bytes fed so far prove the candidate is a file of this format and not a
    // chance match of its first bytes: a candidate that breaks before that writes nothing.
    virtual bool Confirmed() const = 0;
    // The parser in its present state, to try another continuation from here.
    virtual std::unique_ptr<CFormatParser> Clone() const = 0;
    // False once it met a variant of its format that it cannot follow (a kind of JPEG that its
    // prover does not decode): where it then broke says nothing of the file.
    virtual bool Follows() const { return true; }
    // Once broken: whether all the content it proves had been read, so that it broke on what
    // follows that (stray bytes, or a restart marker, between a JPEG's last block and its EOI).
    virtual bool ContentDone() const { return false; }
};

}  // namespace reclaima
