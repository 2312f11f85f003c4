/*
 * Runs the monitor's TCP service on a thread of its own. startListening opens a non-blocking
 * listener, start launches run, and stop raises the wake signal and joins the thread. Each turn of
 * run drops idle clients, then waits on the wake signal, the listener and every client at once,
 * then accepts new clients and serves the ready ones. The thread adds and erases connections, and
 * publishes their number through connectionCount_. The shared WakeSignal, which clock jumps also
 * raise, is what interrupts the wait.
 */
#include "monitor/QuerySupport.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "config/Ipv4Text.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/StreamSocket.h"
#include "runtime/SimpleLogger.h"

namespace {

constexpr const char* kModule = "QuerySupport";
// After an accept that failed for want of resources, so that a pending
// connection the system cannot take yet does not keep the thread spinning.
constexpr uint32_t kAcceptRetryPauseMs = 100;

std::string ClientName(uint32_t address, uint16_t port) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s : %d", FormatIpv4(address).c_str(), int(port));
    return buf;
}

// Accept failures that only mean the client went away before it was taken.
bool TransientAcceptError(int err) {
    return platform::WouldBlock(err) || err == ECONNABORTED || err == EINTR || err == EPROTO ||
           err == EPERM;
}

void LogSetupFailure(const char* format, int err) {
    velk::log(kModule, velk::LevelError, format, err, platform::OsErrorText(err).c_str());
}

}  // namespace

QuerySupport::QuerySupport(velk::concurrent::SharedPtr<QueryHost> host)
    : host_(host), registry_(host) {
    registry_.registerVersion(VersionRegistry::kDefaultVersion);
}

QuerySupport::~QuerySupport() {
    // stop joins the thread first, so run is no longer using the connections and listener when
    // they are released.
    stop();
    connections_.clear();
    closeListener();
}

int QuerySupport::startListening(uint32_t address, uint16_t port) {
    // The constructor registers the default version, so this passes unless that registration did
    // not take.
    if (!CheckDefaultVersion(registry_)) return -1;
    // Calling this again replaces any earlier listener; the port reads 0 until the new one is up.
    closeListener();

    platform::SocketHandle sock = platform::OpenStreamSocket();
    if (sock == platform::kInvalidSocket) {
        LogSetupFailure("创建套接字失败：%d，%s", errno);
        return -1;
    }
    // The signal is created once and kept across later calls, since run waits on it in every turn.
    if (!wake_) {
        auto wake = std::make_shared<platform::WakeSignal>();
        if (!wake->valid()) {
            LogSetupFailure("创建监听事件失败：%d，%s", errno);
            platform::CloseSocket(sock);
            return -1;
        }
        wake_ = std::move(wake);
    }
    // Each later failure logs errno as the failing call left it and closes the socket; listener_
    // stays closed from above.
    auto fail = [sock](const char* format) {
        LogSetupFailure(format, errno);
        platform::CloseSocket(sock);
        return -1;
    };
    if (!platform::BindStreamSocket(sock, address, port)) return fail("套接字绑定失败：%d，%s");
    if (!platform::ListenStream(sock, kListenBacklog)) return fail("监听启动失败：%d，%s");
    if (!platform::SetNonBlocking(sock, true)) return fail("事件绑定失败：%d，%s");
    listener_ = sock;
    // The port listened on, which is the system's choice when 0 was given.
    listeningPort_.store(platform::LocalPort(sock));
    velk::log(kModule, velk::LevelInfo, "开始在 %s : %d 地址监听", FormatIpv4(address).c_str(),
              int(listeningPort_.load()));
    return 0;
}

int QuerySupport::start() {
    // A second start while the thread exists does nothing.
    if (thread_) return 0;
    // Created here too, so the thread can run even if startListening was never called.
    if (!wake_) wake_ = std::make_shared<platform::WakeSignal>();
    stop_.store(false);
    std::shared_ptr<platform::WakeSignal> wake = wake_;
    // A test's clock that jumps ahead wakes the wait, so that idle clients
    // are dropped without real waiting.
    clockListener_ = platform::AddClockListener([wake] { wake->signal(); });
    thread_.reset(new velk::concurrent::Thread(this, &QuerySupport::run, "QuerySupport"));
    return thread_ && thread_->started() ? 0 : -1;
}

void QuerySupport::stop() {
    // The flag is set before signalling, so a woken run sees it at its next check.
    stop_.store(true);
    if (wake_) wake_->signal();
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
    if (clockListener_ != 0) {
        platform::RemoveClockListener(clockListener_);
        clockListener_ = 0;
    }
}

