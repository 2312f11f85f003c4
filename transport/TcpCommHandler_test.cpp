/*
 * These tests drive a real TcpCommHandler against loopback listeners, with FakeHost standing in
 * for the controller that builds the log-on and subscription and receives each packet read. A
 * Session pairs the two, and its logOn helper accepts a connection and reads both requests until
 * the session reports state 1. Tests that use ScopedFakeClock move the station's tick themselves,
 * so the 15, 30 and 10 second limits can be checked to the millisecond. The waits on the test side
 * (WaitUntil, the server reads, waitFor) stay on the real steady clock.
 */
#include "transport/TcpCommHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::LoopbackServer;
using testsupport::PacketBytes;
using velk::concurrent::SharedPtr;
using SteadyClock = std::chrono::steady_clock;

// The controller's side as the session sees it: the packets handed over,
// and the two requests of every connection.
class FakeHost : public TcpSessionHost {
  public:
    // Called from the session thread; the notify wakes a waitFor that is waiting for this count of
    // packets.
    int EnqueuePacket(const Packet::Ptr& packet) override {
        std::lock_guard<std::mutex> g(m_);
        packets_.push_back(packet);
        cv_.notify_all();
        return 0;
    }
    // Counts log-ons, so a test can tell that each new connection sent a fresh log-on.
    void BuildLogonRequest(SessionRequest& out) override {
        ++logons;
        session::BuildLogonRequest(out, 20170213, "ST0001", "pw");
    }
    // tradesHeld is read when the request is built, so a value set between connections shows up in
    // the next subscription.
    void BuildTableSubscription(SessionRequest& out) override {
        session::BuildTableSubscription(out, 0x1, tradesHeld.load(), "TEST0000000001");
    }
    // True once at least n packets have been handed over, or false after ms milliseconds of real
    // time.
    bool waitFor(size_t n, int ms = 5000) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return packets_.size() >= n; });
    }
    std::vector<Packet::Ptr> packets() {
        std::lock_guard<std::mutex> g(m_);
        return packets_;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m_);
        return packets_.size();
    }

    std::atomic<int> logons{0};
    std::atomic<int32_t> tradesHeld{0};

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Packet::Ptr> packets_;
};

// A server on the loopback address; port 0-based helpers such as ClosedLoopbackPort give ports
// where nothing listens.
ServerInfo At(uint16_t port) {
    ServerInfo s;
    s.serverAddr = "127.0.0.1";
    s.port = port;
    return s;
}

// Both centres are always set, the second to an empty list when none is given, so the rotation
// only sees the ports listed.
ServerInfos Lists(std::vector<uint16_t> one, std::vector<uint16_t> two = {}) {
    ServerInfos s;
    std::vector<ServerInfo> a, b;
    for (uint16_t p : one) a.push_back(At(p));
    for (uint16_t p : two) b.push_back(At(p));
    s.setList(ServerInfos::kCentreOne, a);
    s.setList(ServerInfos::kCentreTwo, b);
    return s;
}

// Pauses short enough for tests that run on the real clock.
TcpCommHandler::Timings Quick() {
    // Only the pause is shortened; keep-alive, silence, connect and stall keep their defaults.
    TcpCommHandler::Timings t;
    t.pauseMs = 50;
    return t;
}

// The exact bytes a request builder produces, for a byte-for-byte comparison with what arrived on
// the wire.
Bytes Built(const std::function<void(SessionRequest&)>& build) {
    SessionRequest r;
    build(r);
    return Bytes(r.data(), r.data() + r.size());
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    // Polls every 2 ms on the real steady clock, so the timeout still holds while a fake station
    // clock stands still.
    const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The log line written before each connection attempt; Attempts reads the port back out of the
// same prefix.
std::string Connecting(uint16_t port) {
    return "正在连接服务器127.0.0.1:" + std::to_string(port) + "……";
}

// The ports of the connection attempts, in order, as the log shows them.
std::vector<uint16_t> Attempts(testsupport::CaptureAppender& log) {
    // Only lines that start with the prefix and come from the TcpCommHandler module count, so
    // other modules' text never adds a port.
    std::vector<uint16_t> ports;
    const std::string prefix = "正在连接服务器127.0.0.1:";
    for (const velk::LogEvent& e : log.events())
        if (e.module == "TcpCommHandler" && e.text.rfind(prefix, 0) == 0)
            ports.push_back(uint16_t(std::stoi(e.text.substr(prefix.size()))));
    return ports;
}

struct Session {
    // Declared before tcp, so the host exists when tcp is built from it and outlives it when the
    // Session is destroyed.
    SharedPtr<FakeHost> host{new FakeHost};
    TcpCommHandler tcp;
    Session(const ServerInfos& servers, const TcpCommHandler::Timings& t)
        : tcp(SharedPtr<TcpSessionHost>(host), t) {
        tcp.SetServers(servers);
        tcp.Init();
    }
    // Accepts the connection and reads its log-on and subscription.
    void logOn(LoopbackServer& server, Bytes* subscription = nullptr) {
        // A failed ASSERT here only leaves this helper, which is why callers wrap logOn in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server.accept(5000));
        Bytes logon, sub;
        // The log-on is read before the subscription, so a swapped order or a different length
        // fails here.
        ASSERT_TRUE(server.readExact(69, &logon, 5000));
        ASSERT_TRUE(server.readExact(156, &sub, 5000));
        if (subscription != nullptr) *subscription = sub;
        ASSERT_TRUE(WaitUntil([&] { return tcp.GetConnState() == 1; }));
    }
    // Wall time taken by Stop, for the promptness checks.
    int64_t stopMillis() {
        const auto t0 = SteadyClock::now();
        tcp.Stop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t0)
            .count();
    }
};

