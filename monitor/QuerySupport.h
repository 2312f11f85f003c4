#pragma once
// The monitor service's TCP server: listens on the configured address and
// port and serves at most three clients from one thread. Each turn of the
// thread drops clients that sent nothing for 30 seconds, waits (at most a
// second) until a socket is ready, accepts a new client or refuses a fourth,
// and gives every ready client one turn of reading and sending.
//
// The receive controller creates it, calls startListening in its Init when
// the monitor is enabled, start in its Start, and stop in its Stop
// whatever the configuration. Everything but stop runs on one thread at a
// time; the sockets and connections belong to the monitor thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "monitor/QueryConnection.h"
#include "monitor/QueryHost.h"
#include "monitor/VersionRegistry.h"
#include "platform/Socket.h"
#include "runtime/concurrent.h"

namespace platform {
class WakeSignal;
struct ReadinessEntry;
}  // namespace platform

class QuerySupport {
  public:
    static constexpr size_t kMaxConnections = 3;
    static constexpr int kListenBacklog = 3;
    static constexpr uint32_t kIdleTimeoutMs = 30000;
    static constexpr uint32_t kMaxWaitMs = 1000;

    // Builds the version registry (1.00); nothing listens yet.
    explicit QuerySupport(velk::concurrent::SharedPtr<QueryHost> host);
    ~QuerySupport();
    QuerySupport(const QuerySupport&) = delete;
    QuerySupport& operator=(const QuerySupport&) = delete;

    // address in network byte order, port in host order. 0, or -1 after the
    // failure was logged.
    int startListening(uint32_t address, uint16_t port);
    // Starts the monitor thread. 0, or -1 when it could not be started.
    int start();
    // Asks the thread to end and waits for it; no effect when it never ran.
    void stop();

    // The port actually listened on (the system's choice for port 0), or 0.
    uint16_t listeningPort() const;
    // Clients connected now (read from any thread).
    size_t connectionCount() const { return connectionCount_.load(); }
    const VersionRegistry& registry() const { return registry_; }

  private:
    void run();
    // Closes the clients idle for too long; lowers waitMs to the time left
    // before the next one is.
    void dropIdle(uint32_t* waitMs);
    // false: the listening socket failed and the loop must end.
    bool handleListener(unsigned ready);
    void acceptClient();
    void handleConnections(const platform::ReadinessEntry* entries, size_t count);
    // Handles one connection's events; false when it has to go.
    bool handleConnection(QueryConnection& c, unsigned ready);
    void closeListener();

    velk::concurrent::SharedPtr<QueryHost> host_;
    VersionRegistry registry_;
    std::atomic<bool> stop_{false};
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    std::atomic<uint16_t> listeningPort_{0};
    // Shared with the clock listener, which may still run briefly after it
    // was removed.
    std::shared_ptr<platform::WakeSignal> wake_;
    int clockListener_ = 0;
    std::vector<std::unique_ptr<QueryConnection>> connections_;
    std::atomic<size_t> connectionCount_{0};
    velk::concurrent::SharedPtr<velk::concurrent::Thread> thread_;
};