uint16_t QuerySupport::listeningPort() const {
    return listeningPort_.load();
}

void QuerySupport::closeListener() {
    platform::CloseSocket(listener_);
    listener_ = platform::kInvalidSocket;
    listeningPort_.store(0);
}

// --- the monitor thread ------------------------------------------------------

void QuerySupport::run() {
    std::vector<platform::ReadinessEntry> entries;
    for (;;) {
        uint32_t waitMs = kMaxWaitMs;
        // dropIdle can only lower the wait. A client last active 2000 ms ago sets waitMs to
        // kIdleTimeoutMs - 2000 when that is below kMaxWaitMs, so the wait ends when that client
        // falls idle.
        dropIdle(&waitMs);
        // Checked before waiting, so a stop that arrived during the last turn ends the loop
        // without another wait.
        if (stop_.load()) {
            velk::log(kModule, velk::LevelInfo, "小站关闭");
            break;
        }

        // The wake-up first, then the listener, then the clients in order.
        entries.clear();
        entries.push_back({wake_->handle(), platform::kReadable});
        const bool listening = listener_ != platform::kInvalidSocket;
        if (listening) entries.push_back({listener_, platform::kReadable});
        // Client entries start at first and follow connections_ order; handleConnections pairs
        // them with connections_ by that order.
        const size_t first = entries.size();
        // A stopping station reads nothing more; waiting for data it will
        // not read would wake the thread again at once.
        const bool reading = !(host_ && host_->IsExiting());
        for (const auto& c : connections_) {
            // While exiting, a client with unsent replies is still waited on for writability, so
            // those replies can still go out.
            unsigned wanted = reading ? unsigned(platform::kReadable) : 0u;
            if (c->hasUnsent()) wanted |= platform::kWritable;
            entries.push_back({c->socket(), wanted});
        }

        const int ready = platform::WaitReadiness(entries.data(), entries.size(), int(waitMs));
        if (ready < 0) {
            const int err = errno;
            velk::log(kModule, velk::LevelError, "监听WSAEnumNetworkEvents执行失败：%d  %s", err,
                      platform::OsErrorText(err).c_str());
            break;
        }
        // A timeout only loops back, so dropIdle runs again.
        if (ready == 0) continue;
        // Cleared only after it fired, so the next wait blocks again.
        if (entries[0].ready != 0) wake_->clear();
        // A listener failure ends the thread, which then closes every connection.
        if (listening && entries[1].ready != 0 && !handleListener(entries[1].ready)) break;
        handleConnections(entries.data() + first, entries.size() - first);
    }
    velk::log(kModule, velk::LevelInfo, "所有监控连接关闭");
    connections_.clear();
    connectionCount_.store(0);
    velk::log(kModule, velk::LevelInfo, "监控线程退出");
}

void QuerySupport::dropIdle(uint32_t* waitMs) {
    const uint32_t now = platform::TickCount();
    for (size_t i = 0; i < connections_.size();) {
        QueryConnection& c = *connections_[i];
        // Unsigned subtraction keeps elapsed correct across a TickCount wrap: now = 5 with
        // lastActivity = 0xFFFFFFF0 gives 21.
        const uint32_t elapsed = now - c.lastActivity();
        if (elapsed >= kIdleTimeoutMs) {
            velk::log(kModule, velk::LevelInfo, "从%s 发起的连接%d豪秒未收到包，断开连接",
                      c.name().c_str(), int(elapsed));
            connections_.erase(connections_.begin() + long(i));
            connectionCount_.store(connections_.size());
            // i is not advanced, because erase moved the next client into slot i.
            continue;
        }
        if (kIdleTimeoutMs - elapsed < *waitMs) *waitMs = kIdleTimeoutMs - elapsed;
        ++i;
    }
}

bool QuerySupport::handleListener(unsigned ready) {
    if (ready & platform::kInvalid) {
        velk::log(kModule, velk::LevelError, "监听WSAEnumNetworkEvents执行失败：%d  %s", EBADF,
                  platform::OsErrorText(EBADF).c_str());
        return false;
    }
    if (ready & platform::kError) {
        const int err = platform::PendingSocketError(listener_);
        velk::log(kModule, velk::LevelError, "监听_networkEvents.iErrorCode[FD_ACCEPT_BIT]= %d，%s",
                  err, platform::OsErrorText(err).c_str());
        return false;
    }
    if (ready & platform::kReadable) acceptClient();
    // A hang-up that arrives with readable is left alone this turn, so pending connections are
    // accepted first.
    if ((ready & platform::kHangUp) && !(ready & platform::kReadable)) {
        velk::log(kModule, velk::LevelInfo, "监听关闭");
        // Nothing more can come from it; keep serving the clients there are.
        closeListener();
    }
    return true;
}

