/*
 * Runs the master station's loopback TCP servers as a non-blocking state machine that service()
 * drives one turn at a time. Each turn applies scheduled faults, accepts connections, reads and
 * dispatches whole packets, sends due session events, tops up each connection's trade stream,
 * flushes its send queue, and then removes connections marked Closed. A connection moves from
 * AwaitLogon through AwaitSubscription to Streaming, or straight to Closed. A refused log-on jumps
 * to Streaming with no subscription bits and closeAfterFlush set, so only its answer goes out.
 * Outgoing packets are shared Wire buffers, each rewritten to the primary channel with sequence
 * zero, and their queued byte count throttles trade batches and drops stations that fall too far
 * behind.
 */
#include "mastersim/TcpServers.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>

#include "mastersim/Channels.h"
#include "mastersim/SessionWire.h"
#include "platform/TcpSocket.h"
#include "platform/Text.h"

namespace mastersim {

namespace {

// Queued bytes a connection may hold before more trades are made for it,
// and before its station counts as too slow to serve.
constexpr size_t kTradeBacklog = 1 << 20;
// 256 MiB: once outBytes is still above this after a write turn, the connection is closed and
// counted in stats_.dropped.
constexpr size_t kMaxBacklog = size_t(256) << 20;
// Trades per packer call; feedTrades may make several batches in one turn until the backlog
// reaches kTradeBacklog.
constexpr size_t kTradesPerBatch = 500;
// Reading stops for the turn once the unparsed input passes this, so input can exceed it by up to
// one receive buffer; the rest waits in the socket.
constexpr size_t kMaxIncoming = 1 << 16;

}  // namespace

// One listening socket; index is its position in servers_ and options_.ports, and the number
// TcpFault::server and TcpEvent targeting compare against.
struct TcpServers::Server {
    int index = 0;
    uint16_t port = 0;  // as bound
    platform::SocketHandle listener = platform::kInvalidSocket;
    // Set while a Restart fault holds the listener closed; cleared only once the listener opens
    // again.
    bool restarting = false;
};

// Per-socket session state, owned by connections_ and destroyed by service() in the turn its state
// becomes Closed.
struct TcpServers::Connection {
    enum State { AwaitLogon, AwaitSubscription, Streaming, Closed };
    int server = 0;
    platform::SocketHandle sock = platform::kInvalidSocket;
    State state = AwaitLogon;
    std::vector<uint8_t> in;
    // Shared wires waiting to go; outOffset counts the bytes of out.front() already sent, and
    // outBytes is the full size of every queued wire, including the sent part of the front one.
    std::deque<Wire> out;
    size_t outOffset = 0;
    size_t outBytes = 0;
    // Time of the last successful send, starting at accept time; write() queues an idle packet
    // once idleInterval has passed since it.
    double lastSend = 0;
    // Set by a refused log-on or a completed first password change; write() closes the connection
    // once the queue is empty.
    bool closeAfterFlush = false;
    // Set by runFaults for Cut and Disorder faults and consumed by write() and feedTrades
    // respectively.
    bool cutPending = false;
    bool disorderPending = false;
    StationAccount* account = nullptr;
    std::string stationId;  // GBK, as sent
    bool mustChangePassword = false;
    // Subscription bits, zero until a subscription arrives; broadcast and feedTrades skip a
    // connection without the bit they need.
    uint32_t bits = 0;
    // Number of the next trade record to send, counting from 1.
    int32_t nextTrade = 1;
    // False after each subscription until the first batch goes out, which forces one batch even
    // when there is no trade, holding only the special record.
    bool tradesStarted = false;
    // The answer to the file request sent last, while it comes in.
    std::unique_ptr<UploadAssembler> upload;
    // True after a code-7 log-on; such a connection gets no broadcasts, trades or idle packets,
    // only direct answers and events.
    bool heldForPassword() const { return mustChangePassword; }
};

// options is copied into options_, so events and faults marked done and passwords changed live in
// that copy; packer_ is built from encoder_ and mix_, which the member order constructs first.
TcpServers::TcpServers(const TcpOptions& options, const std::vector<uint8_t>& encodings,
                       const NonPublicMarket* trades, FILE* log)
    : options_(options), trades_(trades), log_(log), mix_(encodings), packer_(encoder_, mix_) {}

TcpServers::~TcpServers() {
    closeAll();
}

// Writes one prefixed, newline-ended line and flushes it; does nothing when log_ is null.
void TcpServers::say(const char* format, ...) {
    if (log_ == nullptr) return;
    std::fputs("tavrel-master: tcp: ", log_);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);
    std::fflush(log_);
}

