/*
 * Runs a TcpServers instance in the same thread as real loopback TCP clients and checks the bytes
 * it sends. Station connects, sends session requests and splits its receive buffer into packets.
 * Every wait goes through pump, which calls service with the fixture's clock before each check, so
 * the servers only make progress while some station is waiting. Tests move time forward by writing
 * to the shared now value, which every Station holds by reference; scheduled faults and events
 * take effect when service sees the later time. A Fixture's options must be set before open, which
 * builds the servers and starts listening.
 */
#include "mastersim/TcpServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "mastersim/Layout.h"
#include "mastersim/SessionWire.h"
#include "platform/TcpSocket.h"
#include "platform/Text.h"
#include "transport/SessionRequests.h"

namespace mastersim {
namespace {

using Bytes = std::vector<uint8_t>;

// A station as far as the master station can tell: it logs on, subscribes
// and reads packets, while the test turns the servers' wheel.
class Station {
  public:
    // Connects without blocking, then pumps until the socket is writable, so the servers can
    // accept during the wait. connected_ comes from the pending socket error and is false when the
    // servers refused the connection, for example while they are not listening.
    Station(TcpServers& servers, double& now, uint16_t port) : servers_(servers), now_(now) {
        uint32_t a = 0;
        platform::ParseDottedIpv4("127.0.0.1", &a);
        sock_ = platform::OpenTcpSocket();
        platform::StartConnect(sock_, a, port);
        pump([&] {
            return (platform::PollSocket(sock_, false, true, 0) & platform::kWritable) != 0;
        });
        connected_ = platform::PendingSocketError(sock_) == 0;
    }
    ~Station() { platform::CloseSocket(sock_); }

    bool connected() const { return connected_; }
    void send(const SessionRequest& r) { sendBytes(Bytes(r.data(), r.data() + r.size())); }
    void sendBytes(const Bytes& b) {
        size_t done = 0;
        // Partial sends advance done, so a request larger than what one SendSome takes goes out
        // over several pump rounds while the servers drain it.
        pump([&] {
            const long n = platform::SendSome(sock_, b.data() + done, b.size() - done);
            if (n > 0) done += size_t(n);
            return done == b.size();
        });
    }
    void logOn(const std::string& id, const std::string& password) {
        SessionRequest r;
        session::BuildLogonRequest(r, 20170213, id, password);
        send(r);
    }
    void subscribe(uint32_t bits, int32_t held) {
        SessionRequest r;
        session::BuildTableSubscription(r, bits, held, "TEST0000000001");
        send(r);
    }
    // The next packet (header and payload), or empty when the connection
    // ended first (closed() tells).
    Bytes next() {
        Bytes packet;
        pump([&] {
            fill();
            // The header is 20 bytes, and bytes 10 and 11 hold the payload length, little endian.
            // For example, 0x33 and 0x01 give 307, so the whole packet is 327 bytes.
            if (in_.size() >= 20) {
                const size_t total = 20 + size_t(in_[10] | in_[11] << 8);
                if (in_.size() >= total) {
                    packet.assign(in_.begin(), in_.begin() + long(total));
                    in_.erase(in_.begin(), in_.begin() + long(total));
                    return true;
                }
            }
            // Without a whole packet or a close, pumping goes on. If the pump budget runs out,
            // packet stays empty, as it does after a close.
            return closed_;
        });
        return packet;
    }
    // The next packet of a type, skipping others.
    Bytes nextOfType(int8_t type) {
        for (;;) {
            Bytes p = next();
            // An empty packet also ends the loop, so a closed connection or an exhausted wait
            // cannot spin forever.
            if (p.empty() || int8_t(p[8]) == type) return p;
        }
    }
    // Bytes that arrive before the close are kept in in_, which is how buffered() can report a
    // partial packet left over after a cut.
    bool waitClosed() {
        pump([&] {
            fill();
            return closed_;
        });
        return closed_;
    }
    bool closed() const { return closed_; }
    size_t buffered() const { return in_.size(); }

