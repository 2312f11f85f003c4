/*
 * Rate-limits log messages per kind, keyed by an address that is normally the format, on the
 * millisecond tick. vlog asks admit, under lock_, whether the message fits its slot's current
 * second; admit also gathers reports of seconds already over. vlog writes those reports and the
 * message after the lock is released. flush lets a timer drain reports when no further message
 * arrives.
 */
#include "runtime/LogLimiter.h"

#include "platform/Clock.h"
#include "runtime/SimpleLogger.h"

namespace velk {
namespace {

// a is at or after b on the wrapping tick.
bool NotBefore(uint32_t a, uint32_t b) {
    // The signed difference orders ticks across the wrap: a = 0x100 and b = 0xFFFFFF00 give 0x200,
    // so a is later.
    return int32_t(a - b) >= 0;
}

}  // namespace

LogLimiter& LogLimiter::instance() {
    static LogLimiter* limiter = new LogLimiter;  // outlives every static logger user
    return *limiter;
}

bool LogLimiter::admit(const void* kind, const char* module, int32_t level, const char* format,
                       va_list args, uint32_t now, std::vector<Report>* due) {
    concurrent::MutexLock g(lock_);
    // All slots are scanned only once the earliest pending second has ended; otherwise a call
    // touches just its own slot.
    if (anyLeftOut_ && NotBefore(now, nextDue_)) collectDue(now, due);
    Slot& slot = slots_[kind];
    // A new or expired window restarts here. Unsigned subtraction keeps windowStart 0xFFFFFF00 and
    // now 0x100 (512 ms apart) in the same second.
    if (!slot.started || uint32_t(now - slot.windowStart) >= kWindowMs) {
        // A finished second that collectDue has not yet seen is reported here, ahead of this
        // message.
        if (slot.leftOut > 0) {
            due->push_back({slot.module, slot.level, slot.leftOut, std::move(slot.example)});
            slot.example.clear();
        }
        slot.started = true;
        slot.windowStart = now;
        slot.logged = 0;
        slot.leftOut = 0;
    }
    if (slot.logged < kPerSecond) {
        ++slot.logged;
        return true;
    }
    // Only the first overflow of a second formats its text, so under a flood each further message
    // costs only a counter increment.
    if (slot.leftOut++ == 0) {
        slot.module = module != nullptr ? module : "";
        slot.level = level;
        slot.example = SimpleLogger::format(format, args);
        const uint32_t ends = slot.windowStart + kWindowMs;
        // Keeps nextDue_ at the earliest window end among the kinds that have messages left out.
        if (!anyLeftOut_ || NotBefore(nextDue_, ends)) nextDue_ = ends;
        anyLeftOut_ = true;
    }
    ++leftOutTotal_;
    return false;
}

void LogLimiter::collectDue(uint32_t now, std::vector<Report>* due, bool unfinishedToo) {
    // The flag is cleared first and then rebuilt from the slots still waiting, so nextDue_ ends as
    // the earliest of their window ends.
    anyLeftOut_ = false;
    for (auto& [kind, slot] : slots_) {
        if (slot.leftOut == 0) continue;
        const uint32_t ends = slot.windowStart + kWindowMs;
        if (unfinishedToo || NotBefore(now, ends)) {
            due->push_back({slot.module, slot.level, slot.leftOut, std::move(slot.example)});
            slot.example.clear();
            slot.leftOut = 0;
            // The next message of this kind starts a second of its own.
            slot.started = false;
            continue;
        }
        if (!anyLeftOut_ || NotBefore(nextDue_, ends)) nextDue_ = ends;
        anyLeftOut_ = true;
    }
}

void LogLimiter::write(const std::vector<Report>& reports) {
    for (const Report& r : reports) {
        // The cast matches %lld in kReportFormat whatever type int64_t is on the platform.
        log(r.module.c_str(), r.level, kReportFormat, (long long)r.leftOut, r.example.c_str());
    }
}

void LogLimiter::vlog(const void* kind, const char* module, int32_t level, const char* format,
                      va_list args) {
    std::vector<Report> due;
    va_list copy;
    // admit may consume its va_list while formatting the example, so it gets a copy and args stays
    // intact for the logger.
    va_copy(copy, args);
    const bool logIt = admit(kind, module, level, format, copy, platform::TickCount(), &due);
    va_end(copy);
    // Outside the lock: the reports and the message go through the logger,
    // whose appenders may take locks of their own.
    write(due);
    if (logIt) SimpleLogger::vlog(module, level, format, args);
}

void LogLimiter::flush(bool unfinishedToo) {
    std::vector<Report> due;
    {
        concurrent::MutexLock g(lock_);
        if (anyLeftOut_) collectDue(platform::TickCount(), &due, unfinishedToo);
    }
    write(due);
}

void LogLimiter::reset() {
    concurrent::MutexLock g(lock_);
    slots_.clear();
    anyLeftOut_ = false;
    nextDue_ = 0;
    leftOutTotal_ = 0;
}

int64_t LogLimiter::leftOutTotal() const {
    concurrent::MutexLock g(lock_);
    return leftOutTotal_;
}

void vlogLimited(const void* kind, const char* module, int32_t level, const char* format,
                 va_list args) {
    LogLimiter::instance().vlog(kind, module, level, format, args);
}

void logLimited(const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The format pointer itself is the kind, so each distinct format string gets its own slot.
    vlogLimited(format, module, level, format, args);
    va_end(args);
}

void logLimitedAs(const void* kind, const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogLimited(kind, module, level, format, args);
    va_end(args);
}

}  // namespace velk
