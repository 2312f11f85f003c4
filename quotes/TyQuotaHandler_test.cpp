// The quote handler: the opening order of the tables with its messages, the
// dispatch by packet type, the bounded queue and its release on stop, and
// packets flowing through the worker into the tables and published values.
#include "quotes/TyQuotaHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/SystemClock.h"
#include "quotes/QuoteTestSupport.h"
#include "runtime/LogLimiter.h"
#include "runtime/RunParams.h"
#include "tests/support/TestSupport.h"

namespace {

using quotetest::HqSpecial;
using quotetest::MakePacket;
using quotetest::PutI16;
using quotetest::Security;
using quotetest::SnapshotPayload;
using velk::concurrent::SharedPtr;

// Waits (in real time, briefly) until the condition holds; false after 5 s.
template <typename Condition>
bool Eventually(Condition condition) {
    // Polls once a millisecond for up to 5000 tries. The last check after the loop catches a
    // condition that became true during the final sleep.
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class TyQuotaHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        host_ = new quotetest::TestQuoteHost;
        // hostRef_ owns the host; host_ stays usable for setting switches and reading counters
        // while hostRef_ holds it.
        hostRef_.reset(host_);
        handler_ = std::make_unique<TyQuotaHandler>(hostRef_);
        // Every table gets a path, whether it is received or not; init decides from the switches
        // which ones to open.
        for (const QuoteTableInfo& t : kQuoteTables)
            config_.tablePaths[t.id] = dir_.file(t.fileName);
    }
    void TearDown() override {
        // Destroying the handler stops and joins its worker before the run parameters are cleared.
        handler_.reset();
        velk::RunParams::instance().clear();
    }

    platform::ScopedFakeClock clock_;
    platform::ScopedClockRecorder clockSetter_;
    testsupport::TempDir dir_;
    testsupport::CaptureAppender log_;
    quotetest::TestQuoteHost* host_ = nullptr;
    SharedPtr<QuoteHost> hostRef_;
    std::unique_ptr<TyQuotaHandler> handler_;
    QuoteConfig config_;
};

TEST_F(TyQuotaHandlerTest, InitOpensTheSnapshotTablesInOrder) {
    // Switch 1 makes init open the market-making table alongside NQHQ and NQXX.
    host_->conf.rcvZSXX = 1;
    ASSERT_EQ(handler_->init(config_), 0);
    EXPECT_TRUE(handler_->nqhq().isOpen());
    EXPECT_TRUE(handler_->nqxx().isOpen());
    EXPECT_TRUE(handler_->nqzsxx().isOpen());
    for (const char* name : {"NQHQ.DBF", "NQXX.DBF", "NQZSXX.DBF"}) {
        EXPECT_TRUE(testsupport::Exists(dir_.file(name))) << name;
    }
    EXPECT_EQ(handler_->tablePath(kNqxx), dir_.file("NQXX.DBF"));
}

