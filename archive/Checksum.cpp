/*
 * Continues a CRC-32 over a buffer with ISA-L when the build defines ZLB_HAVE_ISAL, and with
 * zlib's crc32_z otherwise.
 */
#include "Checksum.h"

#ifdef ZLB_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace zlb {

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
#ifdef ZLB_HAVE_ISAL
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
#else
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
#endif
}

} // namespace zlb
