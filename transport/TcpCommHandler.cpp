/*
 * Keeps the TCP session with the master station on one thread of its own. The thread connects to
 * the current server, logs on and subscribes, then loops: it reads one packet at a time into the
 * controller, sends one queued packet, and sends an idle packet when the line has been quiet. Any
 * failure closes the socket, moves the server list on, pauses and starts again. Other threads only
 * add packets to a bounded queue under the mutex; the socket and the reader belong to the session
 * thread. Stop sets the flag, empties the queue so blocked senders wake, and joins the thread.
 */
#include "transport/TcpCommHandler.h"

#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/TcpSocket.h"
#include "runtime/SimpleLogger.h"

using velk::concurrent::MutexLock;

namespace {

constexpr const char* kModule = "TcpCommHandler";

// Reads the first of the three lengths, little endian: bytes 0x31, 0x00 give 49.
uint16_t PayloadLenOf(const uint8_t* header) {
    return uint16_t(header[10] | header[11] << 8);
}

// Clears the whole capacity, not just the packet's length, and accepts a null pointer.
void Wipe(const Packet::Ptr& p) {
    if (p) explicit_bzero(p->data(), p->capacity());
}

// The type byte as the invalid-packet message shows it: the character
// itself when it can be printed, so that no control byte reaches the log.
char TypeCharacter(uint8_t type) {
    // Accepts only printable ASCII, 0x20 through 0x7E.
    return type >= 0x20 && type < 0x7F ? char(type) : '?';
}

}  // namespace

// The bytes read from the socket and not yet taken as packets.
class TcpCommHandler::Reader {
  public:
    // Ok means n bytes are buffered. Closed, Error and Stalled end the connection, and Stopped
    // means the stop flag was seen.
    enum class Status { Ok, Closed, Error, Stalled, Stopped };

    Reader() : buffer_(new uint8_t[kReadBufferSize]) {}

    // Drops any unread bytes, so a new connection never takes the tail of an old stream as a
    // header.
    void clear() { start_ = end_ = 0; }
    size_t buffered() const { return end_ - start_; }
    const uint8_t* front() const { return buffer_.get() + start_; }
    // Once everything buffered is taken, both offsets go back to 0, so the next read starts at the
    // front without a memmove.
    void consume(size_t n) {
        start_ += n;
        if (start_ == end_) start_ = end_ = 0;
    }

    // Waits until n bytes (n <= kReadBufferSize) are buffered. A read that
    // moves nothing for stallMs, the peer's close, an error or the stop flag
    // ends the wait early; error holds errno for Error.
    Status ensure(platform::SocketHandle sock, size_t n, uint32_t stallMs,
                  const std::atomic<bool>& stop, int* error) {
        // Moves the unread bytes to the front only when n of them would not fit after start_.
        // After this, any n up to kReadBufferSize fits.
        if (start_ + n > kReadBufferSize) {
            std::memmove(buffer_.get(), front(), buffered());
            end_ -= start_;
            start_ = 0;
        }
        // The stall clock restarts on every read that moved bytes, so stallMs limits a pause in
        // the data, not the whole wait.
        uint32_t progress = platform::TickCount();
        while (buffered() < n) {
            const long r =
                platform::ReceiveSome(sock, buffer_.get() + end_, kReadBufferSize - end_);
            if (r > 0) {
                end_ += size_t(r);
                progress = platform::TickCount();
                continue;
            }
            // A peer close ends the wait even when some bytes of the packet are already buffered.
            if (r == 0) return Status::Closed;
            if (r != platform::kWouldBlock) {
                *error = errno;
                return Status::Error;
            }
            // The flag is checked only after a read would block, so data that is already waiting
            // is taken first.
            if (stop.load()) return Status::Stopped;
            if (platform::TickCount() - progress >= stallMs) return Status::Stalled;
            // Waits at most kSliceMs, then loops back to read and to look at the flag and the
            // stall clock again.
            if (platform::PollSocket(sock, true, false, kSliceMs) < 0) {
                *error = errno;
                return Status::Error;
            }
        }
        return Status::Ok;
    }

