#include "quotes/QuoteTables.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

// The record length a table file gets from its schema: offset of the last
// field plus its width.
int RecordLengthOf(const DbfSchema& schema) {
    return schema.back().offset + schema.back().width;
}

TEST(QuoteTables, SchemasGiveTheDocumentedRecordLengths) {
    const int lengths[kQuoteTableCount] = {356, 52, 45, 267, 54, 321};
    const size_t fieldCounts[kQuoteTableCount] = {35, 9, 7, 42, 10, 12};
    for (int id = 0; id < kQuoteTableCount; ++id) {
        const DbfSchema& schema = QuoteSchema(id);
        ASSERT_EQ(schema.size(), fieldCounts[id]) << QuoteTable(QuoteTableId(id)).fileName;
        EXPECT_EQ(RecordLengthOf(schema), lengths[id]);
        EXPECT_EQ(&schema, &QuoteSchemas()[id]);
        int32_t next = 1;
        std::set<std::string> names;
        for (const CDbfFieldDef& f : schema) {
            EXPECT_EQ(f.offset, next) << f.name;  // every field where the previous one ends
            next += f.width;
            // A DBF descriptor holds 11 characters; matching uses the first 10.
            EXPECT_LE(f.name.size(), 10u) << f.name;
            EXPECT_TRUE(names.insert(f.name.substr(0, 10)).second) << f.name;
            EXPECT_TRUE(f.type == 'C' || f.type == 'N' || f.type == 'D') << f.name;
        }
    }
}

TEST(QuoteTables, TableConstants) {
    EXPECT_STREQ(QuoteTable(kNqhq).fileName, "NQHQ.DBF");
    EXPECT_STREQ(QuoteTable(kNqfgkcjxx).fileName, "NQFGKCJXX.DBF");
    // The special record is recognised by the security code: field 1 of the
    // trade table (after the trade number), field 0 of the others.
    EXPECT_EQ(QuoteSchema(kNqfgkcjxx)[QuoteTable(kNqfgkcjxx).codeField].name, "FGKZQDM");
    EXPECT_EQ(QuoteSchema(kNqxx)[QuoteTable(kNqxx).codeField].name, "XXZQDM");
    EXPECT_EQ(QuoteSchema(kNqxyxx)[QuoteTable(kNqxyxx).statusField].name, "XYJLZT");
    EXPECT_EQ(QuoteSchema(kNqfgksbxx)[QuoteTable(kNqfgksbxx).statusField].name, "FGKJLZT");
    EXPECT_STREQ(QuoteTable(kNqzsxx).switchKey, "rcvZSXX");
    EXPECT_EQ(QuoteTable(kNqxx).switchKey, nullptr);

    // Numbers from elsewhere are checked.
    EXPECT_EQ(FindQuoteTable(-1), nullptr);
    EXPECT_EQ(FindQuoteTable(6), nullptr);
    EXPECT_EQ(FindQuoteTable(3), &QuoteTable(kNqxx));
    EXPECT_TRUE(QuoteSchema(6).empty());
    EXPECT_TRUE(QuoteSchema(-1).empty());
}

TEST(QuoteTables, PublishedOrdersAreTheDocumentedOnes) {
    // Opened at start-up: NQHQ, NQXX, NQXYXX, NQZSXX, NQFGKSBXX, NQFGKCJXX.
    const std::array<QuoteTableId, kQuoteTableCount> open = {kNqhq,   kNqxx,      kNqxyxx,
                                                             kNqzsxx, kNqfgksbxx, kNqfgkcjxx};
    EXPECT_EQ(kQuoteTableOpenOrder, open);
    // Record counts: NQHQ, NQXYXX, NQZSXX, NQXX, NQFGKCJXX, NQFGKSBXX.
    const QuoteTableId counts[] = {kNqhq, kNqxyxx, kNqzsxx, kNqxx, kNqfgkcjxx, kNqfgksbxx};
    // Data times: NQHQ, NQXX, NQXYXX, NQZSXX, NQFGKCJXX, NQFGKSBXX.
    const QuoteTableId times[] = {kNqhq, kNqxx, kNqxyxx, kNqzsxx, kNqfgkcjxx, kNqfgksbxx};
    for (int slot = 0; slot < kQuoteTableCount; ++slot) {
        EXPECT_EQ(QuoteTableAtCountSlot(slot)->id, counts[slot]) << slot;
        EXPECT_EQ(QuoteTableAtTimeSlot(slot)->id, times[slot]) << slot;
    }
    EXPECT_EQ(QuoteTableAtCountSlot(6), nullptr);
    EXPECT_EQ(QuoteTableAtTimeSlot(-1), nullptr);
}

TEST(QuoteTables, PacketTypesFeedTheirTables) {
    const std::pair<int, QuoteTableId> feeds[] = {
        {21, kNqxx}, {22, kNqhq}, {23, kNqxyxx}, {24, kNqzsxx}, {26, kNqfgksbxx}, {27, kNqfgkcjxx}};
    for (auto [type, id] : feeds) {
        ASSERT_NE(QuoteTableForPacketType(type), nullptr) << type;
        EXPECT_EQ(QuoteTableForPacketType(type)->id, id) << type;
    }
    for (int type : {0, 11, 12, 25, 28, 41, -1}) EXPECT_EQ(QuoteTableForPacketType(type), nullptr);
}

// An optional table is received (opened, given its path) only when its switch
// is 1, and its packets are taken whenever the switch is not 0.
TEST(QuoteTables, SwitchesReadOneForReceivedAndNotZeroForTaken) {
    struct Case {
        int32_t value;
        bool received, taken;
    } cases[] = {{0, false, false}, {1, true, true}, {2, false, true}, {-1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CRcvConf conf;
        conf.rcvZSXX = conf.rcvFGKSBXX = conf.rcvFGKCJXX = c.value;
        conf.NQZSXX_File = "zs.DBF";
        conf.NQFGKSBXX_File = "sb.DBF";
        conf.NQFGKCJXX_File = "cj.DBF";
        conf.NQHQ_File = "hq.DBF";
        for (QuoteTableId id : {kNqzsxx, kNqfgksbxx, kNqfgkcjxx}) {
            EXPECT_EQ(QuoteTableReceived(QuoteTable(id), conf), c.received) << id;
            EXPECT_EQ(QuoteTablePacketsTaken(QuoteTable(id), conf), c.taken) << id;
            EXPECT_EQ(QuoteTablePath(QuoteTable(id), conf).empty(), !c.received) << id;
        }
        // Tables without a switch are always received.
        EXPECT_TRUE(QuoteTableReceived(QuoteTable(kNqhq), conf));
        EXPECT_TRUE(QuoteTablePacketsTaken(QuoteTable(kNqxyxx), conf));
        EXPECT_EQ(QuoteTablePath(QuoteTable(kNqhq), conf), "hq.DBF");
    }
    CRcvConf conf;
    conf.rcvFGKCJXX = 1;
    conf.NQFGKCJXX_File = "data/NQFGKCJXX.DBF";
    EXPECT_EQ(QuoteTablePath(QuoteTable(kNqfgkcjxx), conf), "data/NQFGKCJXX.DBF");
    EXPECT_EQ(QuoteTablePath(QuoteTable(kNqfgksbxx), conf), "");
}

}  // namespace
