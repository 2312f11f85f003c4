/*
 * Computes CRC-32 and Adler-32 of a whole buffer through libdeflate, starting from zlib's initial
 * values.
 */
#include "packet/Checksum.h"

#include <libdeflate.h>

namespace {

// zlib's initial values: crc32(0, Z_NULL, 0) and adler32(0, Z_NULL, 0).
constexpr uint32_t kCrc32Initial = 0;
constexpr uint32_t kAdler32Initial = 1;

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
    // Empty input returns the initial value without reading data, so a null pointer may be passed.
    if (length == 0) return kCrc32Initial;
    return libdeflate_crc32(kCrc32Initial, data, length);
}

uint32_t Adler32(const uint8_t* data, size_t length) {
    if (length == 0) return kAdler32Initial;
    return libdeflate_adler32(kAdler32Initial, data, length);
}
