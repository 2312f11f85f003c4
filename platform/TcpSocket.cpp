/*
 * Non-blocking IPv4 TCP helpers: every socket opened or accepted here is non-blocking, and
 * SendSome and ReceiveSome also pass MSG_DONTWAIT, so a call that would have to wait returns
 * kWouldBlock instead. A connection is made in two steps: StartConnect, then PollSocket for
 * writability and PendingSocketError for the outcome. Reads and sends are retried after signals
 * but never waited for. Addresses pass through in network order; ports are converted.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

}  // namespace

bool ParseDottedIpv4(const std::string& text, uint32_t* address) {
    in_addr a{};
    // inet_pton for AF_INET takes only four dotted decimal parts, so names, three parts, octets
    // over 255 and leading spaces all fail; a null address only validates.
    if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if (address != nullptr) *address = a.s_addr;
    return true;
}

std::string DottedIpv4(uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char buf[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN fits the longest dotted form; an empty string comes back if the conversion
    // fails.
    return ::inet_ntop(AF_INET, &a, buf, sizeof buf) != nullptr ? buf : "";
}

SocketHandle OpenTcpSocket() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    return s < 0 ? kInvalidSocket : s;
}

ConnectStep StartConnect(SocketHandle sock, uint32_t address, uint16_t port) {
    const sockaddr_in a = Endpoint(address, port);
    for (;;) {
        // On a non-blocking socket a loopback connect may finish at once (Connected); more often
        // it reports EINPROGRESS.
        if (::connect(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
            return ConnectStep::Connected;
        if (errno == EINTR) continue;
        return errno == EINPROGRESS ? ConnectStep::InProgress : ConnectStep::Failed;
    }
}

int PollSocket(SocketHandle sock, bool wantRead, bool wantWrite, int timeoutMs) {
    pollfd p{};
    p.fd = sock;
    p.events = short((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    // An unopened handle is reported as a failure with EBADF instead of as readiness.
    if ((p.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    int result = 0;
    // A hang-up or an error is for the next read or send to report.
    const bool broken = (p.revents & (POLLERR | POLLHUP)) != 0;
    // For example, when the peer resets while only reading is asked, POLLERR maps to kReadable and
    // the next ReceiveSome returns -1 with the error; an unasked direction stays unset, so a
    // hang-up with neither direction asked returns 0.
    if ((p.revents & POLLIN) != 0 || (broken && wantRead)) result |= kReadable;
    if ((p.revents & POLLOUT) != 0 || (broken && wantWrite)) result |= kWritable;
    return result;
}

long SendSome(SocketHandle sock, const void* data, size_t length) {
    for (;;) {
        // MSG_DONTWAIT keeps the send from waiting even on a socket switched to blocking;
        // MSG_NOSIGNAL turns a closed peer into -1 instead of SIGPIPE.
        const ssize_t n = ::send(sock, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

long ReceiveSome(SocketHandle sock, void* buffer, size_t capacity) {
    for (;;) {
        const ssize_t n = ::recv(sock, buffer, capacity, MSG_DONTWAIT);
        // 0 is the orderly close and is returned as is, distinct from kWouldBlock (-2) and -1.
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    }
}

SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog) {
    SocketHandle s = OpenTcpSocket();
    if (s == kInvalidSocket) return s;
    int on = 1;
    const sockaddr_in a = Endpoint(address, port);
    // The three steps run in order and stop at the first failure; the socket is then closed and
    // the failing call's errno kept.
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s, backlog) != 0) {
        const int saved = errno;
        CloseSocket(s);
        errno = saved;
        return kInvalidSocket;
    }
    return s;
}

SocketHandle AcceptConnection(SocketHandle listener, uint32_t* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    for (;;) {
        // SOCK_NONBLOCK makes the accepted socket non-blocking regardless of the listener's mode.
        const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len,
                                SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (s >= 0) {
            if (peer != nullptr) *peer = a.sin_addr.s_addr;
            return s;
        }
        if (errno == EINTR) continue;
        return kInvalidSocket;
    }
}

bool SetNoDelay(SocketHandle sock, bool on) {
    int v = on ? 1 : 0;
    // Turns off Nagle's coalescing so that small sends go out without waiting for earlier ones to
    // be acknowledged.
    return ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

}  // namespace platform
