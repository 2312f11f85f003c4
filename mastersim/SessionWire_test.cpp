/*
 * Checks that requests built by the station's session code are read back field for field by the
 * simulator's own readers. It also checks that payloads shorter than each layout are refused, and
 * that the master-side payload builders produce the expected bytes. Each request's payload is read
 * from offset 20 of the built buffer, and its type byte is at offset 8.
 */
#include "mastersim/SessionWire.h"

#include <gtest/gtest.h>

#include "transport/SessionRequests.h"

namespace mastersim {
namespace {

// What the station builds, read back by the stand-in's own reading of the
// layouts: the two sides were written apart and must agree.
TEST(SessionWireTest, TheStationsRequestsReadBack) {
    SessionRequest r;
    session::BuildLogonRequest(r, 20170213, "ST0042", "secret");
    // A logon request of 69 bytes leaves a 49-byte payload after the 20 bytes skipped below; the
    // short-payload test passes 48, one byte fewer.
    ASSERT_EQ(69u, r.size());
    EXPECT_EQ(kTypeLogon, int8_t(r.data()[8]));
    auto logon = ReadLogonRequest(r.data() + 20, r.size() - 20);
    ASSERT_TRUE(logon);
    EXPECT_EQ(20170213, logon->versionDate);
    EXPECT_EQ("ST0042", logon->stationId);
    EXPECT_EQ("secret", logon->password);

    session::BuildTableSubscription(r, kSubTrades | kSubSnapshots, 4711, "TEST0000000001");
    auto sub = ReadSubscription(r.data() + 20, r.size() - 20);
    ASSERT_TRUE(sub);
    EXPECT_EQ(kSubTrades | kSubSnapshots, sub->bits);
    EXPECT_EQ(4711, sub->tradesHeld);
    EXPECT_EQ("TEST0000000001", sub->authId);

    session::BuildPasswordChange(r, "old", "twentycharacterslong");
    auto change = ReadPasswordChange(r.data() + 20, r.size() - 20);
    ASSERT_TRUE(change);
    EXPECT_EQ("old", change->oldPassword);
    EXPECT_EQ("twentycharacterslong", change->newPassword);

    session::BuildVersionReport(r, 20170213);
    // value_or(0) turns a failed read into 0, which can never equal the expected date.
    EXPECT_EQ(20170213, ReadVersionReport(r.data() + 20, r.size() - 20).value_or(0));
}

TEST(SessionWireTest, ShortPayloadsAreNotRead) {
    // One zeroed buffer is large enough for every reader, so only the lengths passed differ
    // between these calls.
    const uint8_t zeros[200] = {};
    EXPECT_FALSE(ReadLogonRequest(zeros, 48));
    EXPECT_FALSE(ReadSubscription(zeros, 135));
    EXPECT_FALSE(ReadPasswordChange(zeros, 39));
    EXPECT_FALSE(ReadVersionReport(zeros, 3));
}

TEST(SessionWireTest, MasterPayloads) {
    // The code is written as four little-endian bytes, then the text with a terminating zero byte.
    EXPECT_EQ(std::vector<uint8_t>({7, 0, 0, 0, 'o', 'k', 0}), CodeAndTextPayload(7, "ok"));
    EXPECT_EQ(std::vector<uint8_t>({'h', 'i', 0}), NoticePayload("hi"));
    const std::vector<uint8_t> ids = DisabledIdsPayload({"AAAAAAAAAAAAAAZZZ", "B"});
    // A two-byte count, then one 18-byte entry per ID, so two IDs give 38 bytes.
    ASSERT_EQ(2u + 2 * 18, ids.size());
    EXPECT_EQ(2, ids[0] | ids[1] << 8);
    EXPECT_EQ("AAAAAAAAAAAAAA", std::string(ids.begin() + 2, ids.begin() + 16));
    // The 17-character ID keeps only its first 14 bytes, and byte 14 of the entry is zero.
    EXPECT_EQ(0, ids[16]) << "an entry holds 14 bytes of its ID";
    // Offset 20 is the first byte of the second entry: 2 + 18.
    EXPECT_EQ('B', ids[20]);
}

}  // namespace
}  // namespace mastersim
