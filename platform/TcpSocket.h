#pragma once
// TCP sockets as the station's session and the stand-in master station use
// them, beside the stream sockets of platform/StreamSocket.h: every socket
// is non-blocking, so that no read, send or connect can hold a thread longer
// than its caller allows. Callers wait for readiness with PollSocket in
// slices of their own choosing and look at their stop flags and time limits
// in between.
//
// Addresses are IPv4 values in network byte order, ports in host byte order.
// Calls that fail return false, -1 or kInvalidSocket and leave errno set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Socket.h"
#include "platform/StreamSocket.h"

namespace platform {

// A send or receive that could not move a byte without waiting.
constexpr long kWouldBlock = -2;

// The address of a dotted-decimal text such as "127.0.0.1"; false for any
// other text (names are not looked up).
bool ParseDottedIpv4(const std::string& text, uint32_t* address);
std::string DottedIpv4(uint32_t address);

// A new non-blocking IPv4 stream socket, or kInvalidSocket.
SocketHandle OpenTcpSocket();

enum class ConnectStep { Connected, InProgress, Failed };
// Begins a connection; InProgress means: wait for writability, then ask
// PendingSocketError (0 when connected, else the error code).
ConnectStep StartConnect(SocketHandle sock, uint32_t address, uint16_t port);

// Readiness of one socket, waiting at most timeoutMs (0: just look). The
// result has kReadable and/or kWritable set (a closed or failed connection
// counts as ready for what was asked, so that the next read or send reports
// it), 0 on time-out, -1 on failure. A signal that interrupts the wait counts
// as a time-out.
int PollSocket(SocketHandle sock, bool wantRead, bool wantWrite, int timeoutMs);

// Up to length bytes: the number sent (> 0), kWouldBlock, or -1. Never
// raises SIGPIPE.
long SendSome(SocketHandle sock, const void* data, size_t length);
// Up to capacity bytes: the number read (> 0), 0 when the peer closed the
// connection in order, kWouldBlock, or -1.
long ReceiveSome(SocketHandle sock, void* buffer, size_t capacity);

// A non-blocking listening socket on address:port (port 0: the system
// picks one) with address reuse, or kInvalidSocket.
SocketHandle OpenTcpListener(uint32_t address, uint16_t port, int backlog);
// A waiting connection as a non-blocking socket, or kInvalidSocket (errno
// EAGAIN when none is waiting). The peer's address goes to *peer when given.
SocketHandle AcceptConnection(SocketHandle listener, uint32_t* peer = nullptr);

bool SetNoDelay(SocketHandle sock, bool on);

}  // namespace platform