  private:
    std::unique_ptr<uint8_t[]> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
};

// A divisor of 0 or 1 returns the timings unchanged, and idleMs is never scaled. Each scaled value
// is at least 1 ms: for example, 30000 / 1000 gives 30, and 500 / 1000 gives 0, which becomes 1.
TcpSessionTimings TcpSessionTimings::scaledDown(uint32_t divisor) const {
    if (divisor <= 1) return *this;
    auto scale = [divisor](uint32_t ms) { return std::max<uint32_t>(1, ms / divisor); };
    TcpSessionTimings t = *this;
    t.keepAliveMs = scale(keepAliveMs);
    t.silenceMs = scale(silenceMs);
    t.pauseMs = scale(pauseMs);
    t.connectMs = scale(connectMs);
    t.stallMs = scale(stallMs);
    return t;
}

TcpCommHandler::TcpCommHandler(velk::concurrent::SharedPtr<TcpSessionHost> controller,
                               const Timings& timings)
    : controller(std::move(controller)), timings_(timings), reader_(new Reader) {}

// Stop joins the session thread first, so the socket is never closed under a thread still using
// it.
TcpCommHandler::~TcpCommHandler() {
    Stop();
    CloseConnection();
}

void TcpCommHandler::SetServers(const ServerInfos& configured) {
    servers = configured;
}

// Joins a previous thread and clears the flag before the new thread starts; a flag left set would
// make Run return at once.
int TcpCommHandler::Start() {
    if (thread) {
        thread->join();
        thread.reset();
    }
    stopFlag.store(false);
    thread.reset(new velk::concurrent::Thread(this, &TcpCommHandler::Run, "TcpCommHandler"));
    return 0;
}

// The flag goes first, so SendPacket callers woken by DiscardQueue see it and return -1 instead of
// queueing again.
void TcpCommHandler::Stop() {
    stopFlag.store(true);
    DiscardQueue();
    if (thread) {
        thread->join();
        thread.reset();
    }
}

// notifyAll, not notify, so every sender blocked on a full queue wakes.
void TcpCommHandler::DiscardQueue() {
    MutexLock g(mutex);
    // A queued password change holds passwords: nothing of it stays behind.
    for (const Packet::Ptr& p : sendQueue) Wipe(p);
    sendQueue.clear();
    spaceCondition.notifyAll();
}

size_t TcpCommHandler::QueuedPackets() const {
    MutexLock g(mutex);
    return sendQueue.size();
}

// A packet of the wrong size or sent during stopping is refused before it is copied. Otherwise the
// call blocks while the queue holds kSendQueueLimit packets, and returns -1 with its copy wiped if
// a stop comes while it waits.
int TcpCommHandler::SendPacket(const void* bytes, size_t length) {
    if (bytes == nullptr || length < Packet::kHeaderSize || length > Packet::kMaxSize) return -1;
    if (stopFlag.load()) return -1;
    Packet::Ptr packet = Packet::FromBytes(bytes, length);
    if (!packet) return -1;
    MutexLock g(mutex);
    while (sendQueue.size() >= kSendQueueLimit && !stopFlag.load()) spaceCondition.wait(mutex);
    if (stopFlag.load()) {
        Wipe(packet);
        return -1;
    }
    sendQueue.push_back(std::move(packet));
    dataCondition.notify();
    return 0;
}

// --- the session thread -----------------------------------------------------

