// One fuzz input read as a candidate file for one format parser, fed in pieces, with the
// contract's promises checked as it goes.
//
// Input (missing bytes read as 0):
//   0  parser: b % 18, the catalogue number, or 9 + that number for its type's prover (the
//      JPEG parser that decodes its scans, the ZIP parser that inflates its members, ...)
//   1  piece size: 1 + b, so fields straddle pieces at every offset
//   2  the piece before which a clone is taken, fed the same bytes from there on
//   then the candidate's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reclaima::fuzz {

// What broke a promise of the parser contract, one finding per line; empty when nothing
// (also when the type has no parser yet).
std::string CheckParser(const std::uint8_t* data, std::size_t size);

}  // namespace reclaima::fuzz
