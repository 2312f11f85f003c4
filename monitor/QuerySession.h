#pragma once
// The protocol as one client sees it: its bytes become messages, each
// message one reply, in order. A connection starts at the default version;
// SETVERSION changes it for the rest of the connection. Protocol errors are
// replies, never a reason to close.
//
// Used by the monitor thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/MessageReader.h"
#include "monitor/QueryMessage.h"
#include "monitor/VersionRegistry.h"

class QuerySession {
  public:
    // Gets each reply (GBK) once it is logged; false stops the reading.
    using ReplySink = std::function<bool(const std::string&)>;

    explicit QuerySession(const VersionRegistry& registry);

    // Takes the bytes of one read and answers every message they complete;
    // false when the sink stopped it.
    bool receive(std::string_view bytes, const ReplySink& onReply);
    // The reply to one message's lines (not logged).
    std::string answer(const std::vector<std::string>& lines);

    uint32_t version() const { return version_; }
    const MessageReader& reader() const { return reader_; }

  private:
    std::string setVersion(const QueryFields& fields);

    const VersionRegistry& registry_;
    uint32_t version_;
    VersionHandler* handler_;
    MessageReader reader_;
};
