#include "packet/Rc6Avx512.h"

// g++ 12's AVX-512 intrinsics start some results from an undefined register
// and warn that it may be used uninitialized (a known false alarm).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "packet/Rc6.h"

namespace {

#define TAVREL_AVX512 __attribute__((target("avx512f")))

// Groups of sixteen blocks ciphered side by side: the multiplications of one
// group run while another waits for its results.
constexpr int kGroups = 4;
constexpr size_t kGroupBlocks = 16;
constexpr size_t kGroupBytes = kGroupBlocks * Rc6::kBlockSize;
constexpr size_t kWordsPerRegister = 16;

struct Lanes {
    __m512i a, b, c, d;
};

// Four blocks per register, then a 4x4 word transpose inside each 128-bit
// quarter: register A holds word A of the sixteen blocks, and so on. x86 is
// little-endian, so the words load as the cipher defines them.
TAVREL_AVX512 inline Lanes Transpose(__m512i r0, __m512i r1, __m512i r2, __m512i r3) {
    const __m512i t0 = _mm512_unpacklo_epi32(r0, r1);
    const __m512i t1 = _mm512_unpackhi_epi32(r0, r1);
    const __m512i t2 = _mm512_unpacklo_epi32(r2, r3);
    const __m512i t3 = _mm512_unpackhi_epi32(r2, r3);
    return {_mm512_unpacklo_epi64(t0, t2), _mm512_unpackhi_epi64(t0, t2),
            _mm512_unpacklo_epi64(t1, t3), _mm512_unpackhi_epi64(t1, t3)};
}

TAVREL_AVX512 inline Lanes LoadLanes(const uint8_t* p) {
    return Transpose(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 128),
                     _mm512_loadu_si512(p + 192));
}

TAVREL_AVX512 inline void StoreLanes(uint8_t* p, const Lanes& x) {
    // The transpose is its own inverse.
    const Lanes r = Transpose(x.a, x.b, x.c, x.d);
    _mm512_storeu_si512(p, r.a);
    _mm512_storeu_si512(p + 64, r.b);
    _mm512_storeu_si512(p + 128, r.c);
    _mm512_storeu_si512(p + 192, r.d);
}

// The lanes of the words from word `first` of p on, of which `words` exist
// from p on; the rest are masked off (never read or written, so a tail at
// the end of a buffer is safe) and read as zero.
TAVREL_AVX512 inline __mmask16 MaskFor(size_t words, size_t first) {
    if (first >= words) return 0;
    const size_t n = words - first;
    return n >= kWordsPerRegister ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
}

TAVREL_AVX512 inline __m512i LoadPart(const uint8_t* p, size_t words, size_t first) {
    const __mmask16 mask = MaskFor(words, first);
    return mask == 0 ? _mm512_setzero_si512() : _mm512_maskz_loadu_epi32(mask, p + 4 * first);
}

TAVREL_AVX512 inline void StorePart(uint8_t* p, size_t words, size_t first, __m512i v) {
    const __mmask16 mask = MaskFor(words, first);
    if (mask != 0) _mm512_mask_storeu_epi32(p + 4 * first, mask, v);
}

TAVREL_AVX512 inline Lanes LoadLanesPart(const uint8_t* p, size_t words, size_t first) {
    return Transpose(LoadPart(p, words, first), LoadPart(p, words, first + 16),
                     LoadPart(p, words, first + 32), LoadPart(p, words, first + 48));
}

TAVREL_AVX512 inline void StoreLanesPart(uint8_t* p, size_t words, size_t first, const Lanes& x) {
    const Lanes r = Transpose(x.a, x.b, x.c, x.d);
    StorePart(p, words, first, r.a);
    StorePart(p, words, first + 16, r.b);
    StorePart(p, words, first + 32, r.c);
    StorePart(p, words, first + 48, r.d);
}

TAVREL_AVX512 inline __m512i Key(const uint32_t* s, int i) {
    return _mm512_set1_epi32(int(s[i]));
}

// x * (2x + 1), rotated left by 5.
TAVREL_AVX512 inline __m512i Mix(__m512i x) {
    const __m512i f =
        _mm512_mullo_epi32(x, _mm512_add_epi32(_mm512_add_epi32(x, x), _mm512_set1_epi32(1)));
    return _mm512_rol_epi32(f, 5);
}

