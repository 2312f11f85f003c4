#pragma once
// The master station's TCP side: one or more servers on loopback, each with
// its connections. A connection checks the station's log-on against the
// station list, reads its subscription, and then gets the subscribed tables
// as the schedule makes them, the non-public trades from the number the
// station holds, idle packets while nothing else goes, and the session
// messages and faults asked for at their times. Everything runs on the
// caller's thread, non-blocking, one service() call at a time.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mastersim/NonPublic.h"
#include "mastersim/PacketEncoder.h"
#include "mastersim/Simulator.h"
#include "mastersim/Uploads.h"

namespace mastersim {

struct StationAccount {
    std::string id;        // the station number it logs on with
    std::string password;  // UTF-8
    std::string authId;    // the market-data authorisation ID; empty: any
    // Log-ons are answered with code 7 until the password is changed.
    bool initialPassword = false;
};

// A session message the master station sends at a time (seconds after the
// start), to every connection that is logged on then; it waits for the
// first such connection when there is none at that moment.
struct TcpEvent {
    enum Kind { Notice, VersionQuery, DisabledIds, ExitNotice, PasswordResult, Upload };
    Kind kind = Notice;
    double at = 0;
    int32_t code = 0;
    std::string text;              // UTF-8; Upload: the name of the file asked for
    std::vector<std::string> ids;  // DisabledIds
    bool done = false;
};

struct TcpFault {
    enum Kind {
        Refuse,     // connections are accepted and closed at once, for length seconds
        Cut,        // every connection ends in the middle of a packet
        StallSend,  // nothing is sent for length seconds
        StallRead,  // nothing is read for length seconds
        Restart,    // every connection and the listener go, back after length seconds
        Disorder,   // the next trades each connection gets are sent out of order
    };
    Kind kind = Cut;
    double at = 0;
    double length = 0;
    int server = -1;  // index into the servers; -1: all
    bool done = false;
    bool active(double t) const { return t >= at && t < at + length; }
};

struct TcpOptions {
    std::vector<uint16_t> ports;  // one server each; 0: the system picks a port
    std::string listenAddr = "127.0.0.1";
    std::string portFile;  // the servers' ports, one a line, once they listen
    bool multicast = true;
    std::vector<StationAccount> stations;  // empty: any station and password
    double idleInterval = 5;
    int32_t logonCode = -1;     // >= 0: every log-on gets this code...
    int logonCount = 0;         // ... for the first logonCount log-ons (0: all)
    int32_t passwordCode = -1;  // >= 0: every password change gets this code
    double linger = 10;         // seconds at the end to let the stations catch up
    // > 0: the schedule starts only once a station has subscribed, or
    // after this many seconds.
    double waitForStation = 0;
    // Where the files that stations upload are written (none when empty).
    std::string uploadDir;
    std::vector<TcpEvent> events;
    std::vector<TcpFault> faults;
    bool enabled() const { return !ports.empty(); }
};

struct TcpStats {
    uint64_t connections = 0;
    uint64_t refused = 0;
    uint64_t logonsByCode[256] = {};
    uint64_t subscriptions = 0;
    uint64_t versionReports = 0;
    uint64_t passwordChanges = 0;
    uint64_t idleReceived = 0;
    uint64_t packetsSent = 0;
    uint64_t bytesSent = 0;
    uint64_t tradesSent = 0;
    uint64_t cuts = 0;
    uint64_t disorders = 0;
    uint64_t restarts = 0;
    uint64_t dropped = 0;  // connections of stations too slow to take their data
    uint64_t uploadsComplete = 0;
    uint64_t uploadsRefused = 0;
    uint64_t uploadsFailed = 0;
    std::vector<int32_t> resumedFrom;  // the trades held, per subscription
};

class TcpServers {
  public:
    // trades: the journal the trade subscribers get (may be null). Lines
    // about the sessions go to log (may be null).
    TcpServers(const TcpOptions& options, const std::vector<uint8_t>& encodings,
               const NonPublicMarket* trades, FILE* log);
    ~TcpServers();
    TcpServers(const TcpServers&) = delete;
    TcpServers& operator=(const TcpServers&) = delete;

    // Listens on every port (loopback only) and writes the port file.
    bool open(std::string* error);
    // A packet of the schedule, to every connection that subscribed to it.
    void broadcast(const OutPacket& packet);
    // One turn: accept, read and answer, events, faults, trades, idle
    // packets, send. elapsed: seconds since the start of the run.
    void service(double elapsed);
    // Nothing is left to send and every trade subscriber has every trade.
    bool drained() const;
    // A connection subscribed to all of bits has been sent everything.
    bool subscriberCaughtUp(uint32_t bits) const;
    size_t connectionCount() const;
    // A station has subscribed and is being served.
    bool anySubscriber() const;
    std::vector<uint16_t> ports() const;
    const TcpStats& stats() const { return stats_; }
    void closeAll();

  private:
    struct Connection;
    struct Server;

    void accept(Server& server, double t);
    void read(Connection& c, double t);
    void handle(Connection& c, int8_t type, const uint8_t* payload, size_t length, double t);
    void logOn(Connection& c, const uint8_t* payload, size_t length);
    void subscribe(Connection& c, const uint8_t* payload, size_t length);
    void changePassword(Connection& c, const uint8_t* payload, size_t length);
    void takeUpload(Connection& c, const uint8_t* packet, size_t length);
    void feedTrades(Connection& c);
    void write(Connection& c, double t);
    void runEvents(double t);
    void runFaults(double t);
    void queue(Connection& c, int8_t type, const std::vector<uint8_t>& payload);
    void queueWire(Connection& c, const Wire& wire);
    bool faultActive(TcpFault::Kind kind, int server, double t) const;
    StationAccount* account(const std::string& gbkId);
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));

    TcpOptions options_;
    const NonPublicMarket* trades_;
    FILE* log_;
    PacketEncoder encoder_;
    EncodingMix mix_;
    RoundPacker packer_;
    std::vector<std::unique_ptr<Server>> servers_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int logonsAnswered_ = 0;
    TcpStats stats_;
};

}  // namespace mastersim
