#pragma once
// Messages that every bad packet, datagram or entry produces: under a flood
// of garbage they would come tens of thousands of times a second and fill
// the disk with the same line. Each kind of message (its format) is logged
// at most kPerSecond times in a second; the rest are counted, and one line
// per kind says how many were left out, with the first of them as an
// example, once that second is over. Counters elsewhere still count every
// packet: only the log is spared.
//
// Time is the station's millisecond tick, so tests drive the second with the
// fake clock. Any thread may log through it.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/concurrent.h"

namespace velk {

class LogLimiter {
  public:
    static constexpr int kPerSecond = 20;
    static constexpr uint32_t kWindowMs = 1000;
    // The line that reports what was left out of one second.
    static constexpr const char* kReportFormat =
        "同类消息过多，1 秒内另有 %lld 条未写入日志，其中第一条：%s";

    // The one limiter of the process.
    static LogLimiter& instance();

    // Logs the message unless its kind (any address that stands for it,
    // usually the format) already had its share of the current second.
    void vlog(const void* kind, const char* module, int32_t level, const char* format,
              va_list args);
    // Writes the report of every kind whose second is over with messages
    // left out (the display timer calls it, so that the last second of a
    // flood is reported too); all of them, finished or not, when the station
    // stops.
    void flush(bool unfinishedToo = false);
    // Forgets every kind, as at start (tests).
    void reset();
    // Messages left out since start or the last reset.
    int64_t leftOutTotal() const;

  private:
    struct Slot {
        std::string module;
        int32_t level = 0;
        uint32_t windowStart = 0;
        bool started = false;
        int logged = 0;
        int64_t leftOut = 0;
        std::string example;  // the first message left out of this second
    };
    struct Report {
        std::string module;
        int32_t level;
        int64_t leftOut;
        std::string example;
    };
    // True when the message is to be logged; the first one left out of a
    // second is formatted from args as that second's example.
    bool admit(const void* kind, const char* module, int32_t level, const char* format,
               va_list args, uint32_t now, std::vector<Report>* due);
    // Moves the reports of every finished second (of every second with
    // unfinishedToo) into due (lock held).
    void collectDue(uint32_t now, std::vector<Report>* due, bool unfinishedToo = false);
    static void write(const std::vector<Report>& reports);

    mutable concurrent::Mutex lock_;
    std::unordered_map<const void*, Slot> slots_;
    // Some kind has messages left out; the earliest of their seconds ends at
    // nextDue_.
    bool anyLeftOut_ = false;
    uint32_t nextDue_ = 0;
    int64_t leftOutTotal_ = 0;
};

// log() for a message that comes once per packet, datagram or entry; its
// format is its kind.
void logLimited(const char* module, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a message whose format is shared with other kinds ("%s"):
// kind tells it apart.
void logLimitedAs(const void* kind, const char* module, int32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void vlogLimited(const void* kind, const char* module, int32_t level, const char* format,
                 va_list args);

}  // namespace velk
