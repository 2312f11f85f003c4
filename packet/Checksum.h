#pragma once
// The two checksums a packet can carry over its payload as sent: CRC-32 and
// Adler-32, each over the whole payload from its initial value. The values
// are zlib's crc32() and adler32() for the same bytes; libdeflate computes
// them with the processor's carry-less multiply and vector units.
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, size_t length);
uint32_t Adler32(const uint8_t* data, size_t length);