// Accepts only a dotted IPv4 loopback address; the first listener that fails returns false and
// leaves the servers opened before it in servers_ for closeAll or the destructor.
bool TcpServers::open(std::string* error) {
    uint32_t host = 0;
    if (!ParseIpv4(options_.listenAddr, host) || !IsLoopback(host)) {
        if (error)
            *error =
                "the TCP servers listen on a loopback address only, not " + options_.listenAddr;
        return false;
    }
    uint32_t address = 0;
    platform::ParseDottedIpv4(options_.listenAddr, &address);
    for (size_t i = 0; i < options_.ports.size(); ++i) {
        auto s = std::make_unique<Server>();
        s->index = int(i);
        s->listener = platform::OpenTcpListener(address, options_.ports[i], 16);
        if (s->listener == platform::kInvalidSocket) {
            if (error)
                *error = "cannot listen on " + options_.listenAddr + ":" +
                         std::to_string(options_.ports[i]) + ": " + std::strerror(errno);
            return false;
        }
        // With port 0 the system picks one, so the bound port is read back for ports(), the port
        // file and a later Restart.
        s->port = platform::LocalPort(s->listener);
        say("server %d listens on %s:%u", int(i) + 1, options_.listenAddr.c_str(),
            unsigned(s->port));
        servers_.push_back(std::move(s));
    }
    if (!options_.portFile.empty()) {
        // The list goes to a .tmp file that is then renamed, so the port file appears with all its
        // lines at once.
        const std::string tmp = options_.portFile + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            for (const auto& s : servers_) out << s->port << "\n";
            // Checks the stream state after every line has been written.
            if (!out) {
                if (error) *error = "cannot write " + tmp;
                return false;
            }
        }
        if (std::rename(tmp.c_str(), options_.portFile.c_str()) != 0) {
            if (error) *error = "cannot write " + options_.portFile;
            return false;
        }
    }
    return true;
}

std::vector<uint16_t> TcpServers::ports() const {
    std::vector<uint16_t> p;
    for (const auto& s : servers_) p.push_back(s->port);
    return p;
}

size_t TcpServers::connectionCount() const {
    return connections_.size();
}

// closeAfterFlush excludes refused log-ons, which sit in Streaming with bits 0.
bool TcpServers::anySubscriber() const {
    for (const auto& c : connections_)
        if (c->state == Connection::Streaming && !c->closeAfterFlush) return true;
    return false;
}

// Queued data is dropped, not flushed; listeners are marked invalid so service() stops accepting
// on them.
void TcpServers::closeAll() {
    for (auto& c : connections_) platform::CloseSocket(c->sock);
    connections_.clear();
    for (auto& s : servers_) {
        platform::CloseSocket(s->listener);
        s->listener = platform::kInvalidSocket;
    }
}

// A fault with server below 0 covers every server; active() is the window from at up to, not
// including, at + length.
bool TcpServers::faultActive(TcpFault::Kind kind, int server, double t) const {
    for (const TcpFault& f : options_.faults)
        if (f.kind == kind && (f.server < 0 || f.server == server) && f.active(t)) return true;
    return false;
}

// Compares the GBK id the station sent with each configured UTF-8 id converted to GBK; the first
// match wins.
StationAccount* TcpServers::account(const std::string& gbkId) {
    for (StationAccount& a : options_.stations)
        if (platform::Utf8ToGbk(a.id) == gbkId) return &a;
    return nullptr;
}

