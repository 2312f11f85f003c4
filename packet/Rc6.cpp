/*
 * Implements the RC6 block cipher with two interchangeable engines that compute the same cipher.
 * The portable engine runs scalar arithmetic two blocks at a time. The AVX2 engine transposes
 * sixteen blocks into lanes so that each instruction works on eight blocks. setKey expands the key
 * into s_ once; encryptBlocks and decryptBlocks only read s_, choose an engine through Resolve and
 * hand it the schedule. Blocks are independent of one another, so the order in which an engine
 * visits them does not change the output.
 */
#include "packet/Rc6.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/ByteCodec.h"

namespace {

using velk::bytes::LoadLe;
using velk::bytes::StoreLe;

// The two fixed constants the RC6 key schedule starts from, before any key bytes are mixed in.
constexpr uint32_t kP32 = 0xB7E15163;
constexpr uint32_t kQ32 = 0x9E3779B9;
// 16 key bytes give 4 key words.
constexpr int kKeyWords = int(Rc6::kKeySize / 4);

// x(2x+1) wraps modulo 2^32 and is then rotated left by 5; for example, x = 1 gives 3, which
// rotates to 96.
inline uint32_t Mix(uint32_t x) {
    return std::rotl(x * (2 * x + 1), 5);
}

// ---- portable engine: one block after another, words as the cipher defines
// them. Two blocks per step give the processor independent work while the
// multiplications of the other block are in flight.

struct Block {
    uint32_t a, b, c, d;
};

inline Block LoadBlock(const uint8_t* p) {
    return {LoadLe<uint32_t>(p), LoadLe<uint32_t>(p + 4), LoadLe<uint32_t>(p + 8),
            LoadLe<uint32_t>(p + 12)};
}

inline void StoreBlock(uint8_t* p, const Block& x) {
    StoreLe<uint32_t>(p, x.a);
    StoreLe<uint32_t>(p + 4, x.b);
    StoreLe<uint32_t>(p + 8, x.c);
    StoreLe<uint32_t>(p + 12, x.d);
}

inline void EncryptBlock(const uint32_t* s, Block& x) {
    // Pre-whitening adds s[0] to word B and s[1] to word D.
    uint32_t a = x.a, b = x.b + s[0], c = x.c, d = x.d + s[1];
    for (int i = 1; i <= Rc6::kRounds; ++i) {
        const uint32_t t = Mix(b);
        const uint32_t u = Mix(d);
        // Only the low five bits of u and t set the rotation counts, as the cipher defines them.
        a = std::rotl(a ^ t, int(u & 31)) + s[2 * i];
        c = std::rotl(c ^ u, int(t & 31)) + s[2 * i + 1];
        // Each round ends by rotating the words, (a,b,c,d) := (b,c,d,a); the decryption loop
        // undoes this first.
        const uint32_t first = a;
        a = b;
        b = c;
        c = d;
        d = first;
    }
    // Post-whitening uses the last two schedule words, s[42] and s[43] for 20 rounds.
    x = {a + s[2 * Rc6::kRounds + 2], b, c + s[2 * Rc6::kRounds + 3], d};
}

inline void DecryptBlock(const uint32_t* s, Block& x) {
    // Steps run in reverse: post-whitening is removed first, the rounds go from 20 down to 1, and
    // pre-whitening is removed last.
    uint32_t a = x.a - s[2 * Rc6::kRounds + 2], b = x.b, c = x.c - s[2 * Rc6::kRounds + 3], d = x.d;
    for (int i = Rc6::kRounds; i >= 1; --i) {
        const uint32_t last = d;
        d = c;
        c = b;
        b = a;
        a = last;
        const uint32_t u = Mix(d);
        const uint32_t t = Mix(b);
        // t and u come from b and d, which the round left unchanged, so recovering c before a
        // gives the same result.
        c = std::rotr(c - s[2 * i + 1], int(t & 31)) ^ u;
        a = std::rotr(a - s[2 * i], int(u & 31)) ^ t;
    }
    x = {a, b - s[0], c, d - s[1]};
}

template <bool kEncrypt>
void PortableBlocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks) {
    size_t i = 0;
    // Pairs first. With blocks = 5, the loop handles blocks 0–1 and 2–3 and the tail handles block
    // 4. Both blocks load before either is stored, so in and out may be one buffer.
    for (; i + 2 <= blocks; i += 2) {
        Block x = LoadBlock(in + i * 16);
        Block y = LoadBlock(in + i * 16 + 16);
        if constexpr (kEncrypt) {
            EncryptBlock(s, x);
            EncryptBlock(s, y);
        } else {
            DecryptBlock(s, x);
            DecryptBlock(s, y);
        }
        StoreBlock(out + i * 16, x);
        StoreBlock(out + i * 16 + 16, y);
    }
    if (i < blocks) {
        Block x = LoadBlock(in + i * 16);
        if constexpr (kEncrypt) {
            EncryptBlock(s, x);
        } else {
            DecryptBlock(s, x);
        }
        StoreBlock(out + i * 16, x);
    }
}