// tradesHeld is set to 77 before Start, so the expected subscription is built with 77 as well.
TEST(TcpCommHandlerTest, LogsOnThenSubscribesByteForByteAndReportsConnected) {
    testsupport::CaptureAppender log;
    LoopbackServer server;
    ASSERT_TRUE(server.listening());
    Session s(Lists({server.port()}), Quick());
    s.host->tradesHeld = 77;
    EXPECT_EQ(0, s.tcp.GetConnState());
    s.tcp.Start();
    ASSERT_TRUE(server.accept(5000));
    Bytes logon, sub;
    ASSERT_TRUE(server.readExact(69, &logon, 5000));
    ASSERT_TRUE(server.readExact(156, &sub, 5000));
    EXPECT_EQ(
        Built([](SessionRequest& r) { session::BuildLogonRequest(r, 20170213, "ST0001", "pw"); }),
        logon);
    EXPECT_EQ(Built([](SessionRequest& r) {
                  session::BuildTableSubscription(r, 0x1, 77, "TEST0000000001");
              }),
              sub);
    EXPECT_TRUE(WaitUntil([&] { return s.tcp.GetConnState() == 1; }));
    // Each of the three connection messages must appear exactly once for a single successful
    // attempt.
    EXPECT_EQ(1, log.count(Connecting(server.port()), "TcpCommHandler", 300));
    EXPECT_EQ(1, log.count("连接服务器 127.0.0.1:" + std::to_string(server.port()) + " 成功 !",
                           "TcpCommHandler", 300));
    EXPECT_EQ(1, log.count("连接服务器成功", "TcpCommHandler", 300));
    // After Stop the state is back to 0, and the thread's normal exit message is logged.
    s.tcp.Stop();
    EXPECT_EQ(0, s.tcp.GetConnState());
    EXPECT_EQ(1, log.count("TCP通信线程正常退出！", "TcpCommHandler", 300));
}

// The payload 8160 plus the 20-byte header gives 8180, the largest length accepted; the payload
// starts at byte 20 of the sent bytes.
TEST(TcpCommHandlerTest, ALargestPacketIsTakenAndOneByteMoreDropsTheConnection) {
    testsupport::CaptureAppender log;
    LoopbackServer server;
    Session s(Lists({server.port()}), Quick());
    s.tcp.Start();
    ASSERT_NO_FATAL_FAILURE(s.logOn(server));

    Bytes payload(8160);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
    const Bytes largest = PacketBytes(22, 0x24, payload);
    ASSERT_TRUE(server.send(largest));
    ASSERT_TRUE(s.host->waitFor(1));
    const Packet::Ptr p = s.host->packets()[0];
    EXPECT_EQ(8180u, p->receivedLen());
    EXPECT_EQ(0x24 | 0x40, p->flags());
    EXPECT_EQ(Bytes(largest.begin() + 20, largest.end()), Bytes(p->payload(), p->payload() + 8160));
    EXPECT_EQ(2000011u, p->channelId());

    // A header announcing 8161 payload bytes: the stream cannot be parsed on.
    Bytes header = PacketBytes('X', 0, {});
    // Bytes 10 and 11 carry the payload length, low byte first; 8161 makes a packet of 8181, one
    // byte over the limit.
    header[10] = uint8_t(8161 & 0xFF);
    header[11] = uint8_t(8161 >> 8);
    ASSERT_TRUE(server.send(header));
    EXPECT_TRUE(server.waitClosed(5000));
    EXPECT_EQ(1,
              log.count("读到一个无效包，包长为 8181，超过 8180 ！包类型:X", "TcpCommHandler", 500))
        << log.dump();
    // The bad header never reaches the host: only the largest packet was handed over.
    EXPECT_EQ(1u, s.host->count());
    // And the session starts again with a fresh log-on.
    ASSERT_NO_FATAL_FAILURE(s.logOn(server));
    EXPECT_EQ(2, s.host->logons.load());
}

