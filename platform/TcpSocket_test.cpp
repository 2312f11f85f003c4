/*
 * Checks the non-blocking TCP helpers over loopback: dotted address parsing, a connected pair
 * built by Pair, data with kWouldBlock when nothing is there, orderly close, refused connects and
 * an accept with nothing waiting. Pair follows the two-step connect described in the header, then
 * accepts only after the listener reads as ready.
 */
#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using namespace platform;

uint32_t Loopback() {
    uint32_t a = 0;
    EXPECT_TRUE(ParseDottedIpv4("127.0.0.1", &a));
    return a;
}

// Connects a client to the listener and returns both ends.
bool Pair(SocketHandle listener, SocketHandle* client, SocketHandle* server) {
    *client = OpenTcpSocket();
    // LocalPort of a listener opened on port 0 gives the port the system picked.
    const ConnectStep step = StartConnect(*client, Loopback(), LocalPort(listener));
    if (step == ConnectStep::Failed) return false;
    // InProgress must turn writable within 5 s, and SO_ERROR must then be 0, before the connection
    // counts as made.
    if (step == ConnectStep::InProgress &&
        (PollSocket(*client, false, true, 5000) & kWritable) == 0)
        return false;
    if (PendingSocketError(*client) != 0) return false;
    // The accept is tried only after the listener is readable, since AcceptConnection never waits.
    if ((PollSocket(listener, true, false, 5000) & kReadable) == 0) return false;
    *server = AcceptConnection(listener);
    return *server != kInvalidSocket;
}

TEST(TcpSocketTest, DottedAddressesOnly) {
    uint32_t a = 0;
    EXPECT_TRUE(ParseDottedIpv4("10.1.2.3", &a));
    EXPECT_EQ("10.1.2.3", DottedIpv4(a));
    for (const char* bad : {"", "localhost", "10.1.2", "10.1.2.256", " 10.1.2.3", "::1"})
        EXPECT_FALSE(ParseDottedIpv4(bad, &a)) << bad;
}

TEST(TcpSocketTest, NonBlockingStreamBothWays) {
    const SocketHandle listener = OpenTcpListener(Loopback(), 0, 4);
    ASSERT_NE(kInvalidSocket, listener);
    ASSERT_NE(0, LocalPort(listener));
    SocketHandle client = kInvalidSocket, server = kInvalidSocket;
    ASSERT_TRUE(Pair(listener, &client, &server));

    char buf[16];
    EXPECT_EQ(kWouldBlock, ReceiveSome(client, buf, sizeof buf)) << "nothing sent yet";
    // A zero timeout only looks; with no data it reports nothing ready.
    EXPECT_EQ(0, PollSocket(client, true, false, 0));
    EXPECT_EQ(5, SendSome(server, "hello", 5));
    ASSERT_EQ(kReadable, PollSocket(client, true, false, 5000));
    EXPECT_EQ(5, ReceiveSome(client, buf, sizeof buf));
    EXPECT_EQ("hello", std::string(buf, 5));

    CloseSocket(server);
    // The close shows as readability so that the following read can report the end.
    ASSERT_NE(0, PollSocket(client, true, false, 5000) & kReadable);
    EXPECT_EQ(0, ReceiveSome(client, buf, sizeof buf)) << "an orderly close reads as 0";
    // Sending to a closed peer fails without raising SIGPIPE.
    long r = 0;
    // Sends can still succeed until the closed peer's reset comes back; the loop stops at the
    // first -1.
    for (int i = 0; i < 100 && r >= 0; ++i) r = SendSome(client, "x", 1);
    EXPECT_EQ(-1, r);
    CloseSocket(client);
    CloseSocket(listener);
}

TEST(TcpSocketTest, AConnectionToAClosedPortFails) {
    const SocketHandle listener = OpenTcpListener(Loopback(), 0, 4);
    const uint16_t port = LocalPort(listener);
    CloseSocket(listener);
    const SocketHandle s = OpenTcpSocket();
    // Whether refusal comes at once or after the wait depends on the system, so both outcomes are
    // accepted.
    const ConnectStep step = StartConnect(s, Loopback(), port);
    if (step == ConnectStep::InProgress) {
        ASSERT_NE(0, PollSocket(s, false, true, 5000) & kWritable);
        EXPECT_EQ(ECONNREFUSED, PendingSocketError(s));
    } else {
        EXPECT_EQ(ConnectStep::Failed, step);
    }
    CloseSocket(s);
}

TEST(TcpSocketTest, AcceptWithNothingWaitingSaysSo) {
    const SocketHandle listener = OpenTcpListener(Loopback(), 0, 4);
    // errno is cleared first so that the check sees what the accept left.
    errno = 0;
    EXPECT_EQ(kInvalidSocket, AcceptConnection(listener));
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    CloseSocket(listener);
}

}  // namespace
