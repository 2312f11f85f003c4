#include "tests/support/LoopbackTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/WirePacket.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left, clamped at 0 so a passed deadline makes poll return at once rather than get a
// negative timeout, which poll takes as waiting forever.
int MillisLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// True when poll reports any event, error and hang-up included, which the following recv or send
// then meets; on EINTR it polls again with the time left recomputed, so a signal neither ends the
// wait early nor extends it.
bool WaitFd(int fd, short events, Clock::time_point until) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, MillisLeft(until));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

// If socket, bind, listen or getsockname fails, the listener is closed and left -1 with port 0, so
// listening() is false. With fill, an extra client connects to this listener and is never
// accepted, taking up the backlog; its connect result is not checked.
LoopbackServer::LoopbackServer(int backlog, bool fill) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    const sockaddr_in a = Loopback(0);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, backlog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(bound.sin_port);
    if (fill) {
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = Loopback(port_);
        if (filler_ >= 0) ::connect(filler_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

LoopbackServer::~LoopbackServer() {
    closeConnection();
    closeListener();
    if (filler_ >= 0) ::close(filler_);
}

// Any earlier connection is closed first, even if the wait then fails; a receive buffer set by
// setReceiveBuffer is applied to every accepted connection while it stays above 0.
bool LoopbackServer::accept(int timeoutMs) {
    closeConnection();
    if (listener_ < 0) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!WaitFd(listener_, POLLIN, until)) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ >= 0 && receiveBuffer_ > 0)
        ::setsockopt(conn_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    return conn_ >= 0;
}

void LoopbackServer::closeConnection() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
}

void LoopbackServer::closeListener() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

bool LoopbackServer::readExact(size_t n, std::vector<uint8_t>* out, int timeoutMs) {
    out->clear();
    if (conn_ < 0) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // out is sized to n and filled in place; recv uses MSG_DONTWAIT because poll has just reported
    // data, and EAGAIN or EINTR loop back to poll. On end of stream or another error out is cut to
    // the bytes received.
    out->resize(n);
    size_t got = 0;
    while (got < n) {
        if (!WaitFd(conn_, POLLIN, until)) return false;
        const ssize_t r = ::recv(conn_, out->data() + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += size_t(r);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            out->resize(got);
            return false;
        }
    }
    return true;
}

bool LoopbackServer::readPacket(std::vector<uint8_t>* out, int timeoutMs) {
    std::vector<uint8_t> header;
    if (!readExact(20, &header, timeoutMs)) return false;
    // Payload length from header bytes 10 and 11, little-endian, where Wire puts the sent body
    // length; a zero length reads no body, and out is replaced only when the whole packet arrived.
    const size_t payload = size_t(header[10] | header[11] << 8);
    std::vector<uint8_t> body;
    if (payload > 0 && !readExact(payload, &body, timeoutMs)) return false;
    *out = header;
    out->insert(out->end(), body.begin(), body.end());
    return true;
}

bool LoopbackServer::send(const std::vector<uint8_t>& bytes, int timeoutMs) {
    if (conn_ < 0) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of SIGPIPE;
        // partial writes advance done and retry at once, and the loop waits for POLLOUT only when
        // nothing could be written.
        const ssize_t n =
            ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (!WaitFd(conn_, POLLOUT, until)) return false;
    }
    return true;
}

// With no connection there is nothing to wait for, so it counts as closed. Arriving data is
// drained until the end of stream shows; a read error such as a reset also counts as closed, while
// a timeout returns false.
bool LoopbackServer::waitClosed(int timeoutMs) {
    if (conn_ < 0) return true;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        if (!WaitFd(conn_, POLLIN, until)) return false;
        const ssize_t r = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
        if (r == 0) return true;
        if (r < 0 && errno != EAGAIN && errno != EINTR) return true;
    }
}

// 0 when no port could be bound.
uint16_t ClosedLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    const sockaddr_in a = Loopback(0);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        port = ntohs(bound.sin_port);
    // Closed without listening: the port stays free and refuses connections.
    ::close(s);
    return port;
}

std::vector<uint8_t> PacketBytes(int8_t type, uint8_t flags, const std::vector<uint8_t>& payload,
                                 uint32_t channelId) {
    // Sequence number 0 for every packet made here.
    return ClearPacketBytes(channelId, 0, type, flags, payload);
}

}  // namespace testsupport
