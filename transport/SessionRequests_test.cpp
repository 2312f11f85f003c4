/*
 * Checks each session request byte for byte against an expected packet built here by hand: a
 * 20-byte header, little-endian integers and ASCII texts placed at absolute offsets. The helpers
 * write their bytes independently of the builders' own Put32, Put16 and Begin, so a wrong offset
 * or byte order in either place shows as a mismatch. Separate cases cover the subscription bits,
 * text fitting and wiping.
 */
#include "transport/SessionRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes only the first size() bytes, so the comparison also checks the packet length the builder
// set, not just its contents.
Bytes Of(const SessionRequest& r) {
    return Bytes(r.data(), r.data() + r.size());
}

// The header every station packet carries: channel 0, sequence 0, the type,
// flags 0x80, the three lengths, checksum 0.
Bytes Header(uint8_t type, uint16_t payload) {
    // Bytes 0..7 and 16..19 stay zero; each of the three lengths is the payload as a little-endian
    // uint16. For example, payload 49 puts 0x31, 0x00 at 10, 12 and 14.
    Bytes h(20, 0);
    h[8] = type;
    h[9] = 0x80;
    for (size_t at : {size_t(10), size_t(12), size_t(14)}) {
        h[at] = uint8_t(payload);
        h[at + 1] = uint8_t(payload >> 8);
    }
    return h;
}

// Least significant byte first, matching the byte order the header lengths use.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Writes no terminator: the expected packet is already zero, which gives the padding.
void PutAscii(Bytes& b, size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) b[at + i] = uint8_t(s[i]);
}

// 69 bytes is the 20-byte header plus a 49-byte payload. The texts at 29 and 49 are payload
// offsets 9 and 29 shifted by the header.
TEST(SessionRequestsTest, LogonRequestIs69BytesLaidOutFieldByField) {
    SessionRequest r;
    session::BuildLogonRequest(r, 20170213, "ST0042", "secret");
    Bytes want = Header(1, 49);
    want.resize(69, 0);
    PutLe32(want, 20, 20170213);  // version date; then an int32 0 and a zero byte
    PutAscii(want, 29, "ST0042");
    PutAscii(want, 49, "secret");
    EXPECT_EQ(want, Of(r));
}

// 156 bytes minus the 20-byte header gives the 136 in the header's lengths. The count sits at
// payload offset 4 (absolute 24), and the ID at payload offset 8 (absolute 28).
TEST(SessionRequestsTest, TableSubscriptionIs156BytesWithBitsCountAndAuthId) {
    SessionRequest r;
    session::BuildTableSubscription(r, 0x7, 1234, "TEST0000000001");
    Bytes want = Header(61, 136);
    want.resize(156, 0);
    PutLe32(want, 20, 0x7);
    PutLe32(want, 24, 1234);
    PutAscii(want, 28, "TEST0000000001");
    EXPECT_EQ(want, Of(r));
}

TEST(SessionRequestsTest, VersionReportAndPasswordChange) {
    SessionRequest v;
    session::BuildVersionReport(v, 20170213);
    Bytes want = Header(51, 4);
    want.resize(24, 0);
    PutLe32(want, 20, 20170213);
    EXPECT_EQ(want, Of(v));

    // The new password starts one field width, 20 bytes, after the old one, at absolute offset 40.
    SessionRequest p;
    session::BuildPasswordChange(p, "old1", "new22");
    want = Header(7, 40);
    want.resize(60, 0);
    PutAscii(want, 20, "old1");
    PutAscii(want, 40, "new22");
    EXPECT_EQ(want, Of(p));
}

TEST(SessionRequestsTest, SubscriptionBitsFollowTheSwitches) {
    struct Case {
        int32_t cj, sb, zs, mcast;
        uint32_t bits;
    } cases[] = {
        {0, 0, 1, 0, 0x4},  // multicast, market-making declarations only
        {1, 0, 0, 0, 0x1}, {0, 1, 0, 0, 0x2}, {1, 1, 1, 1, 0xF},
        {0, 0, 0, 1, 0x8}, {2, 2, 2, 2, 0x7},  // any value but 0 wants the table; 0x8 only for 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, session::SubscriptionBits(c.cj, c.sb, c.zs, c.mcast))
            << c.cj << c.sb << c.zs << c.mcast;
}

TEST(SessionRequestsTest, TextsAreGbkZeroPaddedAndCutAtACharacterBoundary) {
    uint8_t field[20];
    // Exactly as long as the field: no terminator.
    session::PutText(field, 20, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRST"), std::string(field, field + 20));
    // Longer: cut to the field.
    session::PutText(field, 20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRST"), std::string(field, field + 20));
    // GBK: "站" is two bytes (D5 BE); 19 ASCII bytes leave no room for it.
    session::PutText(field, 20, "ABCDEFGHIJKLMNOPQRS站");
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRS") + '\0', std::string(field, field + 20));
    // A width of 4 holds both double-byte characters exactly, so nothing is cut and no zero byte
    // follows.
    session::PutText(field, 4, "小站");
    EXPECT_EQ(Bytes({0xD0, 0xA1, 0xD5, 0xBE}), Bytes(field, field + 4));
}

TEST(SessionRequestsTest, WipeClearsEveryByte) {
    SessionRequest r;
    session::BuildLogonRequest(r, 20170213, "ST", "password");
    r.wipe();
    EXPECT_EQ(0u, r.size());
    // Checks the whole capacity, not just size() bytes, because wipe clears the entire buffer.
    for (size_t i = 0; i < SessionRequest::kCapacity; ++i) ASSERT_EQ(0, r.data()[i]) << i;
}

}  // namespace
