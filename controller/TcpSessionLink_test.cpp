// The controller and its TCP session against a peer on 127.0.0.1: what goes
// out at every connection, the answers to the master station's requests,
// the password change taking effect at the next log-on, reconnection on
// request, and a stop that a stalled peer cannot hold up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/RcvController.h"
#include "packet/PacketTypes.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "runtime/RunParams.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::LoopbackServer;
using testsupport::PacketBytes;
using SteadyClock = std::chrono::steady_clock;

// The field of width bytes at offset at, cut at its first zero byte.
std::string Text(const Bytes& b, size_t at, size_t width) {
    std::string s(b.begin() + long(at), b.begin() + long(at + width));
    return s.substr(0, s.find('\0'));
}
// The four bytes at offset at, read as a little-endian unsigned value.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
// Unlike the payloads in the session-message tests, the text is copied byte for byte with no GBK
// conversion, so only ASCII text is used with it. A zero byte always ends the text.
Bytes CodeAndText(int32_t code, const std::string& text) {
    Bytes p(4 + text.size() + 1, 0);
    for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(uint32_t(code) >> (8 * i));
    for (size_t i = 0; i < text.size(); ++i) p[4 + i] = uint8_t(text[i]);
    return p;
}

// Polls pred every 5 ms. Returns false once ms milliseconds have passed without pred holding, so
// answers handled on other threads can be awaited without a fixed sleep.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A main window that takes every message and drops it, so that messages sent during these tests
// have a target.
class AcceptingWindow : public platform::WindowMessageTarget {
  public:
    AcceptingWindow() { platform::SetMainWindow(this); }
    ~AcceptingWindow() override { platform::SetMainWindow(nullptr); }
    long sendMessage(int, const std::string&) override { return 0; }
};

class TcpSessionLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        // Pauses of 30 ms instead of 3 s.
        setenv("TAVREL_TCP_TIME_DIVISOR", "100", 1);
        conf.rcv_Mcast = 1;
        conf.usrId = "ST0001";
        conf.AuthID = "TEST0000000001";
        conf.NQHQ_File = dir.file("NQHQ.DBF");
        conf.NQXX_File = dir.file("NQXX.DBF");
        conf.NQXYXX_File = dir.file("NQXYXX.DBF");
        conf.szTYBulletinPath = dir.path();
        conf.szDefaultDataPath = dir.path();
    }
    void TearDown() override {
        if (controller) controller->Stop();
        unsetenv("TAVREL_TCP_TIME_DIVISOR");
    }
    // The servers are listed in the order given, and that order decides which one ReconnectTcp
    // moves to next. The password is set before Start so that the first log-on already carries pw.
    RcvController& started(std::vector<uint16_t> ports) {
        std::vector<ServerInfo> list;
        for (uint16_t p : ports) {
            ServerInfo s;
            s.serverAddr = "127.0.0.1";
            s.port = p;
            list.push_back(s);
        }
        conf.serverInfos.setList(ServerInfos::kCentreOne, list);
        controller = RcvController::Create(conf);
        controller->SetPassword("pw");
        EXPECT_EQ(0, controller->Init()) << log.dump();
        EXPECT_EQ(0, controller->Start()) << log.dump();
        return *controller;
    }
    // Accepts a connection; its log-on request and subscription.
    void accept(LoopbackServer& server, Bytes* logon, Bytes* subscription) {
        ASSERT_TRUE(server.accept(5000)) << log.dump();
        ASSERT_TRUE(server.readExact(69, logon, 5000));
        ASSERT_TRUE(server.readExact(156, subscription, 5000));
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    AcceptingWindow window;
    CRcvConf conf;
    RcvController::Ptr controller;
};

