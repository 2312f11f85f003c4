#pragma once
// What the monitor service reads of the station: the configuration it runs
// with, whether it is stopping, the program's version date, and one
// snapshot of the values a RunStatus reply shows. The receive controller
// implements it; tests implement it with values of their own.
//
// ReadStatus runs on the monitor thread. The values come from counters and
// published fields that other threads write; only the current server is read
// under a lock (the server lists').
#include <cstdint>
#include <string>

#include "config/CRcvConf.h"

// One multicast channel as the controller holds it.
struct MonitorChannel {
    bool present = false;  // false before the channels exist
    uint32_t channelId = 0;
    uint32_t groupAddr = 0;  // network byte order
    uint16_t port = 0;
    uint32_t nicAddr = 0;  // network byte order
};

// One table's record count and latest data time.
struct MonitorTable {
    int32_t count = 0;
    int32_t time = 0;  // hhmmss; hhmmsscc for NQXX.DBF
};

struct MonitorStatus {
    int32_t tcpStatus = 0;  // 1: TCP in use and connected
    std::string stationId;
    // The TCP session's current server, when there is one.
    bool hasServer = false;
    std::string serverAddress;
    int32_t serverPort = 0;
    int32_t mcastStatus = 0;  // 1: multicast in use and alive
    MonitorChannel primary;
    MonitorChannel backup;
    int64_t queueLength = 0;
    int64_t outOfOrderPackets = 0;
    int64_t bytesReceived = 0;
    int64_t packetsReceived = 0;
    int64_t errorPackets = 0;
    int64_t lostPackets = 0;
    std::string marketStateText;  // UTF-8
    std::string openTimeText;     // UTF-8
    MonitorTable nqxx, nqhq, nqxyxx, nqzsxx, nqfgksbxx, nqfgkcjxx;
    int32_t receivedFileCount = 0;
};

class QueryHost {
  public:
    virtual ~QueryHost() = default;
    virtual const CRcvConf& config() const = 0;
    // The station is stopping: connections stop reading.
    virtual bool IsExiting() const = 0;
    // The program's version date, yyyymmdd.
    virtual int32_t GetVersionDate() const = 0;
    virtual void ReadStatus(MonitorStatus* out) = 0;
};
