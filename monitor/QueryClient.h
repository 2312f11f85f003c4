#pragma once
// The other end of the monitor protocol: connects to a station, sends
// requests and reads replies whole. Used by tavrel-monitor, the tests and
// the benchmarks.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Socket.h"

class QueryClient {
  public:
    QueryClient() = default;
    ~QueryClient();
    QueryClient(const QueryClient&) = delete;
    QueryClient& operator=(const QueryClient&) = delete;

    // address in network byte order. false (errno set) when no connection.
    bool connect(uint32_t address, uint16_t port, int timeoutMs);
    void close();
    bool isOpen() const { return sock_ != platform::kInvalidSocket; }
    platform::SocketHandle socket() const { return sock_; }

    // Sends the bytes as they are; false when the connection failed.
    bool sendRaw(std::string_view bytes);
    // Sends "type=TYPE" and the given fields (UTF-8, sent in GBK), CR LF
    // after each line and an empty line at the end.
    bool request(const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& fields = {});
    // The next reply, GBK bytes up to and including its empty line. false
    // when none came whole within timeoutMs, or the station closed the
    // connection first (closed() then tells).
    bool readReply(std::string* reply, int timeoutMs);
    bool closed() const { return peerClosed_; }

    // The fields of a reply, values in UTF-8, in their order.
    static std::vector<std::pair<std::string, std::string>> Fields(const std::string& reply);

  private:
    platform::SocketHandle sock_ = platform::kInvalidSocket;
    std::string buffer_;
    bool peerClosed_ = false;
};