  private:
    void fill() {
        uint8_t buf[65536];
        for (;;) {
            const long n = platform::ReceiveSome(sock_, buf, sizeof buf);
            if (n > 0) {
                in_.insert(in_.end(), buf, buf + n);
                continue;
            }
            // Only 0 and -1 mark the connection as ended; any other non-positive result just ends
            // this read and leaves the socket open.
            if (n == 0 || n == -1) closed_ = true;
            return;
        }
    }
    void pump(const std::function<bool()>& done) {
        // At most 2000 rounds with 1 ms sleeps bound each wait to roughly two seconds. A condition
        // that never comes true returns silently, and callers notice through an empty packet or a
        // false flag.
        for (int i = 0; i < 2000; ++i) {
            servers_.service(now_);
            if (done()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TcpServers& servers_;
    double& now_;
    platform::SocketHandle sock_ = platform::kInvalidSocket;
    bool connected_ = false;
    bool closed_ = false;
    Bytes in_;
};

int32_t CodeOf(const Bytes& p) {
    // The code is the little-endian 32-bit value right after the 20-byte header. A shorter packet,
    // including the empty one returned after a close, yields -1.
    return p.size() >= 24 ? int32_t(LoadLe<uint32_t>(p.data() + 20)) : -1;
}

struct Fixture {
    TcpOptions options;
    Market market{30, 9, 20170213};
    NonPublicMarket trades{market, 9};
    double now = 0;
    std::unique_ptr<TcpServers> servers;

    Fixture() {
        // Port 0 lets the system pick a free port, which port() reads back. The large idle
        // interval keeps idle packets out of tests that do not advance time that far.
        options.ports = {0};
        options.idleInterval = 1000;
    }
    void open() {
        servers =
            std::make_unique<TcpServers>(options, std::vector<uint8_t>{0x00}, &trades, nullptr);
        std::string error;
        ASSERT_TRUE(servers->open(&error)) << error;
    }
    uint16_t port(size_t i = 0) const { return servers->ports()[i]; }
};

TEST(TcpServersTest, EveryLogonResultCanBeProvoked) {
    Fixture f;
    f.options.stations = {{"ST1", "pw1", "", false}, {"ST2", "pw2", "", true}};
    f.open();
    struct Case {
        const char* id;
        const char* password;
        int32_t code;
        bool closes;
    } cases[] = {
        {"ST9", "pw1", 2, true},   // unknown station
        {"ST1", "bad", 4, true},   // wrong password
        {"ST2", "pw2", 7, false},  // still its initial password
        {"ST1", "pw1", 0, false},
    };
    // Keeping every station alive leaves ST1's logged-on session open, so the later second log-on
    // as ST1 meets it and gets code 3.
    std::vector<std::unique_ptr<Station>> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = std::make_unique<Station>(*f.servers, f.now, f.port());
        ASSERT_TRUE(s->connected());
        s->logOn(c.id, c.password);
        // The subscription goes out right after the log-on, before any answer, yet the log-on
        // result must still be the first packet read.
        s->subscribe(0x8, 0);
        const Bytes result = s->next();
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(kTypeLogonResult, int8_t(result[8]));
        EXPECT_EQ(c.code, CodeOf(result));
        EXPECT_EQ(2000011u, LoadLe<uint32_t>(result.data()));
        if (c.closes) {
            EXPECT_TRUE(s->waitClosed());
        }
        kept.push_back(std::move(s));
    }
    // The same station a second time while it is logged on.
    Station again(*f.servers, f.now, f.port());
    again.logOn("ST1", "pw1");
    EXPECT_EQ(3, CodeOf(again.next()));
    EXPECT_TRUE(again.waitClosed());
    // The statistics count log-ons per result code; exactly one gave code 3.
    EXPECT_EQ(1u, f.servers->stats().logonsByCode[3]);

    // A code forced for the next log-ons.
    Fixture g;
    // The forced code 255 applies to a single log-on, whatever its id and password. The next
    // log-on gets 0 because this fixture has no stations configured and accepts any id.
    g.options.logonCode = 255;
    g.options.logonCount = 1;
    g.open();
    Station first(*g.servers, g.now, g.port());
    first.logOn("ANY", "x");
    EXPECT_EQ(255, CodeOf(first.next()));
    Station second(*g.servers, g.now, g.port());
    second.logOn("ANY", "x");
    EXPECT_EQ(0, CodeOf(second.next()));
}

TEST(TcpServersTest, SubscribersGetTheirTablesAndTheTradesFromTheNumberTheyHold) {
    Fixture f;
    // Ten trades exist before opening. Holding 4 asks for trades 4 to 10, which come after the
    // special record numbered 0: eight records in all.
    f.trades.trade(100000, 10);
    f.open();
    Station s(*f.servers, f.now, f.port());
    s.logOn("ST", "pw");
    s.subscribe(kSubSnapshots | kSubTrades, 4);
    ASSERT_EQ(0, CodeOf(s.nextOfType(kTypeLogonResult)));

    // Trades 4..10 after the special record.
    const Bytes t = s.nextOfType(27);
    ASSERT_FALSE(t.empty());
    // The header plus eight 307-byte records. Each record begins with its 32-bit number, which the
    // loop below checks: 0, then 4 through 10.
    ASSERT_EQ(20u + 8 * 307, t.size());
    EXPECT_EQ(2000011u, LoadLe<uint32_t>(t.data()));
    EXPECT_EQ(0u, LoadLe<uint32_t>(t.data() + 4));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(uint32_t(i == 0 ? 0 : 3 + i), LoadLe<uint32_t>(t.data() + 20 + size_t(i) * 307))
            << i;

    // Of the schedule's packets only the subscribed ones.
    PacketEncoder encoder;
    const uint8_t plain[4] = {1, 2, 3, 4};
    // Only type 22 belongs to this subscription. Because next() reads the very next packet and
    // finds 22, types 24 and 26 were never sent to this station.
    for (int8_t type : {int8_t(24), int8_t(26), int8_t(22)}) {
        OutPacket p{encoder.encode(type, 0, plain, sizeof plain), type, 0};
        f.servers->broadcast(p);
    }
    const Bytes q = s.next();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(22, int8_t(q[8]));
    EXPECT_EQ(2000011u, LoadLe<uint32_t>(q.data()));

    // New trades follow as they are made.
    f.trades.trade(100001, 3);
    const Bytes more = s.nextOfType(27);
    ASSERT_EQ(20u + 4 * 307, more.size());
    EXPECT_EQ(0u, LoadLe<uint32_t>(more.data() + 20));
    EXPECT_EQ(11u, LoadLe<uint32_t>(more.data() + 20 + 307));
    EXPECT_EQ(13u, LoadLe<uint32_t>(more.data() + 20 + 3 * 307));
}

TEST(TcpServersTest, DisorderAndIdleAndSessionMessages) {
    Fixture f;
    f.trades.trade(100000, 5);
    f.options.idleInterval = 0.5;
    // The second field is when the fault falls due, as the times set later in the tests show; here
    // the disorder falls due at time 1.
    f.options.faults.push_back(TcpFault{TcpFault::Disorder, 1, 0, -1, false});
    TcpEvent notice;
    notice.kind = TcpEvent::Notice;
    notice.at = 2;
    notice.text = "特别提示文本";
    TcpEvent disable;
    disable.kind = TcpEvent::DisabledIds;
    disable.at = 2;
    disable.ids = {"TEST0000000001"};
    TcpEvent exitNotice;
    exitNotice.kind = TcpEvent::ExitNotice;
    exitNotice.at = 2;
    exitNotice.code = 12;
    exitNotice.text = "停止服务";
    f.options.events = {notice, disable, exitNotice};
    f.open();

    Station s(*f.servers, f.now, f.port());
    s.logOn("ST", "pw");
    s.subscribe(kSubTrades, 0);
    ASSERT_EQ(0, CodeOf(s.nextOfType(kTypeLogonResult)));
    const Bytes first = s.nextOfType(27);
    // Five trades held from 0 give all of trades 1 to 5 plus the special record: six records.
    EXPECT_EQ(20u + 6 * 307, first.size());
    f.now = 1;  // the disorder is due; two new trades make it possible
    f.trades.trade(100001, 2);
    const Bytes swapped = s.nextOfType(27);
    // The two new trades are numbered 6 and 7, and the disorder sends 7 before 6 after the special
    // record.
    ASSERT_EQ(20u + 3 * 307, swapped.size());
    EXPECT_EQ(7u, LoadLe<uint32_t>(swapped.data() + 20 + 307));
    EXPECT_EQ(6u, LoadLe<uint32_t>(swapped.data() + 20 + 2 * 307));
    EXPECT_EQ(1u, f.servers->stats().disorders);

    // With nothing else sent for longer than the 0.5 idle interval, the next packet is a bare
    // 20-byte idle header.
    f.now = 1.6;
    const Bytes idle = s.next();
    ASSERT_EQ(20u, idle.size());
    EXPECT_EQ(kTypeIdle, int8_t(idle[8]));

    f.now = 2;
    const Bytes n = s.nextOfType(kTypeNotice);
    // The notice text is sent as GBK followed by a terminating zero byte.
    EXPECT_EQ(platform::Utf8ToGbk("特别提示文本") + '\0', std::string(n.begin() + 20, n.end()));
    const Bytes d = s.nextOfType(kTypeDisabledIds);
    EXPECT_EQ(DisabledIdsPayload({"TEST0000000001"}), Bytes(d.begin() + 20, d.end()));
    EXPECT_EQ(12, CodeOf(s.nextOfType(kTypeExitNotice)));
}

TEST(TcpServersTest, PasswordChangesAreCheckedAndTheInitialOneEndsTheConnection) {
    Fixture f;
    f.options.stations = {{"ST2", "first", "", true}};
    f.open();
    Station s(*f.servers, f.now, f.port());
    s.logOn("ST2", "first");
    s.subscribe(kSubSnapshots, 0);
    ASSERT_EQ(7, CodeOf(s.nextOfType(kTypeLogonResult)));
    SessionRequest r;
    session::BuildPasswordChange(r, "wrong", "second");
    s.send(r);
    // A wrong old password gives 8 and the connection stays open. A correct change then gives 11,
    // and the connection is closed because the station logged on with its initial password.
    EXPECT_EQ(8, CodeOf(s.nextOfType(kTypePasswordResult)));
    session::BuildPasswordChange(r, "first", "second");
    s.send(r);
    EXPECT_EQ(11, CodeOf(s.nextOfType(kTypePasswordResult)));
    EXPECT_TRUE(s.waitClosed());

    Station again(*f.servers, f.now, f.port());
    again.logOn("ST2", "second");
    EXPECT_EQ(0, CodeOf(again.nextOfType(kTypeLogonResult)));
    // Both change requests are counted, the rejected one included, and the new password is the one
    // accepted at the next log-on.
    EXPECT_EQ(2u, f.servers->stats().passwordChanges);
}

TEST(TcpServersTest, CutRefuseAndRestart) {
    Fixture f;
    f.options.faults = {TcpFault{TcpFault::Cut, 1, 0, -1, false},
                        TcpFault{TcpFault::Refuse, 2, 1, -1, false},
                        TcpFault{TcpFault::Restart, 4, 1, -1, false}};
    f.open();
    {
        Station s(*f.servers, f.now, f.port());
        s.logOn("ST", "pw");
        s.subscribe(kSubSnapshots, 0);
        ASSERT_EQ(0, CodeOf(s.nextOfType(kTypeLogonResult)));
        f.now = 1;
        EXPECT_TRUE(s.waitClosed());
        // The cut at time 1 closes the connection in the middle of a packet, so fewer than 20
        // bytes, not even a whole header, remain buffered.
        EXPECT_GT(s.buffered(), 0u) << "part of a packet came before the close";
        EXPECT_LT(s.buffered(), 20u);
    }
    // Time 2.5 lies after the refuse fault falls due: the connection is accepted, then closed, and
    // counted as refused.
    f.now = 2.5;
    {
        Station s(*f.servers, f.now, f.port());
        EXPECT_TRUE(s.waitClosed());
        EXPECT_EQ(1u, f.servers->stats().refused);
    }
    f.now = 3.5;
    Station up(*f.servers, f.now, f.port());
    up.logOn("ST", "pw");
    ASSERT_EQ(0, CodeOf(up.nextOfType(kTypeLogonResult)));
    // After the restart falls due at 4, the open connection is closed and nothing listens, so a
    // new connect fails.
    f.now = 4.2;
    EXPECT_TRUE(up.waitClosed());
    {
        Station down(*f.servers, f.now, f.port());
        EXPECT_FALSE(down.connected());
    }
    f.now = 5.5;
    // The servers must be listening again before the Station constructor calls StartConnect;
    // otherwise the connect is refused before pump gets a chance to run service.
    f.servers->service(f.now);  // listening again
    Station back(*f.servers, f.now, f.port());
    back.logOn("ST", "pw");
    EXPECT_EQ(0, CodeOf(back.nextOfType(kTypeLogonResult)));
}

}  // namespace
}  // namespace mastersim
