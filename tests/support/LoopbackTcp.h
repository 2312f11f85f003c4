#pragma once
// A TCP peer on 127.0.0.1 for tests of the station's session: a listener on
// a port the system picks, one accepted connection at a time, and bounded
// waits (real time) for what the station sends. Also a port where nothing
// listens, and a listener that never answers a connection attempt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class LoopbackServer {
  public:
    // backlog 0 with fill = true gives a black hole: one connection fills
    // the queue, and every later attempt waits without an answer.
    explicit LoopbackServer(int backlog = 16, bool fill = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }

    // Waits for the next connection (the previous one is closed).
    bool accept(int timeoutMs);
    bool connected() const { return conn_ >= 0; }
    void closeConnection();
    // Stops listening; later attempts are refused.
    void closeListener();
    // A small receive buffer for the next accepted connection, so that a
    // peer that stops reading stalls the sender soon.
    void setReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }

    // Exactly n bytes, or false when they did not come in time.
    bool readExact(size_t n, std::vector<uint8_t>* out, int timeoutMs);
    // One packet: the header, then the payload it announces.
    bool readPacket(std::vector<uint8_t>* out, int timeoutMs);
    bool send(const std::vector<uint8_t>& bytes, int timeoutMs = 5000);
    // True when the station closed the connection within the time (bytes
    // still arriving are read and dropped).
    bool waitClosed(int timeoutMs);

  private:
    int listener_ = -1;
    int filler_ = -1;
    int conn_ = -1;
    int receiveBuffer_ = 0;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
uint16_t ClosedLoopbackPort();

// A packet: the 20-byte header with the given type and flags and a payload.
std::vector<uint8_t> PacketBytes(int8_t type, uint8_t flags, const std::vector<uint8_t>& payload,
                                 uint32_t channelId = 2000011);

}  // namespace testsupport
