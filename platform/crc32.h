#pragma once
// CRC-32 (the zlib polynomial, reflected): the check value of save files,
// hero files and framed serial links.
#include <cstddef>
#include <cstdint>

namespace platform {

// Continues crc over the bytes; start with 0.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace platform