// --- sending ------------------------------------------------------------------

void TcpServers::queueWire(Connection& c, const Wire& wire) {
    // Closed connections and null wires are dropped silently; outBytes grows by the whole wire
    // size.
    if (c.state == Connection::Closed || wire == nullptr) return;
    c.out.push_back(wire);
    c.outBytes += wire->size();
}

void TcpServers::queue(Connection& c, int8_t type, const std::vector<uint8_t>& payload) {
    // Session messages travel plain, on the primary channel's id.
    Wire w = encoder_.encode(type, 0, payload.data(), payload.size());
    if (w == nullptr) return;
    auto bytes = std::make_shared<std::vector<uint8_t>>(*w);
    SetChannelAndSeq(bytes->data(), kPrimaryChannel, 0);
    queueWire(c, bytes);
}

// Picks the one subscription bit a packet type needs and drops any other type; the wire is copied
// and rewritten once, at the first matching connection, and that copy is shared by all of them.
void TcpServers::broadcast(const OutPacket& packet) {
    uint32_t need = 0;
    switch (packet.type) {
        case 11:
        case 12:
        case 21:
        case 22:
        case 23:
        // Files go by TCP only to a station that takes everything by TCP.
        case 41:
        case 42:
            need = kSubSnapshots;
            break;
        case 24:
            need = kSubMarketMaking;
            break;
        case 26:
            need = kSubNonPublicDeclarations;
            break;
        default:
            return;
    }
    Wire tcpWire;
    for (auto& c : connections_) {
        // Refused log-ons have bits 0, so they never match.
        if (c->state != Connection::Streaming || c->heldForPassword() || (c->bits & need) == 0)
            continue;
        if (!tcpWire) {
            auto bytes = std::make_shared<std::vector<uint8_t>>(*packet.wire);
            SetChannelAndSeq(bytes->data(), kPrimaryChannel, 0);
            tcpWire = bytes;
        }
        queueWire(*c, tcpWire);
    }
}

void TcpServers::feedTrades(Connection& c) {
    if (trades_ == nullptr || c.state != Connection::Streaming || c.heldForPassword() ||
        (c.bits & kSubTrades) == 0)
        return;
    // Trades are numbered from 1, so the count is also the number of the last trade.
    const int32_t last = trades_->tradeCount();
    // A station that holds everything gets the special record once, so that
    // an empty table still receives its first record.
    if (c.nextTrade > last && c.tradesStarted) return;
    // Example: nextTrade 1 and 1200 trades give batches of 500, 500 and 200, each led by the
    // special record, as long as the queue stays under kTradeBacklog.
    while (c.outBytes < kTradeBacklog && (c.nextTrade <= last || !c.tradesStarted)) {
        // n is 0 when all trades are sent but none started yet, making a batch of the special
        // record alone.
        const size_t n = c.nextTrade <= last
                             ? std::min<size_t>(kTradesPerBatch, size_t(last - c.nextTrade + 1))
                             : 0;
        // With fewer than two trades to send, a pending disorder sends nothing and leaves the loop
        // until more trades exist.
        if (c.disorderPending && n < 2) break;  // waits for two trades to swap
        // Slot 0 holds the special record, slots 1..n trades nextTrade..nextTrade+n-1.
        std::vector<uint8_t> entries((n + 1) * NonPublicMarket::kTradeSize);
        trades_->tradeSpecial(entries.data());
        for (size_t i = 0; i < n; ++i)
            std::memcpy(entries.data() + (i + 1) * NonPublicMarket::kTradeSize,
                        trades_->tradeRecord(c.nextTrade + int32_t(i)),
                        NonPublicMarket::kTradeSize);
        if (c.disorderPending) {
            // Trade n+1 before trade n.
            std::swap_ranges(entries.begin() + NonPublicMarket::kTradeSize,
                             entries.begin() + 2 * NonPublicMarket::kTradeSize,
                             entries.begin() + 2 * NonPublicMarket::kTradeSize);
            c.disorderPending = false;
            ++stats_.disorders;
            say("trades %d and %d sent out of order", int(c.nextTrade) + 1, int(c.nextTrade));
        }
        std::vector<Wire> wires;
        // A negative result leaves the turn with nextTrade unchanged, so the same trades are tried
        // on the next turn.
        if (packer_.pack(27, {}, entries.data(), NonPublicMarket::kTradeSize, n + 1, wires) < 0)
            return;
        for (Wire& w : wires) {
            auto bytes = std::make_shared<std::vector<uint8_t>>(*w);
            SetChannelAndSeq(bytes->data(), kPrimaryChannel, 0);
            queueWire(c, bytes);
        }
        // n counts trades only, not the special record.
        stats_.tradesSent += n;
        c.nextTrade += int32_t(n);
        c.tradesStarted = true;
    }
}

