// One fuzz input read as a validated scan: a disk of fills, candidate headers and whole small
// files, with unreadable sectors and the steering of the scan. What the scan leaves is checked
// against the disk: a whole file is the disk's bytes from where its name says it begins, and
// its parser ends exactly at its last byte; a damaged file is the disk's bytes, zeros where the
// disk could not be read.
//
// Input (every byte string is a valid case; missing bytes read as 0):
//   0  flags: bit 0 the plain path, bit 1 a device sector of 4096 bytes (not with bit 0),
//      bit 2 a second scan into the same folder, bit 3 moves fail, bit 4 stop at read R (plain
//      path only: the fast path reads on another thread), bit 5 no file can be made unnamed
//   1  blank-run limit, 1 + b % 8
//   2  R = 1 + b
//   3  types looked for: bit t for type t, and type 8 with bit 0; 0 for all
//   then groups of sectors until the input ends:
//      op     bits 0-1 fill: zeros, a byte value (arg), pseudo-random bytes (arg seeds), a
//             copy of the sector before; bits 2-3 count: 1, 2, 37 or 300 sectors; bits 4-6
//             stamps that follow; bit 7 the group cannot be read
//      arg    for fills 1 and 2
//      stamp  3 bytes: what (b % stamps: a candidate header, or a whole small file), then an
//             offset from the group's first byte (little-endian, % 1024)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reclaima::fuzz {

// What the scan left that the disk does not bear out, one finding per line; empty when nothing.
std::string CheckValidatedScan(const std::uint8_t* data, std::size_t size);

}  // namespace reclaima::fuzz
