/*
 * Exercises the stream-socket wrappers over loopback: a listener on a system-chosen port, a
 * blocking client from ConnectStream and the accepted non-blocking end exchanging bytes, plus
 * failing binds and connects and WakeSignal and WaitReadiness on their own. Listener holds a
 * non-blocking listening socket and accepts only after WaitReadiness says a connection is pending.
 */
#include "platform/StreamSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

uint32_t Loopback() {
    const uint8_t octets[4] = {127, 0, 0, 1};
    uint32_t v = 0;
    // Builds from the last octet down, so the first octet lands in the lowest byte: 1, then 0x100,
    // 0x10000, and finally 0x0100007F.
    for (int i = 3; i >= 0; --i) v = v << 8 | octets[i];
    return v;
}

struct Listener {
    SocketHandle sock = OpenStreamSocket();
    uint16_t port = 0;
    Listener() {
        // Port 0 lets the system choose; the constructor reads the chosen port back afterwards.
        EXPECT_TRUE(BindStreamSocket(sock, Loopback(), 0));
        EXPECT_TRUE(ListenStream(sock, 3));
        // Non-blocking so that an accept with nothing pending fails instead of hanging the test.
        EXPECT_TRUE(SetNonBlocking(sock, true));
        port = LocalPort(sock);
    }
    ~Listener() { CloseSocket(sock); }
    SocketHandle acceptOne(uint32_t* addr = nullptr, uint16_t* port = nullptr) {
        ReadinessEntry e{sock, kReadable};
        // Waits up to 5 s for a pending connection before accepting.
        EXPECT_EQ(1, WaitReadiness(&e, 1, 5000));
        return AcceptStream(sock, addr, port);
    }
};

TEST(StreamSocket, AcceptedClientIsSeenWithItsAddressAndTalksBothWays) {
    Listener l;
    ASSERT_NE(0, l.port);
    EXPECT_EQ(Loopback(), LocalAddress(l.sock));
    SocketHandle client = ConnectStream(Loopback(), l.port, 2000);
    ASSERT_NE(kInvalidSocket, client);
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    SocketHandle server = l.acceptOne(&peer, &peerPort);
    ASSERT_NE(kInvalidSocket, server);
    EXPECT_EQ(Loopback(), peer);
    EXPECT_EQ(LocalPort(client), peerPort);

    // Nothing there yet: the accepted socket does not block.
    char buf[16];
    // The accepted socket is non-blocking from AcceptStream, so with no data the receive fails
    // with EAGAIN.
    EXPECT_EQ(-1, ReceiveStream(server, buf, sizeof buf));
    EXPECT_TRUE(WouldBlock(errno));

    ASSERT_EQ(5, SendStream(client, "hello", 5));
    ReadinessEntry e{server, kReadable | kWritable};
    ASSERT_EQ(1, WaitReadiness(&e, 1, 2000));
    // Data is waiting and the send buffer has room, so both asked flags come back.
    EXPECT_EQ(kReadable | kWritable, e.ready);
    ASSERT_EQ(5, ReceiveStream(server, buf, sizeof buf));
    EXPECT_EQ("hello", std::string(buf, 5));
    ASSERT_EQ(3, SendStream(server, "abc", 3));
    ASSERT_EQ(3, ReceiveStream(client, buf, sizeof buf));

    // The peer's end of stream reads as 0 bytes.
    CloseSocket(client);
    e = ReadinessEntry{server, kReadable};
    ASSERT_EQ(1, WaitReadiness(&e, 1, 2000));
    EXPECT_EQ(0, ReceiveStream(server, buf, sizeof buf));
    // Writing to a closed peer fails instead of raising SIGPIPE.
    long sent = 0;
    // The first sends after the close can still be taken locally until the closed peer answers
    // with a reset; up to 100 tries let the failure show.
    for (int i = 0; i < 100 && sent >= 0; ++i) sent = SendStream(server, "x", 1);
    EXPECT_EQ(-1, sent);
    // The test expects the failed send to leave no pending error behind.
    EXPECT_EQ(0, PendingSocketError(server));
    CloseSocket(server);
}

TEST(StreamSocket, BindToAnAddressOfNoInterfaceFails) {
    SocketHandle s = OpenStreamSocket();
    ASSERT_NE(kInvalidSocket, s);
    const uint32_t testNet = 0x010200C0;  // 192.0.2.1, documentation range
    EXPECT_FALSE(BindStreamSocket(s, testNet, 0));
    EXPECT_EQ(EADDRNOTAVAIL, errno);
    CloseSocket(s);
}

TEST(StreamSocket, ConnectToAClosedPortIsRefused) {
    uint16_t port;
    {
        // The inner scope closes the listener, so nobody listens on its port when the connect
        // comes.
        Listener l;
        port = l.port;
    }
    EXPECT_EQ(kInvalidSocket, ConnectStream(Loopback(), port, 2000));
    EXPECT_EQ(ECONNREFUSED, errno);
}

TEST(WakeSignal, EndsAWaitFromAnotherThreadAndKeepsEarlierSignals) {
    WakeSignal w;
    ASSERT_TRUE(w.valid());
    ReadinessEntry e{w.handle(), kReadable};
    // Timeout 0 only looks: nothing signalled, nothing ready.
    EXPECT_EQ(0, WaitReadiness(&e, 1, 0));

    w.signal();
    w.signal();
    EXPECT_EQ(1, WaitReadiness(&e, 1, 0));
    // Two signals and one clear: the clear takes both back.
    w.clear();
    EXPECT_EQ(0, WaitReadiness(&e, 1, 0));

    const auto start = std::chrono::steady_clock::now();
    std::thread t([&w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        w.signal();
    });
    EXPECT_EQ(1, WaitReadiness(&e, 1, 10000));
    t.join();
    // The 10 s limit was not reached, so the thread's signal is what ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(WaitReadiness, ReportsAClosedHandleAsInvalid) {
    ReadinessEntry e{SocketHandle(1 << 20), kReadable};
    EXPECT_EQ(1, WaitReadiness(&e, 1, 0));
    // Only kInvalid is reported, not the kReadable that was asked for.
    EXPECT_EQ(unsigned(kInvalid), e.ready);
}

}  // namespace
}  // namespace platform