void TcpCommHandler::Run() {
    while (!stopFlag.load()) {
        // Connects and logs on only when disconnected; a logged-on session stays through later
        // rounds of the loop.
        if (connState.load() == kDisconnected) {
            if (!Connect()) {
                Recover();
                continue;
            }
            velk::log(kModule, velk::LevelInfo, "连接服务器成功");
            if (!LogOn()) {
                Recover();
                continue;
            }
            // The silence clock starts at log-on, so time spent on a previous connection or on
            // connecting does not count.
            lastRecvTick = platform::TickCount();
            connState.store(kLoggedOn);
        }
        // exchange clears the request, so each request causes one reconnection.
        if (reconnectRequested.exchange(false)) {
            ServerInfo s;
            servers.current(&s);
            velk::log(kModule, velk::LevelInfo, "断开与服务器 %s:%d 的连接，重新连接下一个服务器",
                      s.serverAddr.c_str(), int(uint16_t(s.port)));
            Recover();
            continue;
        }
        if (!CheckKeepAlive()) {
            velk::log(kModule, velk::LevelError, "检查心跳失败");
            Recover();
            continue;
        }
        // Counts bytes already buffered by the reader as readable, since the socket's poll would
        // not show them.
        const int readable = Readable();
        if (readable < 0) {
            velk::log(kModule, velk::LevelError, "select failed");
            Recover();
            continue;
        }
        if (readable > 0) {
            if (ReadOnePacket() < 0) {
                Recover();
                continue;
            }
            // A station that receives without pause still gets its own
            // packets out: one queued packet goes with every packet read.
            if (SendOneQueued() < 0) {
                velk::log(kModule, velk::LevelError, "check send failed!");
                Recover();
            }
            continue;
        }
        // 0 means the queue was empty, 1 that a packet went out, and -1 that the send failed.
        const int sent = SendOneQueued();
        if (sent > 0) continue;
        if (sent < 0) {
            // Part of a packet may have gone out: the stream cannot carry
            // another one, so the connection is renewed.
            velk::log(kModule, velk::LevelError, "check send failed!");
            Recover();
            continue;
        }
        // Waits up to idleMs for data, then goes round the loop again so the keep-alive check
        // still runs when nothing arrives.
        if (platform::PollSocket(sock, true, false, int(timings_.idleMs)) < 0) {
            velk::log(kModule, velk::LevelError, "select failed");
            Recover();
        }
    }
    CloseConnection();
    connState.store(kDisconnected);
    velk::log(kModule, velk::LevelInfo, "TCP通信线程正常退出！");
}

bool TcpCommHandler::Connect() {
    ServerInfo server;
    if (!servers.current(&server)) {
        velk::log(kModule, velk::LevelError,
                  "没有配置服务器，无法进行通信！请检查配置后重新启动程序！");
        return false;
    }
    const char* addr = server.serverAddr.c_str();
    const uint16_t port = uint16_t(server.port);
    auto failed = [&](const std::string& why) {
        velk::log(kModule, velk::LevelError, "连接服务器 %s:%d 失败 !", addr, int(port));
        if (!why.empty()) velk::log(kModule, velk::LevelError, "  %s", why.c_str());
        CloseConnection();
        return false;
    };

    // Closes any previous socket first, so a failed attempt never leaves the old connection
    // behind.
    CloseConnection();
    sock = platform::OpenTcpSocket();
    if (sock == platform::kInvalidSocket) {
        velk::log(kModule, velk::LevelError, "create socket failed");
        return false;
    }
    velk::log(kModule, velk::LevelInfo, "正在连接服务器%s:%d……", addr, int(port));
    uint32_t address = 0;
    if (!platform::ParseDottedIpv4(server.serverAddr, &address))
        return failed("服务器地址不是有效的IPv4地址");

    const platform::ConnectStep step = platform::StartConnect(sock, address, port);
    if (step == platform::ConnectStep::Failed) return failed(platform::OsErrorText(errno));
    // Polls the connect in kSliceMs slices, so a stop is noticed within one slice and connectMs
    // bounds the whole attempt.
    if (step == platform::ConnectStep::InProgress) {
        const uint32_t start = platform::TickCount();
        for (;;) {
            if (stopFlag.load()) {
                CloseConnection();
                return false;
            }
            const int ready = platform::PollSocket(sock, false, true, kSliceMs);
            if (ready < 0) return failed(platform::OsErrorText(errno));
            if (ready > 0) {
                // A writable socket alone does not mean the connect succeeded; the pending error
                // tells which way it went.
                const int err = platform::PendingSocketError(sock);
                if (err != 0) return failed(platform::OsErrorText(err));
                break;
            }
            if (platform::TickCount() - start >= timings_.connectMs)
                return failed("连接超时（" + std::to_string(timings_.connectMs / 1000) +
                              " 秒无应答）");
        }
    }
    platform::SetNoDelay(sock, true);
    reader_->clear();
    velk::log(kModule, velk::LevelInfo, "连接服务器 %s:%d 成功 !", addr, int(port));
    return true;
}

