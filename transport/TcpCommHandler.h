#pragma once
// The TCP session to the master station: one connection at a time to the
// current server of the two communication centres' lists. Its thread
// connects, logs on, subscribes to the tables, then reads packets and hands
// them to the controller, sends what is queued, keeps the connection alive
// with idle packets and watches for silence. On any failure it drops the
// connection, moves on to the next server and tries again after a pause,
// for as long as the station runs.
//
// Only the session thread touches the socket. Every wait on it (connect,
// read, send) is made of short slices, so a stop request is seen within one
// slice, and none may last: a connect that gets no answer and a read or send
// that makes no progress for their limits fail like any other failure. Other
// threads ask for a reconnection with RequestReconnect, which the session
// thread carries out itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "config/ServerInfos.h"
#include "packet/Packet.h"
#include "platform/Socket.h"
#include "runtime/concurrent.h"
#include "transport/TcpSessionHost.h"

// The session's time limits, in milliseconds of the station's tick.
struct TcpSessionTimings {
    uint32_t keepAliveMs = 15001;  // an idle packet after this long without sending
    uint32_t silenceMs = 30001;    // the connection is dropped after this long without receiving
    uint32_t pauseMs = 3000;       // between a failure and the next attempt
    uint32_t connectMs = 10000;    // a connection attempt gets no longer
    uint32_t stallMs = 30000;      // a read or send without progress fails after this long
    uint32_t idleMs = 10;          // wait when there is nothing to read or send

    // Every limit but the idle wait divided by divisor (at least 1 ms); for
    // tests that run the real program on a compressed time scale.
    TcpSessionTimings scaledDown(uint32_t divisor) const;
};

class TcpCommHandler {
  public:
    using Timings = TcpSessionTimings;

    static constexpr size_t kSendQueueLimit = 1024;
    // Bytes taken from the socket at once; holds several largest packets.
    static constexpr size_t kReadBufferSize = 65536;
    // How long one wait on the socket lasts before the flags are looked at.
    static constexpr int kSliceMs = 10;

    // connState values.
    static constexpr int32_t kDisconnected = 0;
    static constexpr int32_t kLoggedOn = 1;

    explicit TcpCommHandler(velk::concurrent::SharedPtr<TcpSessionHost> controller,
                            const Timings& timings = Timings());
    ~TcpCommHandler();
    TcpCommHandler(const TcpCommHandler&) = delete;
    TcpCommHandler& operator=(const TcpCommHandler&) = delete;

    // A copy of the configured lists; the rotation starts at the first
    // server of centre one.
    void SetServers(const ServerInfos& servers);
    int Init() { return 0; }
    // Starts the session thread (after joining a previous one). 0.
    int Start();
    // Sets the stop flag, discards every queued packet and joins the thread.
    void Stop();

    // Queues a copy of length bytes (a whole packet) to be sent; waits while
    // kSendQueueLimit packets are queued. -1 when the bytes are not a packet
    // or the session is stopping.
    int SendPacket(const void* bytes, size_t length);
    // Drop the connection, move to the next server and pause: done by the
    // session thread at its next turn. A request made while no connection
    // is up is already answered by the next connection.
    void RequestReconnect() { reconnectRequested.store(true); }

    // 0 disconnected, 1 connected and logged on; read without a lock.
    int32_t GetConnState() const { return connState.load(); }
    // The server the session is at or will try next; false when none.
    bool CurrentServer(ServerInfo* out) { return servers.current(out); }
    size_t QueuedPackets() const;
    const Timings& timings() const { return timings_; }

  private:
    class Reader;

    void Run();
    // One attempt at the current server; true when connected.
    bool Connect();
    // Log-on request and subscription; true when both went out.
    bool LogOn();
    bool CheckKeepAlive();
    // 1 when a packet can be read (some of it is buffered or the socket is
    // readable), 0 when not, -1 when the poll failed.
    int Readable();
    // Reads one packet and hands it on; its length, or -1 after the failure
    // was logged (or the session is stopping).
    int ReadOnePacket();
    // 1 sent, 0 nothing queued, -1 failed (logged).
    int SendOneQueued();
    // Sends a packet built here; false after "send packet failed!".
    bool SendDirect(const uint8_t* data, size_t length);
    // Every byte, waiting in slices; false on failure, stall or stop.
    bool SendAll(const uint8_t* data, size_t length);
    // Close, connState 0, next server, pause.
    void Recover();
    void CloseConnection();
    // Sleeps ms in steps, ending early when the stop flag is set.
    void Pause(uint32_t ms);
    void DiscardQueue();

    std::atomic<bool> stopFlag{false};
    platform::SocketHandle sock = platform::kInvalidSocket;
    std::atomic<int32_t> connState{kDisconnected};
    uint32_t lastSendTick = 0;
    uint32_t lastRecvTick = 0;
    velk::concurrent::SharedPtr<TcpSessionHost> controller;
    int advancedOnce = 0;
    ServerInfos servers;
    std::atomic<bool> reconnectRequested{false};

    mutable velk::concurrent::Mutex mutex;  // the send queue
    std::deque<Packet::Ptr> sendQueue;
    velk::concurrent::Condition spaceCondition;
    velk::concurrent::Condition dataCondition;
    velk::concurrent::SharedPtr<velk::concurrent::Thread> thread;

    Timings timings_;
    std::unique_ptr<Reader> reader_;
};