TEST_F(TcpSessionLinkTest, EachConnectionLogsOnWithTheStationsValuesAndSubscribes) {
    LoopbackServer server;
    conf.rcvFGKCJXX = 1;
    conf.NQFGKCJXX_File = dir.file("NQFGKCJXX.DBF");
    RcvController& c = started({server.port()});
    Bytes logon, sub;
    ASSERT_NO_FATAL_FAILURE(accept(server, &logon, &sub));
    // The type byte at offset 8: 1 for the log-on request, and 61 below for the subscription.
    EXPECT_EQ(1, logon[8]);
    EXPECT_EQ(uint32_t(RcvController::GetVersionDate()), Le32(logon, 20));
    EXPECT_EQ("ST0001", Text(logon, 29, 20));
    EXPECT_EQ("pw", Text(logon, 49, 20));
    EXPECT_EQ(61, sub[8]);
    EXPECT_EQ(0x9u, Le32(sub, 20)) << "trades, and the snapshots by TCP";
    // The count of trades already held, which is where the journal resumes. The new trade table is
    // empty, so it is 0.
    EXPECT_EQ(0u, Le32(sub, 24)) << "an empty trade table";
    EXPECT_EQ("TEST0000000001", Text(sub, 28, 128));
    // The status becomes 1 once the session has connected.
    EXPECT_TRUE(WaitUntil([&] { return c.GetTcpStatus() == 1; }));

    // A log-on result and a version query over the session.
    ASSERT_TRUE(server.send(PacketBytes(PacketType::kLogonResult, 0, CodeAndText(0, "ok"))));
    ASSERT_TRUE(server.send(PacketBytes(PacketType::kVersionQuery, 0, {})));
    Bytes report;
    ASSERT_TRUE(server.readPacket(&report, 5000));
    // The version report carries the same four-byte version date that the log-on request carries
    // at offset 20, with 0x80 in its flags byte.
    EXPECT_EQ(PacketBytes(PacketType::kVersionReport, 0x80,
                          {uint8_t(Le32(logon, 20)), uint8_t(Le32(logon, 20) >> 8),
                           uint8_t(Le32(logon, 20) >> 16), uint8_t(Le32(logon, 20) >> 24)},
                          0),
              report);
    // The query is answered on the controller's own thread, so the log line may come only after
    // the report has arrived.
    EXPECT_TRUE(WaitUntil([&] { return log.count("已向主站发送版本信息") == 1; }));
    EXPECT_EQ(1, log.count("成功登陆行情服务器", "RcvController", 300));
}

TEST_F(TcpSessionLinkTest, AConfirmedPasswordChangeIsUsedAtTheNextLogon) {
    LoopbackServer server;
    RcvController& c = started({server.port()});
    Bytes logon, sub;
    ASSERT_NO_FATAL_FAILURE(accept(server, &logon, &sub));
    ASSERT_EQ(0, c.ChangePassword("fresh", "pw"));
    Bytes change;
    ASSERT_TRUE(server.readPacket(&change, 5000));
    // A 60-byte request: the old password fills offsets 20 to 39 and the new one offsets 40 to 59.
    ASSERT_EQ(60u, change.size());
    EXPECT_EQ(7, change[8]);
    EXPECT_EQ(0x80, change[9]);
    EXPECT_EQ("pw", Text(change, 20, 20));
    EXPECT_EQ("fresh", Text(change, 40, 20));
    ASSERT_TRUE(server.send(PacketBytes(PacketType::kPasswordResult, 0, CodeAndText(11, "ok"))));
    // The new password becomes the password only once the confirmation has been handled.
    EXPECT_TRUE(WaitUntil([&] { return c.GetPassword() == "fresh"; }));

    // Closing the connection makes the session connect again, and that next log-on must carry the
    // new password.
    server.closeConnection();
    ASSERT_NO_FATAL_FAILURE(accept(server, &logon, &sub));
    EXPECT_EQ("fresh", Text(logon, 49, 20));
}

TEST_F(TcpSessionLinkTest, ReconnectTcpMovesToTheNextServer) {
    LoopbackServer a, b;
    RcvController& c = started({a.port(), b.port()});
    Bytes logon, sub;
    ASSERT_NO_FATAL_FAILURE(accept(a, &logon, &sub));
    ASSERT_TRUE(WaitUntil([&] { return c.GetTcpStatus() == 1; }));
    c.ReconnectTcp();
    // The first server's connection is closed before the session moves on.
    EXPECT_TRUE(a.waitClosed(5000));
    ASSERT_NO_FATAL_FAILURE(accept(b, &logon, &sub));
    ServerInfo current;
    ASSERT_TRUE(c.GetCurrentServer(&current));
    // The session now reports the second server in the list as its current one.
    EXPECT_EQ(b.port(), current.port);
}

TEST_F(TcpSessionLinkTest, StopsWithinASecondWhileThePeerStalls) {
    LoopbackServer server;
    RcvController& c = started({server.port()});
    Bytes logon, sub;
    ASSERT_NO_FATAL_FAILURE(accept(server, &logon, &sub));
    // A packet cut off after 100 of its bytes leaves the session waiting, inside a read, for the
    // rest.
    Bytes partial = PacketBytes(PacketType::kSecurityQuotes, 0, Bytes(500, 1));
    partial.resize(100);
    ASSERT_TRUE(server.send(partial));
    // Gives the session time to read the partial packet before the stop begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = SteadyClock::now();
    c.Stop();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t0).count();
    EXPECT_LT(ms, 1000);
    // Stop drops the session, and with no session GetTcpStatus returns 0.
    EXPECT_EQ(0, c.GetTcpStatus());
    EXPECT_EQ(1, log.count("停止通信模块成功!", "RcvController", 300));
}

}  // namespace
