/*
 * Thin POSIX wrappers for IPv4 UDP. A receiver can be set up with OpenUdpSocket, SetReuseAddress,
 * BindAnyAddress, JoinMulticastGroup and ReceiveOwnGroupsOnly, then wait in PollReadable and take
 * datagrams with ReceiveDatagram; OpenMulticastSender and SendDatagram form the sending side.
 * Failures come back as false, -1 or kInvalidSocket, with errno left by the failing system call.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

SocketHandle OpenUdpSocket() {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started with exec.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return s < 0 ? kInvalidSocket : s;
}

void CloseSocket(SocketHandle sock) {
    if (sock != kInvalidSocket) ::close(sock);
}

bool SetReuseAddress(SocketHandle sock, bool on) {
    int v = on ? 1 : 0;
    return ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) == 0;
}

bool BindAnyAddress(SocketHandle sock, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The wildcard goes through htonl, while group and interface addresses below are stored as
    // given because they arrive in network byte order.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    return ::bind(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool JoinMulticastGroup(SocketHandle sock, uint32_t groupAddr, uint32_t interfaceAddr) {
    ip_mreq m{};
    m.imr_multiaddr.s_addr = groupAddr;
    m.imr_interface.s_addr = interfaceAddr;
    return ::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
}

bool ReceiveOwnGroupsOnly(SocketHandle sock) {
    int off = 0;
    // IP_MULTICAST_ALL is Linux-specific and on by default, hence the explicit 0.
    return ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) == 0;
}

bool SetReceiveBufferSize(SocketHandle sock, int bytes) {
    return ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

int PollReadable(SocketHandle sock, int timeoutMs) {
    pollfd p{};
    p.fd = sock;
    p.events = POLLIN | POLLRDHUP;
    int n = ::poll(&p, 1, timeoutMs);
    // A signal ends poll early with EINTR; reporting 0 lets the caller carry on as after a
    // timeout.
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    // POLLNVAL means the descriptor is not open, which is turned into an EBADF failure.
    if ((p.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    // A shut-down socket polls readable for ever and reads nothing.
    if ((p.revents & (POLLRDHUP | POLLHUP)) != 0) return kPollShutDown;
    return 1;
}

long ReceiveDatagram(SocketHandle sock, void* buffer, size_t capacity) {
    for (;;) {
        // MSG_TRUNC makes the call report the datagram's real length, so an
        // oversized datagram is recognised instead of being taken cut short.
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT keeps the call from blocking when the datagram the poll saw is gone; the
        // call then fails with EAGAIN.
        ssize_t n = ::recvfrom(sock, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An interrupted read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        // An empty datagram still names its sender; "nothing from nobody"
        // is the end of reception on this socket.
        if (n == 0 && fromLength == 0) return kReceiveShutDown;
        return long(n);
    }
}

SocketHandle OpenMulticastSender(uint32_t interfaceAddr, int ttl) {
    // The wildcard would let the system pick the default interface.
    if (interfaceAddr == 0) {
        errno = EINVAL;
        return kInvalidSocket;
    }
    SocketHandle s = OpenUdpSocket();
    if (s == kInvalidSocket) return s;
    in_addr iface{};
    iface.s_addr = interfaceAddr;
    unsigned char t = static_cast<unsigned char>(ttl);
    // Loopback is on, so receivers on this host get the datagrams.
    unsigned char loop = 1;
    if (::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0 ||
        ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) != 0 ||
        ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        // close may overwrite errno, so the setsockopt error is saved and restored around it.
        int saved = errno;
        CloseSocket(s);
        errno = saved;
        return kInvalidSocket;
    }
    return s;
}

bool SendDatagram(SocketHandle sock, uint32_t groupAddr, uint16_t port, const void* data,
                  size_t length) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = groupAddr;
    a.sin_port = htons(port);
    ssize_t n = ::sendto(sock, data, length, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // A short send counts as a failure, so a partial datagram is never reported as sent.
    return n >= 0 && size_t(n) == length;
}

}  // namespace platform