// ---- AVX2 engine: eight blocks in four registers, one word of each block
// per 32-bit lane (register A holds word A of the eight blocks, and so on).
// x86 is little-endian, so the words load as the cipher defines them.

#define TAVREL_AVX2 __attribute__((target("avx2")))

struct Lanes {
    __m256i a, b, c, d;
};

// Register r0 holds blocks 0 and 1, r1 holds 2 and 3, and so on. After the unpacks, each register
// lists its word for blocks 0, 2, 4, 6, 1, 3, 5, 7 in that order. StoreLanes reverses the same
// shuffle, so the order never shows.
TAVREL_AVX2 inline Lanes LoadLanes(const uint8_t* p) {
    // Two blocks per register, then a 4x4 word transpose inside each half.
    const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
    const __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
    return {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
            _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
}

// The same unpack steps applied to the four word registers put each block's words back together at
// its original offset.
TAVREL_AVX2 inline void StoreLanes(uint8_t* p, const Lanes& x) {
    const __m256i t0 = _mm256_unpacklo_epi32(x.a, x.b);
    const __m256i t1 = _mm256_unpackhi_epi32(x.a, x.b);
    const __m256i t2 = _mm256_unpacklo_epi32(x.c, x.d);
    const __m256i t3 = _mm256_unpackhi_epi32(x.c, x.d);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_unpacklo_epi64(t0, t2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_unpackhi_epi64(t0, t2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), _mm256_unpacklo_epi64(t1, t3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 96), _mm256_unpackhi_epi64(t1, t3));
}

TAVREL_AVX2 inline __m256i MixLanes(__m256i x) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i f = _mm256_mullo_epi32(x, _mm256_add_epi32(_mm256_add_epi32(x, x), one));
    // A fixed rotation by 5: a left shift by 5 OR'ed with a right shift by 27.
    return _mm256_or_si256(_mm256_slli_epi32(f, 5), _mm256_srli_epi32(f, 27));
}

// Rotations by the low five bits of n, lane by lane; a shift by 32 gives 0,
// so a rotation by 0 comes out right.
TAVREL_AVX2 inline __m256i RotlLanes(__m256i x, __m256i n) {
    n = _mm256_and_si256(n, _mm256_set1_epi32(31));
    return _mm256_or_si256(_mm256_sllv_epi32(x, n),
                           _mm256_srlv_epi32(x, _mm256_sub_epi32(_mm256_set1_epi32(32), n)));
}

TAVREL_AVX2 inline __m256i RotrLanes(__m256i x, __m256i n) {
    n = _mm256_and_si256(n, _mm256_set1_epi32(31));
    return _mm256_or_si256(_mm256_srlv_epi32(x, n),
                           _mm256_sllv_epi32(x, _mm256_sub_epi32(_mm256_set1_epi32(32), n)));
}

TAVREL_AVX2 inline __m256i Key(const uint32_t* s, int i) {
    // Broadcasts one schedule word to all eight lanes; the conversion to int keeps the bits.
    return _mm256_set1_epi32(int(s[i]));
}

