// What validated carving knows of each type: the first bytes of a candidate, and the
// parser that follows its structure to its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "FormatParser.h"

namespace reclaima {

using namespace std::string_view_literals;

struct FormatHeader {
    std::int32_t Type;        // catalogue number
    std::string_view Header;  // the bytes every candidate of this variant begins with
};

// Kept short: a header here is only a candidate until its parser confirms it.
inline constexpr FormatHeader FormatHeaders[] = {
    {0, "\xFF\xD8\xFF"sv},                      // JPEG: start of image, then a marker
    {1, "\x89PNG\r\n\x1A\n"sv},                 // PNG signature
    {2, "GIF87a"sv},
    {2, "GIF89a"sv},
    {3, "{\\rtf"sv},
    {4, "Rar!\x1A\x07"sv},                      // RAR 1.5 to 4 (then 00) and RAR 5 (then 01 00)
    {5, "PK\x03\x04"sv},                        // ZIP local file header, any version and flags
    {6, "7z\xBC\xAF\x27\x1C"sv},
    {7, ".RMF"sv},
    {8, "FLV\x01"sv},                           // any type flags
};

// The length of the longest of them.
inline constexpr std::int32_t MaxHeaderBytes = [] {
    std::size_t most = 0;
    for (const FormatHeader& row : FormatHeaders) most = std::max(most, row.Header.size());
    return static_cast<std::int32_t>(most);
}();

// The parser for catalogue type `type`, at the first byte of a candidate.
std::unique_ptr<CFormatParser> MakeParser(std::int32_t type);
// The parser that proves a join of two fragments of a type-`type` file, one whose end no
// wrong continuation reaches; null for the types without one, which are joined only around an
// ext2 or ext3 indirect block, by their own parser and the length the block gives.
std::unique_ptr<CFormatParser> MakeProver(std::int32_t type);
// Whether a type-`type` file read straight on into another file's bytes may still end by its
// own parser's rules, so that only its prover tells: JPEG, whose coded data has no structure
// that walking its markers sees.
bool ParserMissesSeams(std::int32_t type);

}  // namespace reclaima