void TcpServers::write(Connection& c, double t) {
    if (c.state == Connection::Closed) return;
    // During StallSend nothing is sent and no idle packet is added, so the queue and outBytes keep
    // growing.
    if (faultActive(TcpFault::StallSend, c.server, t)) return;
    // An empty queue gets an idle packet so there is something to cut; about half of the front
    // wire's unsent bytes go out and the connection closes.
    if (c.cutPending) {
        if (c.out.empty()) queue(c, kTypeIdle, {});
        const Wire& w = c.out.front();
        // Example: a 40-byte wire with 10 bytes sent gives 15 bytes; with 1 unsent byte, the
        // minimum of 1 still sends it.
        const size_t half = std::max<size_t>(1, (w->size() - c.outOffset) / 2);
        platform::SendSome(c.sock, w->data() + c.outOffset, half);
        ++stats_.cuts;
        say("server %d: connection of station '%s' cut in the middle of a packet", c.server + 1,
            platform::GbkToUtf8(c.stationId).c_str());
        c.state = Connection::Closed;
        return;
    }
    // Idle packets go only to an unheld Streaming connection with an empty queue, so
    // AwaitSubscription connections get none.
    if (c.out.empty() && c.state == Connection::Streaming && !c.heldForPassword() &&
        t - c.lastSend >= options_.idleInterval)
        queue(c, kTypeIdle, {});
    // Sends until the socket would block; a partial send keeps the same wire at the front with
    // outOffset advanced.
    while (!c.out.empty()) {
        const Wire& w = c.out.front();
        const long n = platform::SendSome(c.sock, w->data() + c.outOffset, w->size() - c.outOffset);
        if (n == platform::kWouldBlock) break;
        // A send error closes the connection with the queue unsent.
        if (n < 0) {
            c.state = Connection::Closed;
            return;
        }
        c.outOffset += size_t(n);
        c.lastSend = t;
        if (c.outOffset < w->size()) continue;
        stats_.packetsSent += 1;
        stats_.bytesSent += w->size();
        // outBytes shrinks only when a whole wire is finished.
        c.outBytes -= w->size();
        c.outOffset = 0;
        c.out.pop_front();
    }
    // This is where refused log-ons and finished first password changes close, once their answer
    // is fully sent.
    if (c.out.empty() && c.closeAfterFlush) c.state = Connection::Closed;
    // Checked after sending, so only bytes the socket would not take count towards the limit.
    if (c.outBytes > kMaxBacklog) {
        ++stats_.dropped;
        say("server %d: station '%s' takes its data too slowly; connection closed", c.server + 1,
            platform::GbkToUtf8(c.stationId).c_str());
        c.state = Connection::Closed;
    }
}

// --- receiving ------------------------------------------------------------------