bool TcpCommHandler::LogOn() {
    if (!controller) {
        velk::log(kModule, velk::LevelError, "please set rcv controller first!");
        return false;
    }
    // A reconnection asked for before this point is answered by this
    // connection: the subscription below reports the count of trades held
    // now.
    reconnectRequested.store(false);
    SessionRequest request;
    controller->BuildLogonRequest(request);
    // The log-on request holds the password, so it is wiped as soon as it has gone, sent or not.
    // The request is then reused for the subscription, and its destructor wipes it again.
    const bool logonSent = SendDirect(request.data(), request.size());
    request.wipe();
    if (!logonSent) return false;
    controller->BuildTableSubscription(request);
    return SendDirect(request.data(), request.size());
}

bool TcpCommHandler::CheckKeepAlive() {
    const uint32_t now = platform::TickCount();
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: lastRecvTick
    // 0xFFFFFF00 and now 0x100 give 0x200.
    if (now - lastRecvTick >= timings_.silenceMs) {
        velk::log(kModule, velk::LevelError,
                  "i did not recieve packet for %d second, maybe peer quit!",
                  int(timings_.silenceMs / 1000));
        return false;
    }
    if (now - lastSendTick >= timings_.keepAliveMs) {
        // The idle packet is a bare header of type 6 with all three lengths zero.
        uint8_t idle[Packet::kHeaderSize] = {};
        idle[8] = 6;
        idle[9] = Packet::kStationMark;
        if (!SendDirect(idle, sizeof idle)) {
            velk::log(kModule, velk::LevelError, "send idle packet failed");
            return false;
        }
    }
    return true;
}

int TcpCommHandler::Readable() {
    if (reader_->buffered() > 0) return 1;
    const int ready = platform::PollSocket(sock, true, false, 0);
    if (ready < 0) return -1;
    return (ready & platform::kReadable) != 0 ? 1 : 0;
}

int TcpCommHandler::ReadOnePacket() {
    auto report = [this](Reader::Status status, size_t got, int error) {
        switch (status) {
            case Reader::Status::Ok:
            case Reader::Status::Stopped:
                break;
            case Reader::Status::Error:
                velk::log(kModule, velk::LevelError, "接收数据发生错误");
                velk::log(kModule, velk::LevelError, "  %s", platform::OsErrorText(error).c_str());
                break;
            case Reader::Status::Closed:
                velk::log(kModule, velk::LevelError, "读取数据返回 0，接收线路关闭！");
                break;
            case Reader::Status::Stalled:
                velk::log(kModule, velk::LevelError, "接收数据超时：%d 秒没有收到后续数据",
                          int(timings_.stallMs / 1000));
                velk::log(kModule, velk::LevelError, "错误，读取字节数据返回 %d ！", int(got));
                break;
        }
        return -1;
    };

    int error = 0;
    Reader::Status st =
        reader_->ensure(sock, Packet::kHeaderSize, timings_.stallMs, stopFlag, &error);
    if (st != Reader::Status::Ok)
        return report(st, std::min<size_t>(reader_->buffered(), Packet::kHeaderSize), error);

    const uint8_t* header = reader_->front();
    // The packet's size is its first length plus the header, so a payload of 49 gives 69 bytes. A
    // packet larger than kMaxSize is refused without consuming it; Recover then clears the reader.
    const uint32_t total = uint32_t(PayloadLenOf(header)) + Packet::kHeaderSize;
    if (total > Packet::kMaxSize) {
        velk::log(kModule, velk::LevelError, "读到一个无效包，包长为 %d，超过 %d ！包类型:%c",
                  int(total), int(Packet::kMaxSize), TypeCharacter(header[8]));
        return -1;
    }
    st = reader_->ensure(sock, total, timings_.stallMs, stopFlag, &error);
    if (st != Reader::Status::Ok)
        return report(st, reader_->buffered() - Packet::kHeaderSize, error);

    Packet::Ptr packet = Packet::FromBytes(reader_->front(), total);
    // The bytes are consumed even when no packet could be made from them, so the stream stays
    // aligned on packet boundaries.
    reader_->consume(total);
    lastRecvTick = platform::TickCount();
    if (!packet) {
        velk::log(kModule, velk::LevelError, "内存不足，丢弃一个包！");
        return int(total);
    }
    // Marks the packet as having come over TCP before the controller sees it.
    packet->setFlags(uint8_t(packet->flags() | Packet::kFromTcp));
    if (!controller) {
        velk::log(kModule, velk::LevelError, "please set rcv controller first!");
        return int(total);
    }
    controller->EnqueuePacket(packet);
    // A wait for room in the controller's queue is no silence of the peer.
    lastRecvTick = platform::TickCount();
    return int(total);
}

