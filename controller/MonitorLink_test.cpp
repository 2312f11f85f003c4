// The monitor service as the receive controller runs it: listening from
// Init when enabled, serving from Start, stopped in Stop's order, and
// showing the controller's own values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "config/Ipv4Text.h"
#include "controller/RcvController.h"
#include "monitor/QueryClient.h"
#include "monitor/QuerySupport.h"
#include "quotes/TyQuotaHandler.h"
#include "runtime/RunParams.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kModule = "RcvController";
const uint32_t kLoopback = Ipv4FromOctets(127, 0, 0, 1);

uint16_t TestPort(int k) {
    // Spreads ports over runs by process id: pid 1000 gives 1000 % 997 = 3, so ports are 20030 +
    // k, with k picking one of ten per run.
    return uint16_t(20000 + int(getpid()) % 997 * 10 + k);
}

Packet::Ptr IdlePacket(uint32_t channelId, uint32_t seqNo) {
    // The channel id goes in bytes 0–3 and the sequence number in 4–7, lowest byte first. The
    // 20-byte size is why three packets count as 60 bytes.
    uint8_t b[20] = {};
    for (int i = 0; i < 4; ++i) {
        b[i] = uint8_t(channelId >> (8 * i));
        b[4 + i] = uint8_t(seqNo >> (8 * i));
    }
    b[8] = 6;  // idle packet
    return Packet::FromBytes(b, sizeof b);
}

std::map<std::string, std::string> AsMap(const std::string& reply) {
    std::map<std::string, std::string> m;
    for (const auto& [name, value] : QueryClient::Fields(reply)) m[name] = value;
    return m;
}

class MonitorLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RunParams is one process-wide instance, cleared on both sides of each test so one test's
        // values do not reach the next.
        velk::RunParams::instance().clear();
        conf.NQHQ_File = dir.file("NQHQ.DBF");
        conf.NQXX_File = dir.file("NQXX.DBF");
        conf.NQXYXX_File = dir.file("NQXYXX.DBF");
        conf.szTYBulletinPath = dir.path();
        conf.szDefaultDataPath = dir.path();
        // Both channels bind to loopback, so multicast needs no real network card.
        conf.dwFlag = CRcvConf::kFlagBindInterfaces;
        conf.mcNetCard1 = conf.mcNetCard2 = kLoopback;
        conf.mcRcvAddr1 = Ipv4FromOctets(239, 255, 9, 1);
        conf.mcRcvAddr2 = Ipv4FromOctets(239, 255, 9, 2);
        conf.mcRcvPort1 = TestPort(6);
        conf.mcRcvPort2 = TestPort(7);
        conf.usrId = "000123";
        conf.enableQuerySupport = 1;
        conf.queryLsnAddr = int32_t(kLoopback);
        conf.queryLsnPort = 0;  // the system's choice
    }
    void TearDown() override {
        // Stops the controller when the test did not, so no threads outlive the test.
        if (controller) controller->Stop();
        velk::RunParams::instance().clear();
    }
    RcvController& make() {
        controller = RcvController::Create(conf);
        return *controller;
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    CRcvConf conf;
    RcvController::Ptr controller;
};