// The rotations take the low five bits of each lane's count, as the cipher does.
TAVREL_AVX512 inline void EncryptRound(__m512i ka, __m512i kc, Lanes& x) {
    const __m512i t = Mix(x.b);
    const __m512i u = Mix(x.d);
    const __m512i a = _mm512_add_epi32(_mm512_rolv_epi32(_mm512_xor_si512(x.a, t), u), ka);
    const __m512i c = _mm512_add_epi32(_mm512_rolv_epi32(_mm512_xor_si512(x.c, u), t), kc);
    x = {x.b, c, x.d, a};
}

TAVREL_AVX512 inline void DecryptRound(__m512i ka, __m512i kc, Lanes& x) {
    // Undo the word rotation of the round first: (a, b, c, d) := (d, a, b, c).
    const Lanes r = {x.d, x.a, x.b, x.c};
    const __m512i u = Mix(r.d);
    const __m512i t = Mix(r.b);
    const __m512i c = _mm512_xor_si512(_mm512_rorv_epi32(_mm512_sub_epi32(r.c, kc), t), u);
    const __m512i a = _mm512_xor_si512(_mm512_rorv_epi32(_mm512_sub_epi32(r.a, ka), u), t);
    x = {a, r.b, c, r.d};
}

TAVREL_AVX512 inline void EncryptGroups(const uint32_t* s, Lanes (&x)[kGroups]) {
    constexpr int kLast = 2 * Rc6::kRounds + 2;
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        x[g].b = _mm512_add_epi32(x[g].b, Key(s, 0));
        x[g].d = _mm512_add_epi32(x[g].d, Key(s, 1));
    }
    for (int i = 1; i <= Rc6::kRounds; ++i) {
        const __m512i ka = Key(s, 2 * i);
        const __m512i kc = Key(s, 2 * i + 1);
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) EncryptRound(ka, kc, x[g]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        x[g].a = _mm512_add_epi32(x[g].a, Key(s, kLast));
        x[g].c = _mm512_add_epi32(x[g].c, Key(s, kLast + 1));
    }
}

TAVREL_AVX512 inline void DecryptGroups(const uint32_t* s, Lanes (&x)[kGroups]) {
    constexpr int kLast = 2 * Rc6::kRounds + 2;
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        x[g].a = _mm512_sub_epi32(x[g].a, Key(s, kLast));
        x[g].c = _mm512_sub_epi32(x[g].c, Key(s, kLast + 1));
    }
    for (int i = Rc6::kRounds; i >= 1; --i) {
        const __m512i ka = Key(s, 2 * i);
        const __m512i kc = Key(s, 2 * i + 1);
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) DecryptRound(ka, kc, x[g]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        x[g].b = _mm512_sub_epi32(x[g].b, Key(s, 0));
        x[g].d = _mm512_sub_epi32(x[g].d, Key(s, 1));
    }
}

template <bool kEncrypt>
TAVREL_AVX512 inline void Cipher(const uint32_t* s, Lanes (&x)[kGroups]) {
    if constexpr (kEncrypt) {
        EncryptGroups(s, x);
    } else {
        DecryptGroups(s, x);
    }
}

template <bool kEncrypt>
TAVREL_AVX512 void Blocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks) {
    constexpr size_t kStep = kGroups * kGroupBlocks;
    size_t i = 0;
    for (; i + kStep <= blocks; i += kStep) {
        Lanes x[kGroups];
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) x[g] = LoadLanes(in + i * 16 + g * kGroupBytes);
        Cipher<kEncrypt>(s, x);
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) StoreLanes(out + i * 16 + g * kGroupBytes, x[g]);
    }
    if (i == blocks) return;
    // The last 1 to kStep - 1 blocks in one more step, the lanes past the
    // end masked off.
    const size_t words = (blocks - i) * 4;
    const uint8_t* tailIn = in + i * 16;
    uint8_t* tailOut = out + i * 16;
    Lanes x[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) x[g] = LoadLanesPart(tailIn, words, size_t(g) * 64);
    Cipher<kEncrypt>(s, x);
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) StoreLanesPart(tailOut, words, size_t(g) * 64, x[g]);
}

}  // namespace

namespace rc6_avx512 {

void EncryptBlocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks) {
    Blocks<true>(s, in, out, blocks);
}

void DecryptBlocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks) {
    Blocks<false>(s, in, out, blocks);
}

}  // namespace rc6_avx512
