/*
 * Thin wrappers over the Linux socket calls for IPv4 TCP: each opens, binds, accepts, reads,
 * writes or waits with one or two system calls, retries the calls a signal interrupts, and reports
 * failure through its return value and errno. Every socket and the eventfd created here is
 * close-on-exec, and accepted sockets are non-blocking whatever the listener's mode. WaitReadiness
 * turns the Readiness flags into one poll call and back again. A WakeSignal handle can be put
 * among its entries so that another thread can end the wait.
 */
#include "platform/StreamSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <vector>

namespace platform {
namespace {

// The address is already in network order and is stored unchanged; only the port is converted, so
// port 8080 (0x1F90) lies in memory as the bytes 0x1F then 0x90.
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

// False when getsockname fails, in which case *out is not to be read.
bool LocalEndpoint(SocketHandle sock, sockaddr_in* out) {
    socklen_t len = sizeof *out;
    return ::getsockname(sock, reinterpret_cast<sockaddr*>(out), &len) == 0;
}

}  // namespace

SocketHandle OpenStreamSocket() {
    // Left blocking, unlike OpenTcpSocket; ConnectStream switches the mode itself.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? kInvalidSocket : s;
}

bool BindStreamSocket(SocketHandle sock, uint32_t address, uint16_t port) {
    // Without it a restarted station could not listen again until the
    // connections of its previous run had left TIME_WAIT; on Linux it never
    // lets two sockets listen on the same port.
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the system pick a free port, which LocalPort reads back after the bind.
    sockaddr_in a = Endpoint(address, port);
    return ::bind(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool ListenStream(SocketHandle sock, int backlog) {
    return ::listen(sock, backlog) == 0;
}

SocketHandle AcceptStream(SocketHandle listener, uint32_t* peerAddress, uint16_t* peerPort) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int s;
    // A signal during the call retries it; EAGAIN on a non-blocking listener with nothing pending
    // ends the loop with kInvalidSocket.
    do {
        s = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len,
                      SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return kInvalidSocket;
    if (peerAddress != nullptr) *peerAddress = a.sin_addr.s_addr;
    if (peerPort != nullptr) *peerPort = ntohs(a.sin_port);
    return s;
}

bool SetNonBlocking(SocketHandle sock, bool on) {
    // Read-modify-write keeps the other status flags, so only O_NONBLOCK changes.
    int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(sock, F_SETFL, flags) == 0;
}

bool SetSendBufferSize(SocketHandle sock, int bytes) {
    return ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

// Port 0 on failure cannot be told apart from an unbound socket, whose port is also 0.
uint16_t LocalPort(SocketHandle sock) {
    sockaddr_in a{};
    return LocalEndpoint(sock, &a) ? ntohs(a.sin_port) : 0;
}

uint32_t LocalAddress(SocketHandle sock) {
    sockaddr_in a{};
    return LocalEndpoint(sock, &a) ? a.sin_addr.s_addr : 0;
}

// A nonzero result is either the socket's own error or, when getsockopt itself failed, that call's
// errno.
int PendingSocketError(SocketHandle sock) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// Both values are compared because POSIX lets them differ; on Linux they are equal.
bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

long ReceiveStream(SocketHandle sock, void* buffer, size_t capacity) {
    for (;;) {
        // Whether this waits depends on the socket's mode; an interrupted call is retried, and n
        // is returned as is: 0 at end of stream, -1 with errno set.
        ssize_t n = ::recv(sock, buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

long SendStream(SocketHandle sock, const void* data, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into -1 with EPIPE instead of the
        // SIGPIPE that would end the process.
        ssize_t n = ::send(sock, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

// The socket is non-blocking only so that the connect can be bounded by poll, and is switched back
// to blocking before it is returned; on any failure it is closed and kInvalidSocket returned with
// the failing step's errno.
SocketHandle ConnectStream(uint32_t address, uint16_t port, int timeoutMs) {
    SocketHandle s = OpenStreamSocket();
    if (s == kInvalidSocket) return s;
    // close can overwrite errno, so the error that made the connection fail is saved around it.
    auto fail = [s] {
        int saved = errno;
        ::close(s);
        errno = saved;
        return kInvalidSocket;
    };
    if (!SetNonBlocking(s, true)) return fail();
    sockaddr_in a = Endpoint(address, port);
    // A loopback connect can succeed at once and skip the wait.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) return fail();
        pollfd p{s, POLLOUT, 0};
        int n;
        do {
            // A negative timeoutMs waits without limit; a signal restarts the wait with the full
            // timeout again.
            n = ::poll(&p, 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        if (n == 0) errno = ETIMEDOUT;
        if (n <= 0) return fail();
        // Writability only says the attempt ended; SO_ERROR tells whether it failed, for example
        // with ECONNREFUSED for a port nobody listens on.
        int err = PendingSocketError(s);
        if (err != 0) {
            errno = err;
            return fail();
        }
    }
    if (!SetNonBlocking(s, false)) return fail();
    return s;
}

bool SetStreamTimeouts(SocketHandle sock, int receiveMs, int sendMs) {
    auto tv = [](int ms) {
        timeval t{};
        // 2500 ms gives 2 s and 500000 µs; 0 gives a zero timeval, which the system takes as no
        // limit.
        t.tv_sec = ms / 1000;
        t.tv_usec = (ms % 1000) * 1000;
        return t;
    };
    timeval r = tv(receiveMs), w = tv(sendMs);
    return ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) == 0 &&
           ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) == 0;
}

bool ResolveIpv4(const std::string& host, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Whatever getaddrinfo reports is turned into EHOSTUNREACH, and only the first result is used.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        errno = EHOSTUNREACH;
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

int WaitReadiness(ReadinessEntry* entries, size_t count, int timeoutMs) {
    // Most waits are over a handful of sockets; keep them off the heap.
    pollfd small[8];
    std::vector<pollfd> large;
    pollfd* fds = small;
    // More than 8 entries go to the vector instead of the stack array.
    if (count > std::size(small)) {
        large.resize(count);
        fds = large.data();
    }
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        if (entries[i].wanted & kReadable) events |= POLLIN;
        if (entries[i].wanted & kWritable) events |= POLLOUT;
        fds[i] = pollfd{entries[i].sock, events, 0};
        // Cleared first so that an early return after a failed or interrupted poll leaves no stale
        // flags.
        entries[i].ready = 0;
    }
    int n = ::poll(fds, nfds_t(count), timeoutMs);
    // An interrupted poll reads as a time-out, so callers simply loop as they would after one.
    if (n < 0) return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        unsigned got = 0;
        if (r & POLLIN) got |= kReadable;
        if (r & POLLOUT) got |= kWritable;
        // poll reports hang-up, error and invalid handle even when they were not asked for, so
        // ready can hold flags beyond wanted.
        if (r & POLLHUP) got |= kHangUp;
        if (r & POLLERR) got |= kError;
        if (r & POLLNVAL) got |= kInvalid;
        entries[i].ready = got;
        // Counts entries with any flag set, the same count poll itself returns.
        if (got != 0) ++ready;
    }
    return ready;
}

WakeSignal::WakeSignal() {
    // The counter starts at 0, not readable; non-blocking so that clear never waits on an empty
    // counter.
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    handle_ = fd < 0 ? kInvalidSocket : fd;
}

WakeSignal::~WakeSignal() {
    if (handle_ != kInvalidSocket) ::close(handle_);
}

void WakeSignal::signal() {
    // Without an eventfd every call does nothing and valid() reports false.
    if (handle_ == kInvalidSocket) return;
    uint64_t one = 1;
    // Fails only when the counter is full, and then it is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(handle_, &one, sizeof one);
}

void WakeSignal::clear() {
    if (handle_ == kInvalidSocket) return;
    uint64_t value = 0;
    // An eventfd read without EFD_SEMAPHORE returns the whole counter and resets it to 0, so two
    // signals are cleared by one read; on an empty counter the read fails with EAGAIN instead of
    // waiting.
    [[maybe_unused]] ssize_t n = ::read(handle_, &value, sizeof value);
}

}  // namespace platform