// Default timings under the fake clock, so the 3000 ms pause can be measured from the log's own
// timestamps.
TEST(TcpCommHandlerTest, ACleanCloseIsReportedAndTheNextServerIsTriedAfterThePause) {
    platform::ScopedFakeClock clock;
    testsupport::CaptureAppender log;
    LoopbackServer a, b;
    Session s(Lists({a.port(), b.port()}), TcpCommHandler::Timings());
    s.tcp.Start();
    ASSERT_NO_FATAL_FAILURE(s.logOn(a));
    a.closeConnection();
    ASSERT_NO_FATAL_FAILURE(s.logOn(b));
    EXPECT_EQ(1, log.count("读取数据返回 0，接收线路关闭！", "TcpCommHandler", 500)) << log.dump();

    // The pause lies between the close and the next attempt.
    int64_t closedAt = -1, nextAt = -1;
    for (const velk::LogEvent& e : log.events()) {
        // Event times are taken in milliseconds from their seconds and millis fields.
        const int64_t ms = e.seconds * 1000 + e.millis;
        if (e.text == "读取数据返回 0，接收线路关闭！") closedAt = ms;
        if (e.text == Connecting(b.port())) nextAt = ms;
    }
    ASSERT_GE(closedAt, 0);
    // The attempt at b, the next server in the list, is logged at least the full pause after the
    // close.
    EXPECT_GE(nextAt - closedAt, 3000);
    s.tcp.Stop();
}

// keepAliveMs is 15001 and silenceMs 30001: sending resets only the keep-alive count, and only a
// received packet resets the silence count.
TEST(TcpCommHandlerTest, IdlePacketsGoOutEvery15SecondsButSilenceDropsTheConnectionAt30) {
    platform::ScopedFakeClock clock;
    testsupport::CaptureAppender log;
    LoopbackServer server;
    Session s(Lists({server.port()}), TcpCommHandler::Timings());
    s.tcp.Start();
    ASSERT_NO_FATAL_FAILURE(s.logOn(server));
    const Bytes idle = PacketBytes(6, 0x80, {}, 0);

    // 15001 ms after log-on with nothing sent, the first idle packet goes out.
    clock.advance(15001);
    Bytes got;
    ASSERT_TRUE(server.readPacket(&got, 5000));
    EXPECT_EQ(idle, got);
    // The master station speaks once; its packet counts as life.
    ASSERT_TRUE(server.send(PacketBytes(6, 0, {})));
    ASSERT_TRUE(s.host->waitFor(1));
    // The session notes the tick once more when the packet was handed on;
    // the clock moves only after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The master's packet reset the receive time, so 15001 later only another idle packet is due,
    // not a drop.
    clock.advance(15001);  // 15001 since the last send and the last packet read
    ASSERT_TRUE(server.readPacket(&got, 5000));
    EXPECT_EQ(idle, got);
    EXPECT_EQ(0, log.count("maybe peer quit"));

    // 15001 + 15000 = 30001 since the last packet read, which reaches silenceMs and closes the
    // connection.
    clock.advance(15000);  // 30001 since the last packet read
    EXPECT_TRUE(server.waitClosed(5000));
    EXPECT_EQ(1, log.count("i did not recieve packet for 30 second, maybe peer quit!",
                           "TcpCommHandler", 500));
    EXPECT_EQ(1, log.count("检查心跳失败", "TcpCommHandler", 500));
    s.tcp.Stop();
}

