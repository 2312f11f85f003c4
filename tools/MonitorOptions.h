#pragma once
// The command line of tavrel-monitor:
//   tavrel-monitor HOST:PORT [--watch SECONDS] [--query NAME[,NAME...]]...
//                  [--raw] [--timeout SECONDS]
#include <cstdint>
#include <string>
#include <vector>

struct MonitorOptions {
    std::string host;
    uint16_t port = 0;
    int watchMs = 0;  // 0: ask once and end
    // Message types to send, in order (QUERYRUNSTATUS unless given).
    std::vector<std::string> queries;
    bool raw = false;  // the replies as they came, not as a table
    int timeoutMs = 5000;
    bool help = false;
};

// false with error set when the command line cannot be used.
bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* options,
                         std::string* error);
std::string MonitorUsage();
// The message type of a query name given on the command line ("runstatus",
// "static", "QUERYDATETIME", ...); empty when the name is unknown.
std::string QueryTypeOf(const std::string& name);