int TcpCommHandler::SendOneQueued() {
    Packet::Ptr packet;
    {
        MutexLock g(mutex);
        if (sendQueue.empty()) return 0;
        packet = std::move(sendQueue.front());
        sendQueue.pop_front();
        spaceCondition.notify();
    }
    const bool sent = SendAll(packet->data(), packet->totalLength());
    // Wiped whether or not the send succeeded, since a password change leaves nothing of itself
    // behind.
    Wipe(packet);
    if (!sent) {
        velk::log(kModule, velk::LevelError, "send packet failed!");
        velk::log(kModule, velk::LevelError, "do send packet failed!");
        return -1;
    }
    lastSendTick = platform::TickCount();
    return 1;
}

bool TcpCommHandler::SendDirect(const uint8_t* data, size_t length) {
    if (!SendAll(data, length)) {
        velk::log(kModule, velk::LevelError, "send packet failed!");
        return false;
    }
    lastSendTick = platform::TickCount();
    return true;
}

bool TcpCommHandler::SendAll(const uint8_t* data, size_t length) {
    if (sock == platform::kInvalidSocket) return false;
    // As in the reader, the stall clock restarts whenever bytes go out, and the stop flag is
    // looked at only when the socket is full.
    uint32_t progress = platform::TickCount();
    size_t done = 0;
    while (done < length) {
        const long n = platform::SendSome(sock, data + done, length - done);
        if (n > 0) {
            done += size_t(n);
            progress = platform::TickCount();
            continue;
        }
        if (n != platform::kWouldBlock) {
            velk::log(kModule, velk::LevelError, "  %s", platform::OsErrorText(errno).c_str());
            return false;
        }
        if (stopFlag.load()) return false;
        if (platform::TickCount() - progress >= timings_.stallMs) {
            velk::log(kModule, velk::LevelError, "发送数据超时：%d 秒没有发出数据",
                      int(timings_.stallMs / 1000));
            return false;
        }
        if (platform::PollSocket(sock, false, true, kSliceMs) < 0) return false;
    }
    return true;
}

void TcpCommHandler::Recover() {
    // Closes the connection and marks it disconnected before moving to the next server. The pause
    // stops Run from reconnecting in a tight loop and ends early on stop.
    CloseConnection();
    connState.store(kDisconnected);
    servers.advance(advancedOnce);
    Pause(timings_.pauseMs);
}

void TcpCommHandler::CloseConnection() {
    platform::CloseSocket(sock);
    sock = platform::kInvalidSocket;
    // Clearing the reader here keeps bytes of a closed stream out of the next connection.
    reader_->clear();
}

void TcpCommHandler::Pause(uint32_t ms) {
    const uint32_t start = platform::TickCount();
    for (;;) {
        if (stopFlag.load()) return;
        const uint32_t waited = platform::TickCount() - start;
        if (waited >= ms) return;
        // Sleeps at most kSliceMs at a time, and never past the end of the pause, so a stop is
        // noticed within one slice.
        platform::SleepMs(std::min<uint32_t>(uint32_t(kSliceMs), ms - waited));
    }
}