void TcpServers::accept(Server& s, double t) {
    for (;;) {
        const platform::SocketHandle sock = platform::AcceptConnection(s.listener);
        if (sock == platform::kInvalidSocket) return;
        // Under a Refuse fault each new connection is closed at once and never joins connections_.
        if (faultActive(TcpFault::Refuse, s.index, t)) {
            platform::CloseSocket(sock);
            ++stats_.refused;
            say("server %d: connection refused", s.index + 1);
            continue;
        }
        // Disables Nagle's delay so small session and idle packets go out at once.
        platform::SetNoDelay(sock, true);
        auto c = std::make_unique<Connection>();
        c->server = s.index;
        c->sock = sock;
        // The first idle interval counts from the accept.
        c->lastSend = t;
        ++stats_.connections;
        say("server %d: connection accepted", s.index + 1);
        connections_.push_back(std::move(c));
    }
}

void TcpServers::read(Connection& c, double t) {
    // StallRead also skips parsing, so bytes already buffered wait too.
    if (c.state == Connection::Closed || faultActive(TcpFault::StallRead, c.server, t)) return;
    uint8_t buf[16384];
    for (;;) {
        const long n = platform::ReceiveSome(c.sock, buf, sizeof buf);
        if (n == platform::kWouldBlock) break;
        // Zero (the peer closed) and errors both close the connection.
        if (n <= 0) {
            say("server %d: station '%s' closed the connection", c.server + 1,
                platform::GbkToUtf8(c.stationId).c_str());
            c.state = Connection::Closed;
            return;
        }
        c.in.insert(c.in.end(), buf, buf + n);
        if (c.in.size() > kMaxIncoming) break;
    }
    // at is the offset of the next unparsed packet; parsing stops once a handler closes the
    // connection.
    size_t at = 0;
    while (c.state != Connection::Closed && c.in.size() - at >= kHeaderSize) {
        const Header h = ReadHeader(c.in.data() + at);
        // The length is checked before waiting for the body, so an impossible length closes at
        // once instead of waiting for bytes that never fit.
        if (h.payloadLen > kMaxPayload) {
            say("server %d: a packet of %u payload bytes cannot be; connection closed",
                c.server + 1, unsigned(h.payloadLen));
            c.state = Connection::Closed;
            break;
        }
        // An incomplete packet stays buffered for the next turn.
        if (c.in.size() - at < kHeaderSize + h.payloadLen) break;
        // File packets go whole, header included, to the upload assembler; every other type goes
        // to handle() as payload only.
        if (h.type == kTypeFileData || h.type == kTypeFileRefusal)
            takeUpload(c, c.in.data() + at, kHeaderSize + h.payloadLen);
        else
            handle(c, h.type, c.in.data() + at + kHeaderSize, h.payloadLen, t);
        at += kHeaderSize + h.payloadLen;
    }
    // Only the consumed prefix is erased; a partial packet moves to the front.
    c.in.erase(c.in.begin(), c.in.begin() + long(at));
}

// Before the log-on only a log-on packet is accepted; afterwards a second log-on falls to the
// default branch and is ignored.
void TcpServers::handle(Connection& c, int8_t type, const uint8_t* payload, size_t length, double) {
    if (c.state == Connection::AwaitLogon) {
        if (type != kTypeLogon) {
            say("server %d: packet of type %d before the log-on; connection closed", c.server + 1,
                int(type));
            c.state = Connection::Closed;
            return;
        }
        logOn(c, payload, length);
        return;
    }
    switch (type) {
        case kTypeSubscription:
            subscribe(c, payload, length);
            break;
        case kTypeIdle:
            ++stats_.idleReceived;
            break;
        case kTypeVersionReport:
            if (auto v = ReadVersionReport(payload, length)) {
                ++stats_.versionReports;
                say("server %d: version report of station '%s': %d", c.server + 1,
                    platform::GbkToUtf8(c.stationId).c_str(), int(*v));
            }
            break;
        case kTypePasswordChange:
            changePassword(c, payload, length);
            break;
        default:
            say("server %d: packet of type %d from station '%s' ignored", c.server + 1, int(type),
                platform::GbkToUtf8(c.stationId).c_str());
            break;
    }
}

