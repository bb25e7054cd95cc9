// CRC-32 as PNG, ZIP, 7z and RAR use it (polynomial 0xEDB88320, reflected).
#pragma once

#include <cstddef>
#include <cstdint>

namespace reclaima {

// How the CRC is taken: eight byte tables on any processor, or carry-less multiplication
// (PCLMULQDQ) sixty-four bytes a step where the processor has it.
enum class CrcMethod { Tables, Carryless };

// The fastest method this processor runs.
CrcMethod BestCrcMethod();

// Carries a CRC over one more stretch of bytes: start from 0 and feed the stretches in order.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The same by `method`, which this processor must run; for the tests that compare the two.
std::uint32_t Crc32(CrcMethod method, std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace reclaima
