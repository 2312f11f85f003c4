/*
 * Exercises the non-public market through its public interface, reading records back through the
 * named fields of their layouts. One test checks trade numbering and the time in the special
 * record. Another checks declaration numbers and withdrawals over many rounds. The last runs the
 * simulator and checks the type-26 packets, its counters, and the truth images of both tables.
 */
#include "mastersim/NonPublic.h"

#include <gtest/gtest.h>

#include <set>

#include "mastersim/Layout.h"
#include "mastersim/Simulator.h"

namespace mastersim {
namespace {

// Formats the named field of a record through its layout, so a test can compare the field as text.
std::string Field(const RecordLayout& l, const uint8_t* rec, const char* name) {
    return FormatField(l.field(name), rec);
}

// Before any trade the special record carries the start time 093000; after batches of 3 and 2
// trades the journal holds 5, and the special record takes the later time 093010.
TEST(NonPublicTest, TradesAreNumberedFromOneWithoutAGapAndTheSpecialRecordCarriesTheLastTime) {
    Market market(50, 3, 20170213);
    NonPublicMarket np(market, 3);
    np.setStartTime(93000);
    std::vector<uint8_t> special(NonPublicMarket::kTradeSize);
    np.tradeSpecial(special.data());
    EXPECT_EQ("       0", Field(NqfgkcjxxLayout(), special.data(), "FGKCJXH"));
    EXPECT_EQ("000000", Field(NqfgkcjxxLayout(), special.data(), "FGKZQDM"));
    EXPECT_EQ("093000", Field(NqfgkcjxxLayout(), special.data(), "FGKCJSJ"));

    np.trade(93005, 3);
    np.trade(93010, 2);
    ASSERT_EQ(5, np.tradeCount());
    // Only numbers 1 .. 5 exist, so both 0 and 6 must give nullptr.
    EXPECT_EQ(nullptr, np.tradeRecord(0));
    EXPECT_EQ(nullptr, np.tradeRecord(6));
    for (int32_t n = 1; n <= 5; ++n)
        EXPECT_EQ(n, ReadNumber(NqfgkcjxxLayout().field("FGKCJXH"), np.tradeRecord(n)));
    EXPECT_EQ("093010", Field(NqfgkcjxxLayout(), np.tradeRecord(5), "FGKCJSJ"));
    np.tradeSpecial(special.data());
    EXPECT_EQ("093010", Field(NqfgkcjxxLayout(), special.data(), "FGKCJSJ"));
}

// Over 200 consecutive values of t, each added declaration must bring a number never seen before,
// and a withdrawn one must already be gone from the active map when moveDeclarations returns.
TEST(NonPublicTest, DeclarationsHaveUniqueNumbersAndWithdrawnOnesLeave) {
    Market market(200, 5, 20170213);
    NonPublicMarket np(market, 5);
    std::set<int32_t> seen;
    size_t withdrawn = 0;
    for (int32_t t = 100000; t < 100200; ++t) {
        for (const NonPublicMarket::Change& c : np.moveDeclarations(t)) {
            if (c.kind == NonPublicMarket::Change::Added) {
                EXPECT_TRUE(seen.insert(c.declaration.number).second);
            }
            if (c.kind == NonPublicMarket::Change::Withdrawn) {
                ++withdrawn;
                EXPECT_EQ(0u, np.activeDeclarations().count(c.declaration.number));
            }
        }
    }
    EXPECT_GT(withdrawn, 0u);
    EXPECT_FALSE(np.activeDeclarations().empty());
}

TEST(NonPublicTest, TheSimulatorSendsNonPublicRoundsAndKeepsTheTradeTruth) {
    SimOptions o;
    o.securities = 40;
    o.fgksbxx = true;
    o.fgkcjxx = true;
    o.tradeRate = 100;
    o.startTime = 100000;
    o.roundInterval = 0.5;
    o.baseInterval = 2;
    Simulator sim(o);
    std::vector<OutPacket> out;
    // With tradeRate 100, stepping 0.1 up to 3 seconds should give about 100 × 3 = 300 trades,
    // hence the tolerance of 20 below.
    for (double t = 0; t <= 3; t += 0.1) sim.advance(t, false, out);
    size_t type26 = 0;
    for (const OutPacket& p : out) type26 += p.type == 26 ? 1 : 0;
    EXPECT_GT(type26, 0u);
    EXPECT_EQ(type26, sim.stats().packetsOfType[26]);
    EXPECT_GE(sim.stats().nonPublicBaseRounds, 2);
    EXPECT_GT(sim.stats().nonPublicDeltas, 0);
    EXPECT_NEAR(300, sim.nonPublic().tradeCount(), 20);

    const std::vector<TruthTable> truth = sim.truth();
    const TruthTable* trades = nullptr;
    const TruthTable* declarations = nullptr;
    for (const TruthTable& t : truth) {
        if (t.layout == &NqfgkcjxxLayout()) trades = &t;
        if (t.layout == &NqfgksbxxLayout()) declarations = &t;
    }
    ASSERT_NE(nullptr, trades);
    ASSERT_NE(nullptr, declarations);
    // The trade truth holds the special record (number 0) plus one image per trade, so image n
    // must carry n right-aligned in 8 characters from offset 1.
    ASSERT_EQ(size_t(sim.nonPublic().tradeCount()) + 1, trades->images.size());
    for (size_t n = 0; n < trades->images.size(); ++n) {
        char number[32];
        std::snprintf(number, sizeof number, "%8zu", n);
        ASSERT_EQ(number, trades->images[n].substr(1, 8));
    }
    EXPECT_EQ("000000", declarations->images[0].substr(1, 6));
}

}  // namespace
}  // namespace mastersim
