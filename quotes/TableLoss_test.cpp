// Declaration and trade tables whose file (or directory) is deleted while
// the station runs: noticed within a second, logged, and rebuilt the way a
// failed write is, from the rounds and trades the master station sends again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quotes/CJQuota.h"
#include "quotes/DeclarationTestSupport.h"
#include "quotes/DetailedQuota.h"

namespace {

using decltest::Entry;
using decltest::Trade;
using decltest::TradePacket;
using decltest::Xyxx;
using decltest::XyxxSpecial;
using XE = Entry<NQXYXX_OrderRec_t>;

constexpr int16_t kBase = 0;
constexpr int16_t kDelta = 1;

XE Special() {
    return {0, 0, XyxxSpecial("093000")};
}
XE Decl(int32_t entryNo, const std::string& code, int32_t number) {
    return {entryNo, 0, Xyxx(code, number)};
}

class DeclarationLossTest : public decltest::TableFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::MakeDirectory(Path("data")));
        path = Path("data/NQXYXX.DBF");
        ASSERT_EQ(0, quota.open(host.tables[kNqxyxx], path));
    }
    void Send(int16_t mode, int32_t round, int32_t delta, int32_t total,
              const std::vector<XE>& entries) {
        quota.onPacket(*decltest::DeclarationPacket<NQXYXX_OrderRec_t>(23, mode, round, delta,
                                                                       total, entries));
    }
    std::vector<std::string> Records() { return decltest::FileRecords(path); }

    decltest::RecordingHost host;
    QuoteContext context{host};
    std::function<bool()> stopAfter;
    DetailedQuota quota{kNqxyxx, context, [this] { return stopAfter ? stopAfter() : false; }};
    std::string path;
};

TEST_F(DeclarationLossTest, ADeletedTableIsCreatedAgainAndFilledByTheNextBaseRound) {
    Send(kBase, 1, 0, 3, {Special(), Decl(1, "430001", 1), Decl(2, "430002", 2)});
    ASSERT_EQ(3u, Records().size());

    ASSERT_TRUE(platform::RemoveFile(path));
    clock.advance(1000);
    Send(kDelta, 1, 1, 1, {Decl(1, "430003", 3)});
    EXPECT_EQ(1, log.count("表文件 " + path + " 已被删除、移走或替换", "TyQuotaHandler",
                           velk::LevelError))
        << log.dump();
    EXPECT_EQ(1, log.count("尝试恢复DBF库成功"));
    // A new table at the path, holding nothing it cannot back yet.
    EXPECT_TRUE(testsupport::Exists(path));
    EXPECT_EQ(0u, quota.fileRecords());

    Send(kBase, 2, 0, 4,
         {Special(), Decl(1, "430001", 1), Decl(2, "430002", 2), Decl(3, "430003", 3)});
    const std::vector<std::string> records = Records();
    ASSERT_EQ(4u, records.size());
    EXPECT_TRUE(IsSpecial(kNqxyxx, records[0]));
    EXPECT_EQ(records[3], quota.imageOf(int64_t(430003) * (int64_t{1} << 32) + 3));
}

TEST_F(DeclarationLossTest, ADeletedDirectoryIsCreatedAgain) {
    Send(kBase, 1, 0, 2, {Special(), Decl(1, "430001", 1)});
    std::filesystem::remove_all(Path("data"));
    clock.advance(1000);
    Send(kBase, 2, 0, 2, {Special(), Decl(1, "430001", 1)});
    EXPECT_EQ(2u, Records().size());
}

TEST_F(DeclarationLossTest, ATableDeletedWhileClosedByAnErrorIsCreatedByTheRecovery) {
    Send(kBase, 1, 0, 2, {Special(), Decl(1, "430001", 1)});
    // A commit that fails for good closes the table; the file goes before
    // the recovery reopens it.
    faults.add({platform::FileOp::Write, 0, 1000, platform::FileCause::Other, EIO, "NQXYXX"});
    bool removed = false;
    stopAfter = [&] {
        if (!removed && log.count("尝试恢复DBF库") > 0) {
            platform::faults::ClearFileFaults();
            platform::RemoveFile(path);
            removed = true;
        }
        return log.count("尝试恢复DBF库失败") >= 3;  // never waits for ever
    };
    Send(kDelta, 1, 1, 1, {Decl(1, "430002", 2)});
    EXPECT_TRUE(removed);
    EXPECT_EQ(1, log.count("尝试恢复DBF库成功")) << log.dump();
    EXPECT_TRUE(testsupport::Exists(path));
    EXPECT_EQ(0u, quota.fileRecords());
}

class TradeLossTest : public decltest::TableFixture {
  protected:
    void SetUp() override {
        path = Path("NQFGKCJXX.DBF");
        ASSERT_EQ(0, quota.open(host.tables[kNqfgkcjxx], path));
    }
    void Send(const std::vector<int32_t>& numbers) {
        std::vector<NQFGKCJXX_TradeRec_t> trades;
        for (int32_t n : numbers) trades.push_back(Trade(n));
        quota.onPacket(*TradePacket(trades));
    }
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        for (const std::string& r : decltest::FileRecords(path)) out.push_back(TradeNumberOf(r));
        return out;
    }

    decltest::RecordingHost host;
    QuoteContext context{host};
    CJQuota quota{context};
    std::string path;
};

TEST_F(TradeLossTest, ADeletedJournalStartsAgainFromTradeZero) {
    Send({0, 1, 2});
    ASSERT_EQ((std::vector<int32_t>{0, 1, 2}), Numbers());
    ASSERT_TRUE(platform::RemoveFile(path));
    clock.advance(1000);

    // The packet that finds the file gone is not taken: the connection is
    // renewed and the master station starts again from the number we expect.
    Send({3});
    EXPECT_EQ(1, log.count("表文件 " + path + " 已被删除、移走或替换", "TyQuotaHandler",
                           velk::LevelError));
    EXPECT_EQ(1, host.reconnects);
    EXPECT_EQ(0, quota.nextTradeNo());
    EXPECT_TRUE(Numbers().empty());

    Send({0, 1, 2, 3});
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), Numbers());
}

}  // namespace
