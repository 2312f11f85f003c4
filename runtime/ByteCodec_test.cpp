/*
 * Checks LoadLe, StoreLe and SwapBytes against hand-written byte arrays, so that each expected
 * value shows the little-endian order directly.
 */
#include "runtime/ByteCodec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using velk::bytes::LoadLe;
using velk::bytes::StoreLe;

// Bytes as the wire and the DBF header carry them, least significant first,
// read from an odd address so that no load may assume alignment.
TEST(ByteCodec, ReadsLeastSignificantByteFirstAtAnyAddress) {
    alignas(8) const uint8_t raw[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    // raw + 1 is an odd address inside an 8-aligned array. The 0xEE and 0x88 edge bytes show that
    // each load reads exactly its width, since the 64-bit load ends on 0x88.
    const uint8_t* p = raw + 1;
    EXPECT_EQ(0x0201u, LoadLe<uint16_t>(p));
    EXPECT_EQ(0x04030201u, LoadLe<uint32_t>(p));
    EXPECT_EQ(0x8807060504030201ull, LoadLe<uint64_t>(p));
    EXPECT_EQ(int64_t(0x8807060504030201ull), LoadLe<int64_t>(p));
    // Reading from raw itself gives 0xEE as a signed byte: 238 - 256 = -18.
    EXPECT_EQ(int8_t(-18), LoadLe<int8_t>(raw));
}

TEST(ByteCodec, SignedValuesKeepTheirSign) {
    const uint8_t minusTwo16[] = {0xFE, 0xFF};
    const uint8_t minusOne32[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t min32[] = {0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(-2, LoadLe<int16_t>(minusTwo16));
    EXPECT_EQ(-1, LoadLe<int32_t>(minusOne32));
    // 0x80 in the top byte is the sign bit alone, which is the most negative 32-bit value.
    EXPECT_EQ(INT32_MIN, LoadLe<int32_t>(min32));
}

TEST(ByteCodec, StoresWhatLoadsRead) {
    uint8_t b[10] = {};
    StoreLe<uint16_t>(b + 1, 0xBEEF);
    EXPECT_EQ(0xEF, b[1]);
    EXPECT_EQ(0xBE, b[2]);
    StoreLe<int32_t>(b + 3, -123456789);
    EXPECT_EQ(-123456789, LoadLe<int32_t>(b + 3));
    EXPECT_EQ(0xBE, b[2]) << "a store touches its own bytes only";
    // This overwrites b[1]..b[8], including the earlier stores. b[9] staying 0 shows that exactly
    // eight bytes were written.
    StoreLe<uint64_t>(b + 1, 0x0102030405060708ull);
    EXPECT_EQ(0x08, b[1]);
    EXPECT_EQ(0x01, b[8]);
    EXPECT_EQ(0, b[9]);
}

TEST(ByteCodec, SwapsEveryWidth) {
    EXPECT_EQ(0x3412, velk::bytes::SwapBytes<uint16_t>(0x1234));
    EXPECT_EQ(0x78563412u, velk::bytes::SwapBytes<uint32_t>(0x12345678u));
    EXPECT_EQ(0x0807060504030201ull, velk::bytes::SwapBytes<uint64_t>(0x0102030405060708ull));
}

}  // namespace
