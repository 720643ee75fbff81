// CRC-32 (the reflected IEEE polynomial of zlib and the format) with the fastest code the
// build has: ISA-L's folding CRC where available (several times zlib's speed), zlib's
// crc32_z otherwise. Both give the same value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zlb {

// Continues `crc` (0 to start) over `size` bytes.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

} // namespace zlb