// No port listens, so every attempt fails; the expected lists give the exact order of the first
// attempts across both centres.
TEST(TcpCommHandlerTest, WithNoServerReachableTheAttemptsRotateThroughBothCentres) {
    platform::ScopedFakeClock clock;  // the pauses pass at once
    const uint16_t a = testsupport::ClosedLoopbackPort(), b = testsupport::ClosedLoopbackPort(),
                   c = testsupport::ClosedLoopbackPort(), d = testsupport::ClosedLoopbackPort(),
                   e = testsupport::ClosedLoopbackPort();
    struct Case {
        ServerInfos servers;
        std::vector<uint16_t> order;
    } cases[] = {
        {Lists({a, b, c}, {d, e}), {a, b, c, a, d, e, a, b, c, d, e, a}},
        {Lists({a}), {a, a, a, a}},
    };
    // A fresh log capture for each case, so one case's attempts never count toward the next.
    for (const Case& k : cases) {
        testsupport::CaptureAppender log;
        Session s(k.servers, TcpCommHandler::Timings());
        s.tcp.Start();
        // Each pause is 300 steps of the fake clock: quick, but not under a
        // sanitizer on a busy machine.
        EXPECT_TRUE(WaitUntil([&] { return Attempts(log).size() >= k.order.size(); }, 60000));
        s.tcp.Stop();
        std::vector<uint16_t> seen = Attempts(log);
        ASSERT_GE(seen.size(), k.order.size());
        // More attempts may be logged before Stop takes effect; only the expected prefix is
        // compared.
        seen.resize(k.order.size());
        EXPECT_EQ(k.order, seen);
    }
}

// With the real 3 s pause, 10 s connect and 30 s stall limits, Stop must still return within 500
// ms from every wait, and leave no packet queued.
TEST(TcpCommHandlerTest, StopsPromptlyWhateverTheSessionIsWaitingFor) {
    struct Case {
        const char* what;
        std::function<void(Session&, LoopbackServer&)> reach;
        bool blackHole;
        int backlog;
    };
    const Case cases[] = {
        {"idle on a connection", [](Session& s, LoopbackServer& server) { s.logOn(server); }, false,
         16},
        {"connecting to a server that never answers",
         [](Session& s, LoopbackServer&) {
             // Built with backlog 0 and blackHole set, the listener is meant never to answer, so
             // the session stays disconnected inside its connect.
             ASSERT_TRUE(WaitUntil([&] { return s.tcp.GetConnState() == 0; }));
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         },
         true, 0},
        {"pausing after a refused connection",
         [](Session&, LoopbackServer& server) {
             server.closeListener();
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         },
         false, 16},
        {"waiting for the rest of a packet",
         [](Session& s, LoopbackServer& server) {
             s.logOn(server);
             // 30 bytes of a 120-byte packet: the whole 20-byte header and 10 payload bytes,
             // leaving the session waiting for the rest.
             Bytes partial = PacketBytes(22, 0, Bytes(100, 1));
             partial.resize(30);
             ASSERT_TRUE(server.send(partial));
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         },
         false, 16},
        {"sending to a peer that stopped reading",
         [](Session& s, LoopbackServer& server) {
             // The small receive buffer makes the peer fill up quickly, so the session blocks
             // partway through a send.
             server.setReceiveBuffer(4096);
             s.logOn(server);
             // A full queue of 1024 packets of 8180 bytes each, megabytes that the peer never
             // reads.
             const Bytes big = PacketBytes(41, 0x80, Bytes(8160, 2), 0);
             for (size_t i = 0; i < TcpCommHandler::kSendQueueLimit; ++i)
                 ASSERT_EQ(0, s.tcp.SendPacket(big.data(), big.size()));
             // Megabytes queued against a peer that reads nothing: the
             // session is soon stuck in a send.
             size_t before = s.tcp.QueuedPackets();
             // Waits until the queue count stops changing between two polls while packets remain,
             // meaning the session is stuck in one send.
             for (int i = 0; i < 50; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 const size_t now = s.tcp.QueuedPackets();
                 if (now == before && now > 0 && now < TcpCommHandler::kSendQueueLimit) break;
                 before = now;
             }
             ASSERT_GT(s.tcp.QueuedPackets(), 0u);
         },
         false, 16},
    };
    // Each case gets its own listener and session; SCOPED_TRACE names the case in any failure.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LoopbackServer server(k.backlog, k.blackHole);
        // The real pause (3 s) and limits: only the stop may end the wait.
        Session s(Lists({server.port()}), TcpCommHandler::Timings());
        s.tcp.Start();
        k.reach(s, server);
        // Under 500 ms, though every limit in play is seconds long, because each wait is made of
        // short slices that check the stop flag.
        EXPECT_LT(s.stopMillis(), 500);
        EXPECT_EQ(0u, s.tcp.QueuedPackets());
    }
}