TEST_F(MonitorLinkTest, ServesTheControllersValuesFromStartAndStopsInOrder) {
    RcvController& c = make();
    ASSERT_EQ(0, c.Init()) << log.dump();
    EXPECT_EQ(1, log.count("监控初始化成功!", kModule, velk::LevelDetail));
    // Init already listens before Start serves; port 0 in the config lets the system choose, and
    // the chosen port is read back here.
    const uint16_t port = c.GetMonitor()->listeningPort();
    ASSERT_NE(0, port);
    ASSERT_EQ(0, c.Start()) << log.dump();

    for (uint32_t seq = 1; seq <= 3; ++seq) ASSERT_EQ(0, c.EnqueuePacket(IdlePacket(2000011, seq)));
    // Waits up to about five seconds (1000 × 5 ms) for the three packets to be counted.
    for (int i = 0; i < 1000 && c.GetPacketsReceived() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(3, c.GetPacketsReceived());

    QueryClient client;
    ASSERT_TRUE(client.connect(kLoopback, port, 5000));
    std::string reply;
    ASSERT_TRUE(client.request("QUERYRUNSTATUS"));
    ASSERT_TRUE(client.readReply(&reply, 10000)) << log.dump();
    auto f = AsMap(reply);
    EXPECT_EQ("BAD", f["tcpCommStatus"]);
    EXPECT_EQ("000123", f["userId"]);
    // No TCP server has been current, so the address field is shown as a blank.
    EXPECT_EQ(" ", f["serverAddress"]);
    EXPECT_EQ("OK", f["ucpCommStatus"]);
    EXPECT_EQ("2000011", f["udpChannel"]);
    EXPECT_EQ("239.255.9.1", f["udpAddress"]);
    EXPECT_EQ(std::to_string(TestPort(6)), f["udpPort"]);
    EXPECT_EQ("127.0.0.1", f["udpBindInf"]);
    EXPECT_EQ("2100011", f["udpChannel2"]);
    EXPECT_EQ("239.255.9.2", f["udpAddress2"]);
    EXPECT_EQ(std::to_string(TestPort(7)), f["udpPort2"]);
    EXPECT_EQ("3", f["numOfPkts"]);
    EXPECT_EQ("60", f["numOfBytes"]);
    EXPECT_EQ("0", f["numOfErrPkts"]);
    EXPECT_EQ("0", f["numOfToDealPkts"]);
    EXPECT_EQ(c.GetQuoteHandler()->GetMarketStateText(), f["marketStatus"]);
    EXPECT_EQ(c.GetQuoteHandler()->openTimeText(), f["marketOpenTime"]);
    EXPECT_EQ("0", f["numOf_NQHQ"]);
    EXPECT_EQ("00:00:00.00", f["NQXX_QuotaTime"]);
    EXPECT_EQ("0", f["numOfTyFile"]);
    ASSERT_TRUE(client.request("QUERYSTATICSTATUS"));
    ASSERT_TRUE(client.readReply(&reply, 10000));
    EXPECT_EQ("type=StaticStatus\r\nprogVersion=20170213\r\nsystemType=NQ\r\n\r\n", reply);

    c.Stop();
    // Stop closes the monitor connection, so the client gets no reply and sees a closed socket.
    EXPECT_FALSE(client.readReply(&reply, 5000));
    EXPECT_TRUE(client.closed());
    const char* order[] = {"停止行情处理器!", "小站关闭",        "所有监控连接关闭",
                           "监控线程退出",    "停止主工作线程!", "系统退出！"};
    size_t at = 0;
    const auto events = log.events();
    // Each text is searched for from where the previous one was found, so a text logged too early
    // counts as missing.
    for (const char* text : order) {
        while (at < events.size() && events[at].text.find(text) == std::string::npos) ++at;
        EXPECT_LT(at, events.size()) << "missing or out of order: " << text << "\n" << log.dump();
    }
    EXPECT_EQ(nullptr, c.GetMonitor());
}

TEST_F(MonitorLinkTest, AListenAddressOfNoInterfaceFailsInit) {
    // An address from a range kept for documentation is held by no local interface, so binding
    // fails with EADDRNOTAVAIL.
    conf.queryLsnAddr = int32_t(Ipv4FromOctets(192, 0, 2, 1));
    RcvController& c = make();
    EXPECT_EQ(-1, c.Init());
    EXPECT_EQ(1, log.count("套接字绑定失败：" + std::to_string(EADDRNOTAVAIL) + "，",
                           "QuerySupport", velk::LevelError))
        << log.dump();
    EXPECT_EQ(1, log.count("监控初始化失败", kModule, velk::LevelError));
    EXPECT_FALSE(c.IsInitialised());
}

TEST_F(MonitorLinkTest, APortBeyondSixteenBitsFailsInitInsteadOfListeningElsewhere) {
    // 69539 would become 4003 if cut to 16 bits; Init must refuse it and never start listening.
    conf.queryLsnPort = 65536 + 4003;
    RcvController& c = make();
    EXPECT_EQ(-1, c.Init());
    EXPECT_EQ(1, log.count("监控端口 69539 无效", kModule, velk::LevelError)) << log.dump();
    EXPECT_EQ(1, log.count("监控初始化失败"));
    EXPECT_EQ(0, log.count("开始在"));
}

TEST_F(MonitorLinkTest, DisabledMonitorListensNowhereAndStopStillRuns) {
    conf.enableQuerySupport = 0;
    RcvController& c = make();
    ASSERT_EQ(0, c.Init()) << log.dump();
    // The monitor object exists even when disabled, but it listens on no port, and Stop logs none
    // of its shutdown lines.
    ASSERT_NE(nullptr, c.GetMonitor());
    EXPECT_EQ(0, c.GetMonitor()->listeningPort());
    ASSERT_EQ(0, c.Start()) << log.dump();
    c.Stop();
    EXPECT_EQ(0, log.count("监控")) << log.dump();
    EXPECT_EQ(0, log.count("小站关闭"));
    EXPECT_EQ(1, log.count("系统退出！"));
}

}  // namespace
