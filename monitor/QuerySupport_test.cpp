// The monitor server over 127.0.0.1 with real clients: connections and
// their log lines, the limit of three clients, the idle time-out on the
// test's clock, the cut-off of a client that never reads, the listener's
// failures, and the stop.
#include "monitor/QuerySupport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/Ipv4Text.h"
#include "monitor/QueryClient.h"
#include "monitor/QueryHost_test_support.h"
#include "platform/Clock.h"
#include "platform/StreamSocket.h"
#include "tests/support/TestSupport.h"

namespace {

using velk::concurrent::SharedPtr;

const uint32_t kLoopback = Ipv4FromOctets(127, 0, 0, 1);
const std::string kHeartBeat = "type=HeartBeat\r\n\r\n";

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string NameOf(const QueryClient& c) {
    return "127.0.0.1 : " + std::to_string(platform::LocalPort(c.socket()));
}

// True once the station has closed the connection (nothing more to read).
bool ClosedByStation(QueryClient& c, int timeoutMs = 10000) {
    std::string reply;
    while (c.readReply(&reply, timeoutMs)) {
    }
    return c.closed();
}

class QuerySupportTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (server) server->stop();
    }

    void listen() {
        server = std::make_unique<QuerySupport>(SharedPtr<QueryHost>(host));
        ASSERT_EQ(0, server->startListening(kLoopback, 0)) << log.dump();
        port = server->listeningPort();
        ASSERT_NE(0, port);
        ASSERT_EQ(0, server->start());
    }

    // A client connected and taken by the server as its n-th.
    std::unique_ptr<QueryClient> connect(size_t expectedCount) {
        auto c = std::make_unique<QueryClient>();
        EXPECT_TRUE(c->connect(kLoopback, port, 5000));
        EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == expectedCount; }))
            << log.dump();
        return c;
    }

    bool heartbeat(QueryClient& c) {
        std::string reply;
        return c.request("HEARTBEAT") && c.readReply(&reply, 10000) && reply == kHeartBeat;
    }

    SharedPtr<FakeQueryHost> host{new FakeQueryHost};
    testsupport::CaptureAppender log;
    std::unique_ptr<QuerySupport> server;
    uint16_t port = 0;
};

TEST_F(QuerySupportTest, ServesAClientAndFreesItsSlotWhenItCloses) {
    listen();
    EXPECT_EQ(1, log.count("开始在 127.0.0.1 : " + std::to_string(port) + " 地址监听",
                           "QuerySupport", velk::LevelInfo))
        << log.dump();
    auto a = connect(1);
    const std::string name = NameOf(*a);
    EXPECT_EQ(1, log.count("接受来自" + name + " 的连接", "QuerySupport", velk::LevelInfo));
    EXPECT_EQ(1, log.count("当前连接用户数： 1", "QuerySupport", velk::LevelInfo));

    std::string reply;
    ASSERT_TRUE(a->request("QUERYSTATICSTATUS"));
    ASSERT_TRUE(a->readReply(&reply, 10000));
    EXPECT_EQ("type=StaticStatus\r\nprogVersion=20170213\r\nsystemType=NQ\r\n\r\n", reply);
    // Two requests in one segment, the second split from its empty line.
    ASSERT_TRUE(a->sendRaw("type=heartbeat\n\ntype=QUERYVERSION\n"));
    ASSERT_TRUE(a->readReply(&reply, 10000));
    EXPECT_EQ(kHeartBeat, reply);
    ASSERT_TRUE(a->sendRaw("\n"));
    ASSERT_TRUE(a->readReply(&reply, 10000));
    EXPECT_EQ("type=Version\r\nversion=1.00\r\n\r\n", reply);

    // A request it does not finish and then its end of stream: the
    // connection ends normally.
    ASSERT_TRUE(a->sendRaw("type=heartbeat\n"));
    a->close();
    EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return log.count("从" + name + "发起的连接 正常关闭") == 1; }))
        << log.dump();
    auto b = connect(1);
    EXPECT_TRUE(heartbeat(*b));
}