// Under the fake clock each limit is reached exactly: stallMs 30000 for a read and for a send, and
// connectMs 10000 for a connect.
TEST(TcpCommHandlerTest, AReadOrSendWithoutProgressAndAnUnansweredConnectFailAtTheirLimits) {
    platform::ScopedFakeClock clock;
    {
        testsupport::CaptureAppender log;
        LoopbackServer server;
        Session s(Lists({server.port()}), TcpCommHandler::Timings());
        s.tcp.Start();
        ASSERT_NO_FATAL_FAILURE(s.logOn(server));
        // Header plus 10 payload bytes, so the read stalls after taking 10 bytes of the payload.
        Bytes partial = PacketBytes(22, 0, Bytes(100, 1));
        partial.resize(30);
        ASSERT_TRUE(server.send(partial));
        // Time for the session to take the first bytes and wait for the rest.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // 29999 ms is one short of stallMs, and no timeout may be logged yet.
        clock.advance(29999);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(0, log.count("接收数据超时"));
        // The final millisecond reaches 30000, so the read fails and the connection is closed.
        clock.advance(1);
        EXPECT_TRUE(server.waitClosed(5000));
        EXPECT_EQ(1, log.count("接收数据超时：30 秒没有收到后续数据", "TcpCommHandler", 500))
            << log.dump();
        EXPECT_EQ(1, log.count("错误，读取字节数据返回 10 ！", "TcpCommHandler", 500));
        s.tcp.Stop();
    }
    {
        testsupport::CaptureAppender log;
        LoopbackServer server;
        // As in the promptness test, the small buffer and the full queue leave the session blocked
        // in a send.
        server.setReceiveBuffer(4096);
        Session s(Lists({server.port()}), TcpCommHandler::Timings());
        s.tcp.Start();
        ASSERT_NO_FATAL_FAILURE(s.logOn(server));
        const Bytes big = PacketBytes(41, 0x80, Bytes(8160, 2), 0);
        for (size_t i = 0; i < TcpCommHandler::kSendQueueLimit; ++i)
            ASSERT_EQ(0, s.tcp.SendPacket(big.data(), big.size()));
        size_t before = s.tcp.QueuedPackets();
        // Stops polling once the queue count holds still and the queue is below its limit, i.e.
        // sending has stalled.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t now = s.tcp.QueuedPackets();
            if (now == before && now < TcpCommHandler::kSendQueueLimit) break;
            before = now;
        }
        // One advance of stallMs with no progress makes the send fail, logging both the timeout
        // and the send failure.
        clock.advance(30000);
        EXPECT_TRUE(WaitUntil([&] { return log.count("发送数据超时") > 0; })) << log.dump();
        EXPECT_EQ(1, log.count("发送数据超时：30 秒没有发出数据", "TcpCommHandler", 500));
        EXPECT_EQ(1, log.count("do send packet failed!", "TcpCommHandler", 500));
        s.tcp.Stop();
    }
    {
        testsupport::CaptureAppender log;
        // A listener that never answers; the attempt is logged and then waits for connectMs.
        LoopbackServer hole(0, true);
        Session s(Lists({hole.port()}), TcpCommHandler::Timings());
        s.tcp.Start();
        ASSERT_TRUE(WaitUntil([&] { return log.count(Connecting(hole.port())) == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The 200 ms real sleep lets the session enter its connect wait before the clock jumps the
        // full 10000.
        clock.advance(10000);
        const std::string failed =
            "连接服务器 127.0.0.1:" + std::to_string(hole.port()) + " 失败 !";
        EXPECT_TRUE(WaitUntil([&] { return log.count(failed) > 0; })) << log.dump();
        EXPECT_EQ(1, log.count("连接超时（10 秒无应答）", "TcpCommHandler", 500));
        s.tcp.Stop();
    }
}

// A request made before Start is answered by the first connection; one made while logged on drops
// a and moves on to b.
TEST(TcpCommHandlerTest, AReconnectRequestMovesToTheNextServerWithAFreshSubscription) {
    testsupport::CaptureAppender log;
    LoopbackServer a, b;
    Session s(Lists({a.port(), b.port()}), Quick());
    // Asked before any connection: the first connection already answers it.
    s.tcp.RequestReconnect();
    s.tcp.Start();
    ASSERT_NO_FATAL_FAILURE(s.logOn(a));
    // a stays open for 300 ms: the early request did not drop the first connection.
    EXPECT_FALSE(a.waitClosed(300));
    EXPECT_EQ(1, s.tcp.GetConnState());

    s.host->tradesHeld = 42;
    s.tcp.RequestReconnect();
    EXPECT_TRUE(a.waitClosed(5000));
    Bytes sub;
    ASSERT_NO_FATAL_FAILURE(s.logOn(b, &sub));
    // The subscription carries tradesHeld as a 32-bit little-endian value at offset 24; 42 was set
    // before the request, so the new subscription reflects it.
    EXPECT_EQ(42, sub[24] | sub[25] << 8 | sub[26] << 16 | sub[27] << 24);
    EXPECT_EQ(2, s.host->logons.load());
    s.tcp.Stop();
}

// A queued report must arrive whole while the master floods the session with 100000 small packets.
TEST(TcpCommHandlerTest, QueuedPacketsGoOutWholeAndInOrderEvenWhileTheMasterStreams) {
    LoopbackServer server;
    Session s(Lists({server.port()}), Quick());
    const Bytes report = PacketBytes(51, 0x80, {0x35, 0xC4, 0x33, 0x01}, 0);
    // 19 bytes are shorter than the 20-byte header, so they are refused as not a packet even
    // before Start.
    EXPECT_EQ(-1, s.tcp.SendPacket(report.data(), 19));
    Bytes tooLong(8181, 0);
    // 8181 bytes are one more than the largest packet, 8180, and are refused.
    EXPECT_EQ(-1, s.tcp.SendPacket(tooLong.data(), tooLong.size()));
    s.tcp.Start();
    ASSERT_NO_FATAL_FAILURE(s.logOn(server));

    // The master station streams without a pause while the report is queued.
    constexpr size_t kStreamed = 100000;
    Bytes stream;
    const Bytes small = PacketBytes(6, 0, {});
    for (size_t i = 0; i < kStreamed; ++i) stream.insert(stream.end(), small.begin(), small.end());
    // Streams from a separate thread so the test can queue the report and read it back while the
    // flood continues.
    std::thread streamer([&] { server.send(stream, 20000); });
    ASSERT_TRUE(s.host->waitFor(1));
    ASSERT_EQ(0, s.tcp.SendPacket(report.data(), report.size()));
    Bytes got;
    const bool read = server.readPacket(&got, 5000);
    const size_t takenMeanwhile = s.host->count();
    streamer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(report, got);
    // Fewer than all streamed packets had been handed over when the report arrived, so reading did
    // not starve sending.
    EXPECT_LT(takenMeanwhile, kStreamed);
    s.tcp.Stop();
    // After Stop the session refuses new packets.
    EXPECT_EQ(-1, s.tcp.SendPacket(report.data(), report.size()));
}

// Start is never called, so nothing drains the queue, and the 1025th SendPacket must block until
// Stop.
TEST(TcpCommHandlerTest, StopReleasesASenderWaitingForRoom) {
    const uint16_t nowhere = testsupport::ClosedLoopbackPort();
    Session s(Lists({nowhere}), TcpCommHandler::Timings());
    const Bytes report = PacketBytes(51, 0x80, {1, 2, 3, 4}, 0);
    for (size_t i = 0; i < TcpCommHandler::kSendQueueLimit; ++i)
        ASSERT_EQ(0, s.tcp.SendPacket(report.data(), report.size()));
    // 1 is a value SendPacket never returns, so it stays 1 while the sender is still blocked.
    std::atomic<int> result{1};
    std::thread sender([&] { result = s.tcp.SendPacket(report.data(), report.size()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, result.load()) << "waits while the queue is full";
    // Stop wakes the blocked sender with -1 and discards the 1024 queued packets.
    s.tcp.Stop();
    sender.join();
    EXPECT_EQ(-1, result.load());
    EXPECT_EQ(0u, s.tcp.QueuedPackets());
}

// Integer division: 15001/10 = 1500 and 30001/10 = 3000, while idleMs stays 10; a divisor of 1
// leaves each value as it is.
TEST(TcpCommHandlerTest, TimingsScaleDownForACompressedTimeScale) {
    const TcpCommHandler::Timings t = TcpCommHandler::Timings().scaledDown(10);
    EXPECT_EQ(1500u, t.keepAliveMs);
    EXPECT_EQ(3000u, t.silenceMs);
    EXPECT_EQ(300u, t.pauseMs);
    EXPECT_EQ(1000u, t.connectMs);
    EXPECT_EQ(3000u, t.stallMs);
    EXPECT_EQ(10u, t.idleMs);
    EXPECT_EQ(15001u, TcpCommHandler::Timings().scaledDown(1).keepAliveMs);
}

}  // namespace
