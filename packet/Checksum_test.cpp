#include "packet/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t ZlibCrc32(const uint8_t* p, size_t n) {
    return uint32_t(crc32(crc32(0, Z_NULL, 0), p, uInt(n)));
}

uint32_t ZlibAdler32(const uint8_t* p, size_t n) {
    return uint32_t(adler32(adler32(0, Z_NULL, 0), p, uInt(n)));
}

// Lengths around the vector widths (16, 32, 64 bytes), Adler-32's reduction
// interval (5552 bytes), a page, the largest payload and its tail, and beyond.
constexpr size_t kLengths[] = {0,    1,    2,     3,     7,     8,     15,    16,    17,   31,
                               32,   33,   63,    64,    65,    127,   128,   129,   255,  256,
                               257,  1000, 4095,  4096,  4097,  5551,  5552,  5553,  8159, 8160,
                               8161, 8176, 11104, 11105, 24540, 65536, 65537, 100003};

// The byte patterns that matter: random, and the extremes that make the sums
// grow fastest (Adler-32's modular reductions) or stay zero.
enum class Fill { Random, AllOnes, Zeros };

std::vector<uint8_t> Bytes(Fill fill, size_t n, std::mt19937& rng) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        b = fill == Fill::Random ? uint8_t(rng()) : fill == Fill::AllOnes ? 0xFF : 0x00;
    }
    return out;
}

// The station's values must be zlib's for every length and every start
// within a vector's width (the payload follows a 20-byte header, so it is
// never aligned in a datagram buffer).
TEST(Checksum, AgreesWithZlibOnEveryLengthAndAlignment) {
    std::mt19937 rng(20);
    for (Fill fill : {Fill::Random, Fill::AllOnes, Fill::Zeros}) {
        for (size_t length : kLengths) {
            const std::vector<uint8_t> buffer = Bytes(fill, length + 64, rng);
            for (size_t start : {0, 1, 3, 7, 15, 20, 31, 33, 63}) {
                SCOPED_TRACE(testing::Message() << "fill " << int(fill) << ", length " << length
                                                << ", start " << start);
                const uint8_t* p = buffer.data() + start;
                EXPECT_EQ(Crc32(p, length), ZlibCrc32(p, length));
                EXPECT_EQ(Adler32(p, length), ZlibAdler32(p, length));
            }
        }
    }
}

// Random lengths and contents, as packets of any size may come.
TEST(Checksum, AgreesWithZlibOnRandomPayloads) {
    std::mt19937 rng(8160);
    for (int round = 0; round < 2000; ++round) {
        const size_t length = rng() % 8200;
        const size_t start = rng() % 64;
        const std::vector<uint8_t> buffer = Bytes(Fill::Random, start + length, rng);
        const uint8_t* p = buffer.data() + start;
        SCOPED_TRACE(testing::Message() << "length " << length << ", start " << start);
        ASSERT_EQ(Crc32(p, length), ZlibCrc32(p, length));
        ASSERT_EQ(Adler32(p, length), ZlibAdler32(p, length));
    }
}

// Known values, so that a library returning another convention (an inverted
// CRC, an Adler-32 started at 0) cannot pass by agreeing with itself.
TEST(Checksum, KnownValues) {
    const auto* text = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(Crc32(text, 9), 0xCBF43926u);
    EXPECT_EQ(Adler32(text, 9), 0x091E01DEu);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    const auto* wiki = reinterpret_cast<const uint8_t*>("Wikipedia");
    EXPECT_EQ(Adler32(wiki, 9), 0x11E60398u);
}

}  // namespace