TAVREL_AVX2 inline void EncryptRound(const uint32_t* s, int i, Lanes& x) {
    const __m256i t = MixLanes(x.b);
    const __m256i u = MixLanes(x.d);
    const __m256i a = _mm256_add_epi32(RotlLanes(_mm256_xor_si256(x.a, t), u), Key(s, 2 * i));
    const __m256i c = _mm256_add_epi32(RotlLanes(_mm256_xor_si256(x.c, u), t), Key(s, 2 * i + 1));
    // The portable loop's word rotation, written as a permutation of the registers: the new c
    // becomes b, and the new a becomes d.
    x = {x.b, c, x.d, a};
}

TAVREL_AVX2 inline void DecryptRound(const uint32_t* s, int i, Lanes& x) {
    // Undo the word rotation of the round first: (a, b, c, d) := (d, a, b, c).
    const Lanes r = {x.d, x.a, x.b, x.c};
    const __m256i u = MixLanes(r.d);
    const __m256i t = MixLanes(r.b);
    const __m256i c = _mm256_xor_si256(RotrLanes(_mm256_sub_epi32(r.c, Key(s, 2 * i + 1)), t), u);
    const __m256i a = _mm256_xor_si256(RotrLanes(_mm256_sub_epi32(r.a, Key(s, 2 * i)), u), t);
    x = {a, r.b, c, r.d};
}

TAVREL_AVX2 inline void EncryptLanes(const uint32_t* s, Lanes& x, Lanes& y) {
    x.b = _mm256_add_epi32(x.b, Key(s, 0));
    x.d = _mm256_add_epi32(x.d, Key(s, 1));
    y.b = _mm256_add_epi32(y.b, Key(s, 0));
    y.d = _mm256_add_epi32(y.d, Key(s, 1));
    for (int i = 1; i <= Rc6::kRounds; ++i) {
        EncryptRound(s, i, x);
        EncryptRound(s, i, y);
    }
    x.a = _mm256_add_epi32(x.a, Key(s, 2 * Rc6::kRounds + 2));
    x.c = _mm256_add_epi32(x.c, Key(s, 2 * Rc6::kRounds + 3));
    y.a = _mm256_add_epi32(y.a, Key(s, 2 * Rc6::kRounds + 2));
    y.c = _mm256_add_epi32(y.c, Key(s, 2 * Rc6::kRounds + 3));
}

TAVREL_AVX2 inline void DecryptLanes(const uint32_t* s, Lanes& x, Lanes& y) {
    x.a = _mm256_sub_epi32(x.a, Key(s, 2 * Rc6::kRounds + 2));
    x.c = _mm256_sub_epi32(x.c, Key(s, 2 * Rc6::kRounds + 3));
    y.a = _mm256_sub_epi32(y.a, Key(s, 2 * Rc6::kRounds + 2));
    y.c = _mm256_sub_epi32(y.c, Key(s, 2 * Rc6::kRounds + 3));
    for (int i = Rc6::kRounds; i >= 1; --i) {
        DecryptRound(s, i, x);
        DecryptRound(s, i, y);
    }
    x.b = _mm256_sub_epi32(x.b, Key(s, 0));
    x.d = _mm256_sub_epi32(x.d, Key(s, 1));
    y.b = _mm256_sub_epi32(y.b, Key(s, 0));
    y.d = _mm256_sub_epi32(y.d, Key(s, 1));
}

// Sixteen blocks per step: two independent groups of eight keep the
// multipliers busy while the other group waits for its results.
template <bool kEncrypt>
TAVREL_AVX2 void Avx2Blocks(const uint32_t* s, const uint8_t* in, uint8_t* out, size_t blocks) {
    constexpr size_t kGroup = 8 * Rc6::kBlockSize;
    size_t i = 0;
    // Full steps of 16 blocks (256 bytes). For blocks = 20, one step runs and 4 blocks remain.
    for (; i + 16 <= blocks; i += 16) {
        Lanes x = LoadLanes(in + i * 16);
        Lanes y = LoadLanes(in + i * 16 + kGroup);
        if constexpr (kEncrypt) {
            EncryptLanes(s, x, y);
        } else {
            DecryptLanes(s, x, y);
        }
        StoreLanes(out + i * 16, x);
        StoreLanes(out + i * 16 + kGroup, y);
    }
    if (i == blocks) return;
    // The last 1 to 15 blocks go through a scratch copy padded to sixteen.
    alignas(32) uint8_t tail[2 * kGroup] = {};
    const size_t bytes = (blocks - i) * Rc6::kBlockSize;
    std::memcpy(tail, in + i * 16, bytes);
    Lanes x = LoadLanes(tail);
    Lanes y = LoadLanes(tail + kGroup);
    if constexpr (kEncrypt) {
        EncryptLanes(s, x, y);
    } else {
        DecryptLanes(s, x, y);
    }
    StoreLanes(tail, x);
    StoreLanes(tail + kGroup, y);
    std::memcpy(out + i * 16, tail, bytes);
}