TEST_F(TyQuotaHandlerTest, InitStopsAtTheFirstTableThatFails) {
    struct Case {
        QuoteTableId badTable;
        const char* message;
        const char* tableMessage;  // the table's own open failure, or nullptr
        std::vector<const char*> created;
        std::vector<const char*> notCreated;
    };
    // The expected file lists follow the opening order NQHQ, NQXX, NQXYXX, NQZSXX, NQFGKSBXX,
    // NQFGKCJXX. Each case expects everything before the bad table to exist and nothing after it.
    const std::vector<Case> cases = {
        {kNqhq,
         "Init_NQHQ, 初始化NQHQ.DBF失败",
         nullptr,
         {},
         {"NQXX.DBF", "NQXYXX.DBF", "NQZSXX.DBF", "NQFGKSBXX.DBF", "NQFGKCJXX.DBF"}},
        {kNqxx,
         "Init_NQXX, 初始化NQXX.DBF失败",
         nullptr,
         {"NQHQ.DBF"},
         {"NQXYXX.DBF", "NQZSXX.DBF", "NQFGKSBXX.DBF", "NQFGKCJXX.DBF"}},
        {kNqxyxx,
         "Init_NQXYWT, 初始化NQXYWT.DBF失败",
         "打开协议转让投资者申报信息库",
         {"NQHQ.DBF", "NQXX.DBF"},
         {"NQZSXX.DBF", "NQFGKSBXX.DBF", "NQFGKCJXX.DBF"}},
        {kNqzsxx,
         "Init_NQZSWT, 初始化NQZSWT.DBF失败",
         nullptr,
         {"NQHQ.DBF", "NQXX.DBF", "NQXYXX.DBF"},
         {"NQFGKSBXX.DBF", "NQFGKCJXX.DBF"}},
        {kNqfgksbxx,
         "Init_NQFGKSBXX, 初始化NQFGKSBXX.DBF失败",
         "打开非公开申报信息库",
         {"NQHQ.DBF", "NQXX.DBF", "NQXYXX.DBF", "NQZSXX.DBF"},
         {"NQFGKCJXX.DBF"}},
        {kNqfgkcjxx,
         "Init_NQFGKCJXX, 初始化NQFGKCJXX.DBF失败",
         "打开非公开成交信息库",
         {"NQHQ.DBF", "NQXX.DBF", "NQXYXX.DBF", "NQZSXX.DBF", "NQFGKSBXX.DBF"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh directory per case, so files from an earlier case cannot pass for created ones.
        testsupport::TempDir dir;
        quotetest::TestQuoteHost* host = new quotetest::TestQuoteHost;
        SharedPtr<QuoteHost> ref(host);
        host->conf.rcvZSXX = 1;
        host->conf.rcvFGKSBXX = 1;
        host->conf.rcvFGKCJXX = 1;
        TyQuotaHandler handler(ref);
        QuoteConfig config;
        for (const QuoteTableInfo& t : kQuoteTables) config.tablePaths[t.id] = dir.file(t.fileName);
        // The test expects opening to fail on a path under a directory that does not exist.
        config.tablePaths[c.badTable] = dir.file("no-such-dir/x.DBF");
        log_.clear();
        EXPECT_EQ(handler.init(config), -1);
        EXPECT_EQ(log_.count(c.message, "TyQuotaHandler", velk::LevelError), 1) << log_.dump();
        if (c.tableMessage != nullptr) {
            // Three of the tables log their own failure first, as their message followed by the
            // table's path.
            const std::string text = std::string(c.tableMessage) + dir.file("no-such-dir/x.DBF");
            EXPECT_EQ(log_.count(text, "TyQuotaHandler", velk::LevelError), 1) << log_.dump();
            // The table's message comes before the handler's.
            std::vector<velk::LogEvent> events = log_.events();
            // Both indices start past the end, so a message that never appears makes EXPECT_LT
            // fail instead of passing silently.
            size_t table = events.size(), init = events.size();
            for (size_t i = 0; i < events.size(); ++i) {
                if (events[i].text.find(text) != std::string::npos) table = i;
                if (events[i].text.find(c.message) != std::string::npos) init = i;
            }
            EXPECT_LT(table, init);
        }
        for (const char* name : c.created) EXPECT_TRUE(testsupport::Exists(dir.file(name))) << name;
        for (const char* name : c.notCreated) {
            EXPECT_FALSE(testsupport::Exists(dir.file(name))) << name;
        }
    }
}

TEST_F(TyQuotaHandlerTest, MarketMakingTableIsLeftAloneWhenNotReceived) {
    // Switch 0: the table is not opened, and type 24 packets are dropped without a log line, a
    // count or a file.
    host_->conf.rcvZSXX = 0;
    ASSERT_EQ(handler_->init(config_), 0);
    EXPECT_FALSE(handler_->nqzsxx().isOpen());
    EXPECT_FALSE(testsupport::Exists(config_.tablePaths[kNqzsxx]));
    log_.clear();
    handler_->dealPacket(MakePacket(
        24, SnapshotPayload<NQZSXX_OrderRec_t>(
                2, {{1, quotetest::MarketMaking(1)}, {0, quotetest::ZsSpecial("093000")}})));
    EXPECT_TRUE(log_.events().empty()) << log_.dump();
    EXPECT_EQ(handler_->tableCount(kNqzsxx), 0);
    EXPECT_FALSE(testsupport::Exists(config_.tablePaths[kNqzsxx]));
}

TEST_F(TyQuotaHandlerTest, AMarketMakingTableNeverOpenedWarnsOnceNotPerPacket) {
    // A switch other than 0 and 1: the packets are dispatched, the table is
    // not opened.
    host_->conf.rcvZSXX = 2;
    ASSERT_EQ(handler_->init(config_), 0);
    EXPECT_FALSE(handler_->nqzsxx().isOpen());
    log_.clear();
    // Five packets but only one warning: the unopened table says so once, and no file appears.
    for (int i = 0; i < 5; ++i) {
        handler_->dealPacket(MakePacket(
            24, SnapshotPayload<NQZSXX_OrderRec_t>(1, {{0, quotetest::ZsSpecial("093000")}})));
    }
    EXPECT_EQ(1, log_.count("NQZSXX.DBF 未打开，丢弃此包！", "TyQuotaHandler", velk::LevelWarn))
        << log_.dump();
    EXPECT_EQ(1u, log_.events().size()) << log_.dump();
    EXPECT_FALSE(testsupport::Exists(config_.tablePaths[kNqzsxx]));
}

// Record 0 of a snapshot table is the special record; an ordinary security
// sent as record 0 is dropped, so the table always passes the start-up
// check.
TEST_F(TyQuotaHandlerTest, RecordZeroOfAnotherCodeIsNeverWritten) {
    ASSERT_EQ(handler_->init(config_), 0);
    // A two-record round whose record 1 is a security and whose record 0 is the given record.
    auto round = [&](const SnapshotRec_t& zero, int32_t price) {
        handler_->dealPacket(MakePacket(
            22, SnapshotPayload<SnapshotRec_t>(2, {{1, Security(1, price)}, {0, zero}})));
    };
    round(Security(2, 200), 100);
    EXPECT_EQ(1, log_.count(
                     "NQHQ.DBF 的第 0 条记录（特殊记录）证券代码为 430002，不是 000000，丢弃此记录",
                     "TyQuotaHandler", velk::LevelWarn))
        << log_.dump();
    // Reads the dBASE record count from header bytes 4 to 7, little-endian; for example 02 00 00
    // 00 gives 2. A file shorter than 8 bytes counts as 0.
    auto fileCount = [&] {
        const std::string file = testsupport::ReadFile(config_.tablePaths[0]);
        return file.size() < 8
                   ? 0u
                   : uint32_t(uint8_t(file[4]) | uint8_t(file[5]) << 8 | uint8_t(file[6]) << 16 |
                              uint32_t(uint8_t(file[7])) << 24);
    };
    EXPECT_EQ(0u, fileCount()) << "the first round is not complete without its special record";
    // With the proper special record the round completes and both records reach the file.
    round(HqSpecial(93000), 100);
    EXPECT_EQ(2u, fileCount());
    // The same check applies to later live rounds, so the count of dropped-record warnings reaches
    // 2.
    round(Security(3, 300), 101);  // live, after the first round
    EXPECT_EQ(2, log_.count("不是 000000，丢弃此记录"));

    // Tables are closed before the handler goes, as the controller does, so the new init runs its
    // start-up check on the written file.
    handler_->closeTables();
    handler_.reset();
    handler_ = std::make_unique<TyQuotaHandler>(hostRef_);
    ASSERT_EQ(handler_->init(config_), 0) << log_.dump();
    const std::string file = testsupport::ReadFile(config_.tablePaths[0]);
    // The header length is in bytes 8 and 9. Each record begins with its deletion-flag byte, so
    // the code field sits at offsets 1 to 6 of record 0.
    const size_t header = uint8_t(file[8]) | uint8_t(file[9]) << 8;
    ASSERT_GT(file.size(), header + 7);
    EXPECT_EQ("000000", file.substr(header + 1, 6));
}

TEST_F(TyQuotaHandlerTest, DispatchByPacketType) {
    host_->conf.rcvZSXX = 1;
    ASSERT_EQ(handler_->init(config_), 0);

    handler_->dealPacket(MakePacket(
        22, SnapshotPayload<SnapshotRec_t>(2, {{1, Security(1, 100)}, {0, HqSpecial(93000)}})));
    handler_->dealPacket(
        MakePacket(21, SnapshotPayload<ZqxxRec_t>(3, {{1, quotetest::Information(1)},
                                                      {2, quotetest::Information(2)},
                                                      {0, quotetest::XxSpecial("09300012")}})));
    handler_->dealPacket(MakePacket(
        24, SnapshotPayload<NQZSXX_OrderRec_t>(4, {{0, quotetest::ZsSpecial("093001")}})));
    std::string state;
    // State 30 followed by three open and close pairs. The zero pair adds no session, giving
    // "09:30-11:30, 13:00-15:00".
    for (int16_t v : {30, 930, 1130, 1300, 1500, 0, 0}) PutI16(state, v);
    handler_->dealPacket(MakePacket(12, state));

    EXPECT_EQ(handler_->tableCount(kNqhq), 2);
    EXPECT_EQ(handler_->tableCount(kNqxx), 3);
    EXPECT_EQ(handler_->tableCount(kNqzsxx), 4);
    EXPECT_EQ(handler_->tableCount(kNqxyxx), 0);
    // An id outside 0..5 reads as 0.
    EXPECT_EQ(handler_->tableCount(6), 0);
    EXPECT_EQ(handler_->quoteTimes().get(kNqhq), 93000);
    EXPECT_EQ(handler_->quoteTimes().get(kNqxx), 9300012);
    EXPECT_EQ(handler_->quoteTimes().get(kNqzsxx), 93001);
    EXPECT_EQ(handler_->marketState(), 30);
    EXPECT_EQ(handler_->GetMarketStateText(), "上午开市");
    EXPECT_EQ(handler_->openTimeText(), "09:30-11:30, 13:00-15:00");

    // Types switched off are ignored without a word; anything else is
    // unknown.
    struct Case {
        int type;
        const char* message;  // nullptr: no log line at all
    };
    // The switches are changed after init; dealPacket consults them for every packet, so types 26
    // and 27 then pass silently.
    host_->conf.rcvFGKSBXX = 0;
    host_->conf.rcvFGKCJXX = 0;
    for (const Case& c :
         {Case{25, "unkown packet type 25"}, Case{0, "unkown packet type 0"},
          Case{-3, "unkown packet type -3"}, Case{26, nullptr}, Case{27, nullptr}}) {
        SCOPED_TRACE(c.type);
        log_.clear();
        // Whatever the type or payload, dealPacket returns 0.
        EXPECT_EQ(handler_->dealPacket(MakePacket(c.type, std::string(40, '\0'))), 0);
        if (c.message == nullptr) {
            EXPECT_TRUE(log_.events().empty()) << log_.dump();
        } else {
            EXPECT_EQ(log_.count(c.message, "TyQuotaHandler", velk::LevelWarn), 1) << log_.dump();
        }
    }
    // A null packet is accepted and returns 0.
    EXPECT_EQ(handler_->dealPacket(Packet::Ptr()), 0);
}

TEST_F(TyQuotaHandlerTest, FullQueueHoldsTheProducerUntilTheWorkerTakesOne) {
    ASSERT_EQ(handler_->init(config_), 0);
    // The worker has not started, so nothing drains the queue and it stops at exactly kQueueLimit.
    for (size_t i = 0; i < TyQuotaHandler::kQueueLimit; ++i) {
        handler_->putPacket(MakePacket(25, ""));
    }
    EXPECT_EQ(handler_->queueLength(), 1024);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        handler_->putPacket(MakePacket(25, ""));
        returned = true;
    });
    // The 50 ms pause only shows the producer has not returned yet; it is released once the
    // started worker removes a packet and signals space.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_EQ(handler_->queueLength(), 1024);

    handler_->start();
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    producer.join();
    EXPECT_TRUE(Eventually([&] { return handler_->queueLength() == 0; }));
    handler_->stop();
    handler_->join();
    // Every packet was dealt with; the log took the flood of one kind in part.
    velk::LogLimiter::instance().flush(true);
    // 1025 is the 1024 queued packets plus the producer's one. Counting the lines the limiter left
    // out finds every packet, while fewer lines were actually written.
    EXPECT_EQ(log_.countWithLeftOut("unkown packet type 25"), 1025);
    EXPECT_LT(log_.count("unkown packet type 25"), 1025);
}

