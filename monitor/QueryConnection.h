#pragma once
// One client of the monitor service: its socket, the protocol state, the
// replies not yet taken by the socket, and the moment it was last read.
//
// A client that does not read its replies is cut off once 1 MiB of them
// waits (besides the 64 KiB the system holds for the socket); real replies
// are a few hundred bytes, so only a client that never reads gets near it,
// and three such clients cannot make the station hold more than a few
// megabytes.
//
// Used by the monitor thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/QueryHost.h"
#include "monitor/QuerySession.h"
#include "platform/Socket.h"
#include "runtime/concurrent.h"

class QueryConnection {
  public:
    static constexpr size_t kReadBytes = 512;
    static constexpr uint32_t kReadPauseMs = 100;
    static constexpr uint32_t kBlockedPauseMs = 10;
    static constexpr size_t kSendBufferCap = size_t(1) << 20;
    // What the system may hold of a client's replies besides: far more than
    // any real backlog, and without it the system would let the buffer grow
    // to megabytes for a client that never reads.
    static constexpr int kSystemSendBuffer = 64 * 1024;

    enum class ReadResult {
        Open,        // read, answered, or nothing there yet
        Failed,      // a socket error or a reply that could not be sent (logged)
        PeerClosed,  // the client ended its side
    };

    // Takes ownership of the socket; name is "address : port".
    QueryConnection(platform::SocketHandle sock, std::string name, const VersionRegistry& registry,
                    velk::concurrent::SharedPtr<QueryHost> host);
    ~QueryConnection();
    QueryConnection(const QueryConnection&) = delete;
    QueryConnection& operator=(const QueryConnection&) = delete;

    // One turn of reading: a pause, then one read of what the client sent,
    // with every message it completes answered and sent at once. One read
    // per turn, so that a client that sends without pause cannot keep the
    // others from their turns.
    ReadResult receive();
    // Sends what the socket takes of the unsent replies; false when the
    // client has to be cut off (logged). Once the socket could take no more,
    // nothing is tried until it reports room again (writable()).
    bool send();
    // The socket reported room for more.
    void writable() { blocked_ = false; }

    bool hasUnsent() const { return !sendBuffer_.empty(); }
    size_t unsentBytes() const { return sendBuffer_.size(); }
    uint32_t lastActivity() const { return lastActivity_; }
    const std::string& name() const { return name_; }
    platform::SocketHandle socket() const { return sock_; }
    const QuerySession& session() const { return session_; }

  private:
    platform::SocketHandle sock_;
    std::string name_;
    velk::concurrent::SharedPtr<QueryHost> host_;
    QuerySession session_;
    std::string sendBuffer_;
    bool blocked_ = false;
    uint32_t lastActivity_;
};