void TcpServers::logOn(Connection& c, const uint8_t* payload, size_t length) {
    const auto r = ReadLogonRequest(payload, length);
    if (!r) {
        say("server %d: log-on request too short; connection closed", c.server + 1);
        c.state = Connection::Closed;
        return;
    }
    // The id is kept as sent, even for a refusal, for the log lines.
    c.stationId = r->stationId;
    int32_t code = 0;
    StationAccount* a = account(r->stationId);
    // A forced code covers the first logonCount log-ons across all connections, counted by
    // logonsAnswered_; e.g. logonCount 2 sends the third through the normal checks.
    if (options_.logonCode >= 0 &&
        (options_.logonCount == 0 || logonsAnswered_ < options_.logonCount)) {
        code = options_.logonCode;
    } else if (!options_.stations.empty()) {
        if (a == nullptr) {
            code = 2;
        } else if (platform::Utf8ToGbk(a->password) != r->password) {
            code = 4;
        } else {
            // Another Streaming connection on the same account gives code 3; one still awaiting
            // its subscription does not count.
            for (const auto& other : connections_)
                if (other.get() != &c && other->state == Connection::Streaming &&
                    other->account == a)
                    code = 3;
            if (code == 0 && a->initialPassword) code = 7;
        }
    }
    ++logonsAnswered_;
    // The code is cast to uint8_t to index the 256 counters.
    ++stats_.logonsByCode[uint8_t(code)];
    say("server %d: log-on of station '%s' (version %d): code %d", c.server + 1,
        platform::GbkToUtf8(r->stationId).c_str(), int(r->versionDate), int(code));
    queue(c, kTypeLogonResult,
          CodeAndTextPayload(code, platform::Utf8ToGbk(LogonResultText(code))));
    if (code != 0 && code != 7) {
        // A refusal: the answer goes out, then the connection ends.
        c.closeAfterFlush = true;
        // Streaming with bits 0 lets write() flush the answer and close, while broadcasts and
        // trades skip it.
        c.state = Connection::Streaming;
        c.bits = 0;
        return;
    }
    // account stays null when the station list is empty or the id is unknown under a forced code.
    c.account = a;
    c.mustChangePassword = code == 7;
    c.state = Connection::AwaitSubscription;
}

void TcpServers::subscribe(Connection& c, const uint8_t* payload, size_t length) {
    // A refused connection ignores subscriptions, keeping bits at 0.
    if (c.closeAfterFlush) return;
    const auto s = ReadSubscription(payload, length);
    if (!s) {
        say("server %d: subscription too short; connection closed", c.server + 1);
        c.state = Connection::Closed;
        return;
    }
    c.bits = s->bits;
    // Example: tradesHeld 120 resumes at trade 120; 0 or a negative value starts at trade 1.
    c.nextTrade = std::max<int32_t>(1, s->tradesHeld);
    // A new subscription replaces the bits and restarts the trade stream with a special record.
    c.tradesStarted = false;
    c.state = Connection::Streaming;
    ++stats_.subscriptions;
    stats_.resumedFrom.push_back(s->tradesHeld);
    say("server %d: subscription of station '%s': bits 0x%X, trades held %d, ID '%s'", c.server + 1,
        platform::GbkToUtf8(c.stationId).c_str(), unsigned(s->bits), int(s->tradesHeld),
        s->authId.c_str());
}