TEST_F(QuerySupportTest, AFourthClientIsRefusedAndTheOthersAreUnaffected) {
    listen();
    std::vector<std::unique_ptr<QueryClient>> clients;
    for (size_t n = 1; n <= 3; ++n) clients.push_back(connect(n));
    EXPECT_EQ(1, log.count("当前连接用户数： 3"));

    QueryClient fourth;
    ASSERT_TRUE(fourth.connect(kLoopback, port, 5000));
    fourth.request("HEARTBEAT");
    EXPECT_TRUE(ClosedByStation(fourth));
    EXPECT_TRUE(WaitUntil([&] {
        return log.count("超过最大连接数 3,拒绝来自" + NameOf(fourth) + "的连接", "QuerySupport",
                         velk::LevelError) == 1;
    })) << log.dump();
    EXPECT_EQ(3u, server->connectionCount());
    for (auto& c : clients) EXPECT_TRUE(heartbeat(*c));

    // One leaves: its slot is free for the next.
    clients[1]->close();
    EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == 2; }));
    auto next = connect(3);
    EXPECT_TRUE(heartbeat(*next));
    EXPECT_TRUE(heartbeat(*clients[0]));
    EXPECT_TRUE(heartbeat(*clients[2]));
}

TEST_F(QuerySupportTest, IdleClientsAreDroppedAfterThirtySecondsAndHeartbeatsKeepOneAlive) {
    platform::ScopedFakeClock clock;
    listen();
    auto idle = connect(1);
    auto beating = connect(2);
    const std::string idleName = NameOf(*idle);
    const std::string beatingName = NameOf(*beating);

    // Every read is preceded by a pause of 100 ms, on this clock too.
    ASSERT_TRUE(heartbeat(*beating));
    clock.advance(29800);  // the idle client: 29,900 ms
    ASSERT_TRUE(heartbeat(*beating));
    EXPECT_TRUE(ClosedByStation(*idle));
    EXPECT_EQ(1, log.count("从" + idleName + " 发起的连接30000豪秒未收到包，断开连接",
                           "QuerySupport", velk::LevelInfo))
        << log.dump();

    // A heartbeat every five seconds keeps the other one for a minute.
    for (int i = 0; i < 12; ++i) {
        clock.advance(5000);
        ASSERT_TRUE(heartbeat(*beating)) << i;
    }
    EXPECT_EQ(1u, server->connectionCount());
    EXPECT_EQ(0, log.count("从" + beatingName + " 发起的连接"));

    clock.advance(30000);
    EXPECT_TRUE(ClosedByStation(*beating));
    EXPECT_EQ(1, log.count("从" + beatingName + " 发起的连接30000豪秒未收到包，断开连接"))
        << log.dump();
    EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(QuerySupportTest, AClientThatNeverReadsIsCutOffAtTheCapWhileOthersAreServed) {
    // The test's clock makes the pauses before reads instant.
    platform::ScopedFakeClock clock;
    listen();
    auto flooder = connect(1);
    const std::string flooderName = NameOf(*flooder);
    auto watcher = connect(2);

    // The station goes on receiving meanwhile.
    std::atomic<bool> running{true};
    std::thread station([&] {
        MonitorStatus s;
        while (running.load()) {
            ++s.packetsReceived;
            host->setStatus(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Requests without end, replies never read. The first burst is there
    // before the watcher starts, so the flooder is never idle.
    std::string burst;
    for (int i = 0; i < 400; ++i) burst += "type=QUERYRUNSTATUS\n\n";
    ASSERT_TRUE(flooder->sendRaw(burst));
    std::thread flood([&] {
        for (int i = 0; i < 2000 && flooder->sendRaw(burst); ++i) {
        }
    });

    // The watcher's packet counts: served throughout, and growing.
    long long lastSeen = -1;
    int rises = 0;
    auto poll = [&] {
        std::string reply;
        // Each of its reads moves the test's clock on by the pause; this
        // keeps it from running far ahead of the flooder.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!watcher->request("QUERYRUNSTATUS") || !watcher->readReply(&reply, 20000)) return false;
        for (const auto& [name, value] : QueryClient::Fields(reply)) {
            if (name != "numOfPkts") continue;
            rises += lastSeen >= 0 && std::stoll(value) > lastSeen ? 1 : 0;
            lastSeen = std::stoll(value);
        }
        return true;
    };
    bool watcherServed = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (watcherServed && log.count("警告，client端接收速度过慢") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        watcherServed = poll();
    // Whatever happened, the flooding thread must not stay blocked.
    ::shutdown(flooder->socket(), SHUT_RDWR);
    flood.join();
    for (int i = 0; i < 200 && watcherServed && rises < 2; ++i) watcherServed = poll();
    running.store(false);
    station.join();
    ASSERT_TRUE(watcherServed) << log.dump();
    EXPECT_EQ(1, log.count("警告，client端接收速度过慢", "QueryConnection", velk::LevelWarn));
    EXPECT_TRUE(WaitUntil([&] {
        return log.count("从" + flooderName + "发起的连接 非正常关闭", "QuerySupport") == 1;
    })) << log.dump();
    EXPECT_GE(rises, 2);
    EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == 1; }));
    EXPECT_TRUE(heartbeat(*watcher));
}

TEST_F(QuerySupportTest, AResetConnectionIsDroppedAsAbnormal) {
    listen();
    auto a = connect(1);
    const std::string name = NameOf(*a);
    ASSERT_TRUE(heartbeat(*a));
    // Unread data at close makes the system reset the connection.
    linger hard{1, 0};
    ASSERT_EQ(0, setsockopt(a->socket(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard));
    a->close();
    EXPECT_TRUE(WaitUntil([&] { return server->connectionCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return log.count("从" + name + "发起的连接 非正常关闭") == 1; }))
        << log.dump();
}

TEST_F(QuerySupportTest, StopEndsTheThreadWithItsThreeLinesAndClosesEveryClient) {
    listen();
    auto a = connect(1);
    auto b = connect(2);
    const auto start = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const auto events = log.events();
    std::vector<std::string> tail;
    for (const auto& e : events)
        if (e.module == "QuerySupport") tail.push_back(e.text);
    ASSERT_GE(tail.size(), 3u) << log.dump();
    EXPECT_EQ("小站关闭", tail[tail.size() - 3]);
    EXPECT_EQ("所有监控连接关闭", tail[tail.size() - 2]);
    EXPECT_EQ("监控线程退出", tail[tail.size() - 1]);
    EXPECT_TRUE(ClosedByStation(*a));
    EXPECT_TRUE(ClosedByStation(*b));
    EXPECT_EQ(0u, server->connectionCount());
    server->stop();  // again: nothing happens
    EXPECT_EQ(1, log.count("监控线程退出"));
}

TEST_F(QuerySupportTest, AStoppingStationReadsNothingMore) {
    listen();
    auto a = connect(1);
    ASSERT_TRUE(heartbeat(*a));
    host->exiting.store(true);
    ASSERT_TRUE(a->request("HEARTBEAT"));
    std::string reply;
    EXPECT_FALSE(a->readReply(&reply, 300));
    EXPECT_FALSE(a->closed());
    server->stop();
    EXPECT_EQ(1, log.count("小站关闭"));
}

TEST_F(QuerySupportTest, ListenerFailuresAreLoggedAndReported) {
    QuerySupport s{SharedPtr<QueryHost>(host)};
    // No interface of this machine has this address.
    EXPECT_EQ(-1, s.startListening(Ipv4FromOctets(192, 0, 2, 1), 0));
    EXPECT_EQ(1, log.count("套接字绑定失败：" + std::to_string(EADDRNOTAVAIL) + "，" +
                               std::strerror(EADDRNOTAVAIL),
                           "QuerySupport", velk::LevelError))
        << log.dump();
    EXPECT_EQ(0, s.listeningPort());

    // A port another socket listens on.
    platform::SocketHandle other = platform::OpenStreamSocket();
    ASSERT_TRUE(platform::BindStreamSocket(other, kLoopback, 0));
    ASSERT_TRUE(platform::ListenStream(other, 1));
    EXPECT_EQ(-1, s.startListening(kLoopback, platform::LocalPort(other)));
    EXPECT_EQ(1, log.count("套接字绑定失败：" + std::to_string(EADDRINUSE)));
    platform::CloseSocket(other);
    EXPECT_EQ(0, log.count("开始在"));
}

}  // namespace
