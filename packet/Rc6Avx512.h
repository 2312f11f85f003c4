#pragma once
// The AVX-512 engine of Rc6: sixteen blocks per register, one word of each
// block per 32-bit lane, with the processor's own variable rotation. Only
// for processors with AVX-512F (Rc6 checks before it calls these).
#include <cstddef>
#include <cstdint>

namespace rc6_avx512 {

// Whole blocks from in to out under the expanded key s; in and out may be
// the same buffer. Reads and writes exactly blocks * 16 bytes.
void EncryptBlocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks);
void DecryptBlocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks);

}  // namespace rc6_avx512