void TcpServers::takeUpload(Connection& c, const uint8_t* packet, size_t length) {
    // File data with no pending request is logged and dropped.
    if (!c.upload) {
        say("server %d: file data of station '%s' that no request asked for", c.server + 1,
            platform::GbkToUtf8(c.stationId).c_str());
        return;
    }
    const UploadAssembler::State st = c.upload->add(packet, length);
    // Waiting means more parts of the answer are expected.
    if (st == UploadAssembler::State::Waiting) return;
    const std::string name = platform::GbkToUtf8(c.upload->name());
    if (st == UploadAssembler::State::Refused) {
        ++stats_.uploadsRefused;
        say("server %d: station '%s' refused the upload of '%s'", c.server + 1,
            platform::GbkToUtf8(c.stationId).c_str(), name.c_str());
    } else if (st == UploadAssembler::State::Failed) {
        ++stats_.uploadsFailed;
        say("server %d: the upload of '%s' failed: %s", c.server + 1, name.c_str(),
            c.upload->error().c_str());
    } else {
        ++stats_.uploadsComplete;
        say("server %d: station '%s' uploaded '%s' (%zu bytes)", c.server + 1,
            platform::GbkToUtf8(c.stationId).c_str(), name.c_str(), c.upload->content().size());
        if (!options_.uploadDir.empty()) {
            // The last part of the name only: nothing is written outside
            // the directory.
            std::string base = name.substr(name.find_last_of("/\\") + 1);
            if (base.empty() || base == "." || base == "..") base = "upload";
            std::ofstream out(options_.uploadDir + "/" + base, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.upload->content().data()),
                      std::streamsize(c.upload->content().size()));
        }
    }
    // Any final state ends the request, so further file data counts as unrequested.
    c.upload.reset();
}

void TcpServers::changePassword(Connection& c, const uint8_t* payload, size_t length) {
    const auto p = ReadPasswordChange(payload, length);
    // An unreadable request is ignored without an answer and is not counted.
    if (!p) return;
    ++stats_.passwordChanges;
    // 11 is the only code on which the new password is stored.
    int32_t code = 11;
    // A forced code skips the old-password check; forcing 11 changes the password whatever the old
    // one was.
    if (options_.passwordCode >= 0) {
        code = options_.passwordCode;
    } else if (c.account != nullptr && platform::Utf8ToGbk(c.account->password) != p->oldPassword) {
        code = 8;
    }
    say("server %d: password change of station '%s': code %d", c.server + 1,
        platform::GbkToUtf8(c.stationId).c_str(), int(code));
    queue(c, kTypePasswordResult,
          CodeAndTextPayload(code, platform::Utf8ToGbk(PasswordResultText(code))));
    if (code != 11 || c.account == nullptr) return;
    // Stored in options_, so later log-ons on this account check the new password.
    c.account->password = platform::GbkToUtf8(p->newPassword);
    if (c.mustChangePassword) {
        // The initial password is gone: the station logs on again with the
        // new one.
        c.account->initialPassword = false;
        c.closeAfterFlush = true;
    }
}

// --- the schedule's events and faults -------------------------------------------

void TcpServers::runEvents(double t) {
    for (TcpEvent& e : options_.events) {
        // Each event fires at most once, at the first turn at or after its time.
        if (e.done || t < e.at) continue;
        // Targets are Streaming connections that are not closing, held connections included.
        std::vector<Connection*> targets;
        for (auto& c : connections_)
            if (c->state == Connection::Streaming && !c->closeAfterFlush)
                targets.push_back(c.get());
        // With no target the event stays pending and is retried every turn.
        if (targets.empty()) continue;
        e.done = true;
        for (Connection* c : targets) {
            const std::string gbk = platform::Utf8ToGbk(e.text);
            switch (e.kind) {
                case TcpEvent::Notice:
                    queue(*c, kTypeNotice, NoticePayload(gbk));
                    break;
                case TcpEvent::VersionQuery:
                    queue(*c, kTypeVersionQuery, {});
                    break;
                case TcpEvent::DisabledIds:
                    queue(*c, kTypeDisabledIds, DisabledIdsPayload(e.ids));
                    break;
                case TcpEvent::ExitNotice:
                    queue(*c, kTypeExitNotice, CodeAndTextPayload(e.code, gbk));
                    break;
                case TcpEvent::PasswordResult:
                    queue(*c, kTypePasswordResult, CodeAndTextPayload(e.code, gbk));
                    break;
                case TcpEvent::Upload:
                    // A new Upload replaces any earlier pending assembler, so only the answer to
                    // the latest request is taken.
                    c->upload = std::make_unique<UploadAssembler>();
                    // The request packet is built for the primary channel already and is queued
                    // without rewriting.
                    queueWire(*c, std::make_shared<std::vector<uint8_t>>(
                                      UploadRequestPacket(kPrimaryChannel, gbk, e.code)));
                    break;
            }
        }
        say("session message of kind %d sent to %zu connection(s)", int(e.kind), targets.size());
    }
}

