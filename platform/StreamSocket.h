#pragma once
// TCP sockets for the monitor service and its clients: a listening socket
// bound to one local address, accepted client sockets read and written
// without blocking, and the readiness wait that tells one thread which of
// its sockets can be read, written or were closed.
//
// Addresses are IPv4 values in network byte order (the first octet in the
// lowest memory byte), as the configuration holds them; ports are in host
// order. Every call that can fail returns false (or -1, or kInvalidSocket)
// and leaves errno set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Socket.h"

namespace platform {

// A new IPv4 TCP socket, or kInvalidSocket.
SocketHandle OpenStreamSocket();
// Binds to address:port; the port can be taken again at once after the
// previous owner closed it (no wait for old connections to time out).
bool BindStreamSocket(SocketHandle sock, uint32_t address, uint16_t port);
bool ListenStream(SocketHandle sock, int backlog);
// The next pending connection, non-blocking, with the peer's address and
// port; kInvalidSocket when there is none (errno EAGAIN) or on failure.
SocketHandle AcceptStream(SocketHandle listener, uint32_t* peerAddress, uint16_t* peerPort);
bool SetNonBlocking(SocketHandle sock, bool on);
// Fixes the system's send buffer of the socket at about this size (no
// growth with the connection's speed).
bool SetSendBufferSize(SocketHandle sock, int bytes);
// The local address and port a socket is bound to (port 0 on failure).
uint16_t LocalPort(SocketHandle sock);
uint32_t LocalAddress(SocketHandle sock);
// The socket's pending error (SO_ERROR), cleared by reading it; 0 when none.
int PendingSocketError(SocketHandle sock);
// True for the errno of a call that would have had to wait.
bool WouldBlock(int err);

// Reads what is there, at most capacity bytes: the count, 0 when the peer
// closed its side, -1 on failure (errno; EAGAIN when nothing is there).
long ReceiveStream(SocketHandle sock, void* buffer, size_t capacity);
// Writes what the socket takes, never raising SIGPIPE: the count, -1 on
// failure (errno; EAGAIN when nothing fits).
long SendStream(SocketHandle sock, const void* data, size_t length);

// A blocking connection to address:port, given up after timeoutMs; the
// socket is left blocking. For the operator's tools and the tests.
SocketHandle ConnectStream(uint32_t address, uint16_t port, int timeoutMs);
// Blocking reads and writes wait at most this long (0: no limit).
bool SetStreamTimeouts(SocketHandle sock, int receiveMs, int sendMs);
// The IPv4 address of a host name or dotted address; false when there is
// none (errno EHOSTUNREACH).
bool ResolveIpv4(const std::string& host, uint32_t* address);

// What a readiness wait asks for and reports, per socket.
enum Readiness : unsigned {
    kReadable = 1,  // data, a pending connection, or the peer's end of stream
    kWritable = 2,
    kHangUp = 4,    // both directions closed
    kError = 8,     // the socket has an error pending (PendingSocketError)
    kInvalid = 16,  // not an open socket
};
struct ReadinessEntry {
    SocketHandle sock = kInvalidSocket;
    unsigned wanted = 0;  // kReadable and/or kWritable
    unsigned ready = 0;   // filled by WaitReadiness
};
// Waits until one of the sockets is ready, at most timeoutMs (-1: no
// limit). The number of ready entries, 0 on time-out or when a signal
// interrupted the wait, -1 on failure (errno).
int WaitReadiness(ReadinessEntry* entries, size_t count, int timeoutMs);

// A handle that one thread waits on among its sockets and any thread can
// make readable, to end a wait early. Signals before the wait are kept.
class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool valid() const { return handle_ != kInvalidSocket; }
    SocketHandle handle() const { return handle_; }
    void signal();
    // Takes back every signal given so far.
    void clear();

  private:
    SocketHandle handle_ = kInvalidSocket;
};

}  // namespace platform