void QuerySupport::acceptClient() {
    uint32_t address = 0;
    uint16_t port = 0;
    platform::SocketHandle sock = platform::AcceptStream(listener_, &address, &port);
    if (sock == platform::kInvalidSocket) {
        const int err = errno;
        // Transient errors return at once; any other error is logged and followed by a pause of
        // kAcceptRetryPauseMs.
        if (TransientAcceptError(err)) return;
        velk::log(kModule, velk::LevelError, "接受连接失败：%d，%s", err,
                  platform::OsErrorText(err).c_str());
        platform::SleepMs(kAcceptRetryPauseMs);
        return;
    }
    // Over the limit, the connection is accepted and closed at once, so it does not keep the
    // listener readable on every wait.
    if (connections_.size() >= kMaxConnections) {
        velk::log(kModule, velk::LevelError, "超过最大连接数 %d,拒绝来自%s : %d的连接",
                  int(kMaxConnections), FormatIpv4(address).c_str(), int(port));
        platform::CloseSocket(sock);
        return;
    }
    auto c = std::make_unique<QueryConnection>(sock, ClientName(address, port), registry_, host_);
    velk::log(kModule, velk::LevelInfo, "接受来自%s 的连接", c->name().c_str());
    connections_.push_back(std::move(c));
    connectionCount_.store(connections_.size());
    velk::log(kModule, velk::LevelInfo, "当前连接用户数： %d", int(connections_.size()));
}

void QuerySupport::handleConnections(const platform::ReadinessEntry* entries, size_t count) {
    // Clients accepted in this turn come after these and wait for the next.
    size_t i = 0;
    // k walks the entries and i walks the connections. i advances only when a client is kept, so
    // after an erase the same i names the client that belongs to entry k+1.
    for (size_t k = 0; k < count && i < connections_.size(); ++k) {
        if (entries[k].ready == 0 || handleConnection(*connections_[i], entries[k].ready)) {
            ++i;
            continue;
        }
        connections_.erase(connections_.begin() + long(i));
        connectionCount_.store(connections_.size());
    }
}

bool QuerySupport::handleConnection(QueryConnection& c, unsigned ready) {
    // The pointer stays valid until the caller erases the connection, and that happens only after
    // this function returns.
    const char* name = c.name().c_str();
    if (ready & platform::kInvalid) {
        velk::log(kModule, velk::LevelError,
                  "从%s发起的连接 WSAEnumNetworkEvents执行失败： %d , %s", name, EBADF,
                  platform::OsErrorText(EBADF).c_str());
        return false;
    }
    if (ready & platform::kError) {
        const int err = platform::PendingSocketError(c.socket());
        velk::log(kModule, velk::LevelInfo, "从%s发起的连接 非正常关闭：%d，%s", name, err,
                  platform::OsErrorText(err).c_str());
        return false;
    }
    // A hang-up with nothing left to read means the peer is gone. A pending error of 0 marks an
    // orderly close; any other value is logged as an abnormal one.
    if ((ready & platform::kHangUp) && !(ready & platform::kReadable)) {
        const int err = platform::PendingSocketError(c.socket());
        if (err == 0)
            velk::log(kModule, velk::LevelInfo, "从%s发起的连接 正常关闭", name);
        else
            velk::log(kModule, velk::LevelInfo, "从%s发起的连接 非正常关闭：%d，%s", name, err,
                      platform::OsErrorText(err).c_str());
        return false;
    }
    if (ready & platform::kReadable) {
        switch (c.receive()) {
            case QueryConnection::ReadResult::Open:
                break;
            case QueryConnection::ReadResult::PeerClosed:
                velk::log(kModule, velk::LevelInfo, "从%s发起的连接 正常关闭", name);
                return false;
            case QueryConnection::ReadResult::Failed:
                velk::log(kModule, velk::LevelInfo, "从%s发起的连接 非正常关闭", name);
                return false;
        }
    }
    if (ready & platform::kWritable) c.writable();
    // send is tried only when data is waiting; a failed send drops the client.
    if ((ready & platform::kWritable) && c.hasUnsent() && !c.send()) {
        velk::log(kModule, velk::LevelInfo, "从%s发起的连接 非正常关闭", name);
        return false;
    }
    return true;
}