bool CpuHasAvx2() {
    // A static local: detection runs on the first call only, and C++ initialises it once even when
    // several threads call at the same time.
    static const bool has = [] {
        // __builtin_cpu_init fills in the processor data that __builtin_cpu_supports then reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

Rc6::Engine Resolve(Rc6::Engine engine) {
    // An explicit Portable request is kept. Auto and Avx2 both become Avx2 when the processor has
    // it, and Portable otherwise.
    if (engine == Rc6::Engine::Portable) return engine;
    return CpuHasAvx2() ? Rc6::Engine::Avx2 : Rc6::Engine::Portable;
}

}  // namespace

Rc6::Rc6() {
    // Gives s_ a full schedule before any call to setKey.
    const uint8_t zero[kKeySize] = {};
    setKey(zero);
}

Rc6::Rc6(const uint8_t key[kKeySize]) {
    setKey(key);
}

void Rc6::setKey(const uint8_t key[kKeySize]) {
    // l holds the key as four little-endian words; the mixing loop overwrites them.
    uint32_t l[kKeyWords];
    for (int k = 0; k < kKeyWords; ++k) l[k] = LoadLe<uint32_t>(key + 4 * k);
    s_[0] = kP32;
    // s_ starts as an arithmetic sequence kP32, kP32 + kQ32, and so on, wrapping modulo 2^32.
    for (int k = 1; k < kScheduleWords; ++k) s_[k] = s_[k - 1] + kQ32;
    uint32_t a = 0, b = 0;
    int i = 0, j = 0;
    // 3 × max(4, 44) = 132 steps: i passes over the 44 schedule words three times and j over the 4
    // key words 33 times. a and b carry each step's result into the next.
    for (int step = 0; step < 3 * std::max(kKeyWords, kScheduleWords); ++step) {
        a = s_[i] = std::rotl(s_[i] + a + b, 3);
        b = l[j] = std::rotl(l[j] + a + b, int((a + b) & 31));
        i = (i + 1) % kScheduleWords;
        j = (j + 1) % kKeyWords;
    }
}

void Rc6::KeyFromText(std::string_view text, uint8_t key[kKeySize]) {
    // Text shorter than 16 bytes leaves the rest zero: "abc" gives 3 bytes followed by 13 zeros.
    // Bytes past the 16th are ignored.
    std::memset(key, 0, kKeySize);
    std::memcpy(key, text.data(), std::min(text.size(), kKeySize));
}

void Rc6::encryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks, Engine engine) const {
    // With no blocks, the method returns before the CPU check and without touching in or out.
    if (blocks == 0) return;
    if (Resolve(engine) == Engine::Avx2) {
        Avx2Blocks<true>(s_, in, out, blocks);
    } else {
        PortableBlocks<true>(s_, in, out, blocks);
    }
}

void Rc6::decryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks, Engine engine) const {
    if (blocks == 0) return;
    if (Resolve(engine) == Engine::Avx2) {
        Avx2Blocks<false>(s_, in, out, blocks);
    } else {
        PortableBlocks<false>(s_, in, out, blocks);
    }
}

// Auto and Portable can always run; Avx2 only on a processor that reports it.
bool Rc6::Available(Engine engine) {
    return engine != Engine::Avx2 || CpuHasAvx2();
}

Rc6::Engine Rc6::Best() {
    // Resolve turns Auto into Avx2 or Portable, so this method never returns Auto.
    return Resolve(Engine::Auto);
}