TEST_F(TyQuotaHandlerTest, StopReleasesAWaitingProducer) {
    // The handler is neither initialised nor started here, so only stop can release the blocked
    // producer.
    for (size_t i = 0; i < TyQuotaHandler::kQueueLimit; ++i) {
        handler_->putPacket(MakePacket(25, ""));
    }
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        handler_->putPacket(MakePacket(25, ""));
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handler_->stop();
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    producer.join();
    // The released producer still appends its packet, because putPacket pushes after its wait loop
    // however that loop ended.
    EXPECT_EQ(handler_->queueLength(), 1025);
    // Stopped: a further packet is appended at once, whatever the queue holds.
    handler_->putPacket(MakePacket(25, ""));
    EXPECT_EQ(handler_->queueLength(), 1026);
}

TEST_F(TyQuotaHandlerTest, WorkerTurnsQueuedPacketsIntoTablesAndPublishedValues) {
    ASSERT_EQ(handler_->init(config_), 0);
    ASSERT_EQ(handler_->start(), 0);
    std::string state;
    // State 40 with three sessions; the 1900 to 2100 pair shows up as a third range in
    // openTimeText.
    for (int16_t v : {40, 925, 1130, 1300, 1500, 1900, 2100}) PutI16(state, v);
    handler_->putPacket(MakePacket(12, state));
    // Records 1 to 4 of a five-record round, then two special records carrying different times.
    for (int r = 1; r < 5; ++r) {
        handler_->putPacket(
            MakePacket(22, SnapshotPayload<SnapshotRec_t>(5, {{r, Security(r, 100 * r)}})));
    }
    handler_->putPacket(
        MakePacket(22, SnapshotPayload<SnapshotRec_t>(5, {{0, HqSpecial(140001)}})));
    handler_->putPacket(
        MakePacket(22, SnapshotPayload<SnapshotRec_t>(5, {{0, HqSpecial(140000)}})));
    ASSERT_TRUE(Eventually([&] { return handler_->queueLength() == 0; }));
    handler_->stop();
    handler_->join();

    EXPECT_EQ(handler_->marketState(), 40);
    EXPECT_EQ(handler_->openTimeText(), "09:25-11:30, 13:00-15:00, 19:00-21:00");
    EXPECT_EQ(handler_->tableCount(kNqhq), 5);
    // Although 140000 came last, the test expects both the published time and record 0 to end at
    // 140001, with one log line for that change.
    EXPECT_EQ(handler_->quoteTimes().get(kNqhq), 140001);
    EXPECT_EQ(log_.count("证券行情时间从 140000 设为 140001 ！"), 1);
    quotetest::TableFile file =
        quotetest::ReadTable(testsupport::ReadFile(dir_.file("NQHQ.DBF")), 356);
    ASSERT_EQ(file.count, 5u);
    EXPECT_EQ(FieldText(kNqhq, 7, file.records[0]), "   140001");
    EXPECT_EQ(FieldText(kNqhq, 0, file.records[3]), "430003");

    // Started again after the join; packets queued after a stop wait for it.
    handler_->putPacket(MakePacket(
        22, SnapshotPayload<SnapshotRec_t>(5, {{2, Security(2, 777)}, {0, HqSpecial(140002)}})));
    ASSERT_EQ(handler_->start(), 0);
    ASSERT_TRUE(Eventually([&] { return handler_->queueLength() == 0; }));
    handler_->stop();
    handler_->join();
    EXPECT_EQ(handler_->quoteTimes().get(kNqhq), 140002);
}

