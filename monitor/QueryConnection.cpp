/*
 * Serves one monitor client on the monitor thread. receive pauses, reads once, and passes the
 * bytes to the session. The session's replies are appended to sendBuffer_ and sent at once through
 * send. blocked_ keeps send from retrying until writable() is called, and the unsent-bytes cap
 * turns a client that does not read into a failure.
 */
#include "monitor/QueryConnection.h"

#include <cerrno>

#include "platform/Clock.h"
#include "platform/StreamSocket.h"
#include "runtime/SimpleLogger.h"

namespace {
constexpr const char* kModule = "QueryConnection";
}

QueryConnection::QueryConnection(platform::SocketHandle sock, std::string name,
                                 const VersionRegistry& registry,
                                 velk::concurrent::SharedPtr<QueryHost> host)
    : sock_(sock),
      name_(std::move(name)),
      host_(std::move(host)),
      session_(registry),
      lastActivity_(platform::TickCount()) {
    platform::SetSendBufferSize(sock_, kSystemSendBuffer);
}

QueryConnection::~QueryConnection() {
    platform::CloseSocket(sock_);
}

QueryConnection::ReadResult QueryConnection::receive() {
    // While the station is stopping, nothing is read and the connection is reported open.
    if (host_ && host_->IsExiting()) return ReadResult::Open;
    platform::SleepMs(kReadPauseMs);
    char buf[kReadBytes];
    const long n = platform::ReceiveStream(sock_, buf, sizeof buf);
    // errno is saved before logging, which could change it.
    const int err = errno;
    // Updated on every read, even when nothing came.
    lastActivity_ = platform::TickCount();
    if (n < 0) {
        if (platform::WouldBlock(err)) return ReadResult::Open;
        velk::log(kModule, velk::LevelError, "socket错误 %d", err);
        return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::PeerClosed;
    // When a reply cannot be queued or sent, send returns false, and the turn ends as Failed.
    const bool open =
        session_.receive(std::string_view(buf, size_t(n)), [this](const std::string& r) {
            sendBuffer_ += r;
            return send();
        });
    return open ? ReadResult::Open : ReadResult::Failed;
}

bool QueryConnection::send() {
    // The cap is checked before sending, so a reply that takes the buffer to 1 MiB or more cuts
    // the client off on the next call.
    if (sendBuffer_.size() >= kSendBufferCap) {
        velk::log(kModule, velk::LevelWarn, "警告，client端接收速度过慢");
        return false;
    }
    // Trying again before the socket has room would only fail again.
    if (blocked_) return true;
    while (!sendBuffer_.empty()) {
        const long n = platform::SendStream(sock_, sendBuffer_.data(), sendBuffer_.size());
        if (n > 0) {
            sendBuffer_.erase(0, size_t(n));
            continue;
        }
        // A zero-byte send keeps the rest buffered and does not mark the socket blocked.
        if (n == 0) return true;
        const int err = errno;
        if (platform::WouldBlock(err)) {
            // The rest goes when the socket can take it again.
            blocked_ = true;
            platform::SleepMs(kBlockedPauseMs);
            return true;
        }
        velk::log(kModule, velk::LevelError, "socket错误 %d", err);
        return false;
    }
    return true;
}