void TcpServers::runFaults(double t) {
    for (TcpFault& f : options_.faults) {
        auto targeted = [&](int server) { return f.server < 0 || f.server == server; };
        switch (f.kind) {
            case TcpFault::Cut:
            case TcpFault::Disorder: {
                // Cut and Disorder fire once: done is set only when at least one connection was
                // marked, so with none they retry every turn.
                if (f.done || t < f.at) break;
                bool any = false;
                for (auto& c : connections_) {
                    if (!targeted(c->server) || c->state != Connection::Streaming) continue;
                    // Disorder marks only trade subscribers, since only feedTrades consumes it.
                    if (f.kind == TcpFault::Disorder && (c->bits & kSubTrades) == 0) continue;
                    (f.kind == TcpFault::Cut ? c->cutPending : c->disorderPending) = true;
                    any = true;
                }
                f.done = any;
                break;
            }
            // Restart closes the listener and its connections for the fault window, then reopens
            // on the same bound port.
            case TcpFault::Restart:
                for (auto& s : servers_) {
                    if (!targeted(s->index)) continue;
                    if (f.active(t) && !s->restarting) {
                        s->restarting = true;
                        platform::CloseSocket(s->listener);
                        s->listener = platform::kInvalidSocket;
                        for (auto& c : connections_)
                            if (c->server == s->index) c->state = Connection::Closed;
                        ++stats_.restarts;
                        say("server %d stops", s->index + 1);
                    } else if (!f.active(t) && s->restarting && t >= f.at) {
                        uint32_t address = 0;
                        platform::ParseDottedIpv4(options_.listenAddr, &address);
                        s->listener = platform::OpenTcpListener(address, s->port, 16);
                        if (s->listener != platform::kInvalidSocket) {
                            s->restarting = false;
                            say("server %d listens again", s->index + 1);
                        }
                    }
                }
                break;
            // Refuse, StallSend and StallRead are checked through faultActive where they apply.
            default:
                break;
        }
    }
}

// Faults run first so a Restart closes its listener before accept; reads come before events so a
// subscription read this turn already receives them; trades are fed right before each write so new
// batches go out in the same turn.
void TcpServers::service(double t) {
    runFaults(t);
    for (auto& s : servers_)
        if (s->listener != platform::kInvalidSocket) accept(*s, t);
    for (auto& c : connections_) read(*c, t);
    runEvents(t);
    for (auto& c : connections_) {
        feedTrades(*c);
        write(*c, t);
    }
    // Closed connections are closed and erased only here, after every step of the turn has run.
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->state == Connection::Closed) {
            platform::CloseSocket((*it)->sock);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

// False while any queue holds data or any unheld trade subscriber still has trades to get.
bool TcpServers::drained() const {
    for (const auto& c : connections_) {
        if (!c->out.empty()) return false;
        if (trades_ != nullptr && c->state == Connection::Streaming && !c->heldForPassword() &&
            (c->bits & kSubTrades) != 0 && c->nextTrade <= trades_->tradeCount())
            return false;
    }
    return true;
}

// True as soon as one unheld, non-closing connection subscribed to every bit in bits has an empty
// queue and, when trades are among them, has started its stream and sent the last trade.
bool TcpServers::subscriberCaughtUp(uint32_t bits) const {
    for (const auto& c : connections_) {
        if (c->state != Connection::Streaming || c->heldForPassword() || c->closeAfterFlush ||
            (c->bits & bits) != bits || !c->out.empty())
            continue;
        if ((bits & kSubTrades) != 0 && trades_ != nullptr &&
            (!c->tradesStarted || c->nextTrade <= trades_->tradeCount()))
            continue;
        return true;
    }
    return false;
}

}  // namespace mastersim