TEST_F(TyQuotaHandlerTest, ClockCorrectionFollowsTheConfiguration) {
    config_.correctClock = true;
    ASSERT_EQ(handler_->init(config_), 0);
    std::string info;
    quotetest::PutI32(info, 20170213);
    quotetest::PutI32(info, 20170101);
    quotetest::PutI32(info, int32_t(platform::FromLocal(2017, 2, 13, 10, 0, 0)));
    // The same system-info packet twice with clock correction on: the clock is set only once and
    // no invalid version is reported.
    handler_->dealPacket(MakePacket(11, info));
    handler_->dealPacket(MakePacket(11, info));
    EXPECT_EQ(clockSetter_.calls(), 1);
    EXPECT_EQ(host_->invalidVersionReports, 0);
}

}  // namespace

namespace {

TEST(QuoteConfigTest, TakesTheClockBitAndThePathsOfTheReceivedTables) {
    CRcvConf conf;
    conf.dwFlag = CRcvConf::kFlagClockCorrection;
    conf.NQHQ_File = "d/NQHQ.DBF";
    conf.NQXX_File = "d/NQXX.DBF";
    conf.NQXYXX_File = "d/NQXYXX.DBF";
    conf.NQZSXX_File = "d/NQZSXX.DBF";
    conf.NQFGKSBXX_File = "d/NQFGKSBXX.DBF";
    conf.NQFGKCJXX_File = "d/NQFGKCJXX.DBF";
    conf.rcvZSXX = 1;
    // A switch of 2 leaves this table without a path. NQFGKCJXX keeps its default switch and also
    // gets an empty path.
    conf.rcvFGKSBXX = 2;  // taken but not received: no path
    const QuoteConfig config = QuoteConfig::From(conf);
    EXPECT_TRUE(config.correctClock);
    EXPECT_EQ(config.tablePaths[kNqhq], "d/NQHQ.DBF");
    EXPECT_EQ(config.tablePaths[kNqxx], "d/NQXX.DBF");
    EXPECT_EQ(config.tablePaths[kNqxyxx], "d/NQXYXX.DBF");
    EXPECT_EQ(config.tablePaths[kNqzsxx], "d/NQZSXX.DBF");
    EXPECT_EQ(config.tablePaths[kNqfgksbxx], "");
    EXPECT_EQ(config.tablePaths[kNqfgkcjxx], "");
    // A default configuration has no clock-correction bit.
    EXPECT_FALSE(QuoteConfig::From(CRcvConf{}).correctClock);
}

}  // namespace
