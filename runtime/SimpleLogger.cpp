/*
 * Builds log events from printf-style calls and fans them out to every registered appender. log
 * and vlog format the message, stamp it with the current time in whole seconds plus milliseconds,
 * and pass it to deliver, which calls each appender while holding the registry mutex, so every
 * append of one event finishes before another event starts. FileAppender turns an event into one
 * GBK line ending in CR LF and writes it at the file's end; it takes back a write that only partly
 * succeeded, and once writing works again it reports how many lines were lost. ConsoleAppender
 * prints one UTF-8 line and flushes the stream.
 */
#include "runtime/SimpleLogger.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/Text.h"

namespace velk {
namespace {

// Holds raw pointers it never deletes; since deliver calls through them, an appender must be
// removed before it is destroyed.
struct Registry {
    concurrent::Mutex lock;
    std::vector<SimpleLogger::ILogAppender*> appenders;
};

Registry& TheRegistry() {
    static Registry* r = new Registry;  // outlives every static appender
    return *r;
}

}  // namespace

const char* LevelLabel(int32_t level) {
    switch (level) {
        case 500:
            return "Error";
        case 400:
            return "Warn";
        case 300:
            return "Info";
        case 200:
            return "Detail";
        default:
            return "Debug";
    }
}

// vsnprintf returns the length the full text needs, so a first pass into a 512-byte stack buffer
// either fits or tells the exact size for a second pass. Each pass gets its own va_copy because a
// va_list is used up by one call. A 20000-character message gives n >= 512, which takes the second
// pass.
std::string SimpleLogger::format(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A negative result means the format failed, and the message becomes empty.
    if (n < 0) return std::string();
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    // Drops the terminating NUL that vsnprintf wrote into the spare byte.
    big.resize(size_t(n));
    return big;
}

void SimpleLogger::vlog(const char* module, int32_t level, const char* format, va_list args) {
    LogEvent e;
    e.module = module != nullptr ? module : "";
    e.level = level;
    e.text = SimpleLogger::format(format, args);
    int64_t ms = platform::NowMillis();
    // Splits the epoch milliseconds, so 12345 ms becomes 12 seconds and 345 ms.
    e.seconds = ms / 1000;
    e.millis = int(ms % 1000);
    deliver(e);
}

void SimpleLogger::log(const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(module, level, format, args);
    va_end(args);
}

void SimpleLogger::deliver(const LogEvent& event) {
    Registry& r = TheRegistry();
    concurrent::MutexLock g(r.lock);
    for (ILogAppender* a : r.appenders) a->append(event);
}

void SimpleLogger::addAppender(ILogAppender* appender) {
    if (appender == nullptr) return;
    Registry& r = TheRegistry();
    concurrent::MutexLock g(r.lock);
    // A second add of the same pointer is ignored, so no appender sees an event twice.
    if (std::find(r.appenders.begin(), r.appenders.end(), appender) == r.appenders.end())
        r.appenders.push_back(appender);
}

void SimpleLogger::removeAppender(ILogAppender* appender) {
    Registry& r = TheRegistry();
    concurrent::MutexLock g(r.lock);
    // Removing a pointer that is not registered changes nothing.
    r.appenders.erase(std::remove(r.appenders.begin(), r.appenders.end(), appender),
                      r.appenders.end());
}

void log(const char* module, int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SimpleLogger::vlog(module, level, format, args);
    va_end(args);
}

SimpleLogger::FileAppender::FileAppender(const std::string& path) : path_(path) {
    // The log file is made at start-up; a file that is not there yet is
    // made here, as an append would.
    if (!file_.open(path, true) && file_.error().cause == platform::FileCause::NotFound)
        file_.create(path);
}

SimpleLogger::FileAppender::~FileAppender() {
    file_.close();
}

namespace {

// "date time module:text" with every line feed written as CR LF: the file is
// a text file in the Windows sense, also for line feeds inside a message.
std::string FileLine(int64_t seconds, int millis, const std::string& module,
                     const std::string& text) {
    // Every '\n', including any inside the text, gains a '\r' before it: "a\nb" becomes
    // "a\r\nb\r\n" after the closing line feed is added.
    platform::WallTime t = platform::ToLocal(seconds, millis);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millis);
    std::string line = stamp;
    line += platform::Utf8ToGbk(module);
    line += ':';
    line += platform::Utf8ToGbk(text);
    line += '\n';
    std::string out;
    out.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

// Writes at the current size, so the position is read afresh for each line. Only the first OS
// error is kept, so the report names the cause of the first failure.
bool SimpleLogger::FileAppender::writeLine(const std::string& gbkLine) {
    int64_t end = 0;
    if (!file_.size(&end)) {
        if (firstError_ == 0) firstError_ = file_.error().osError;
        return false;
    }
    if (file_.writeAt(end, gbkLine.data(), gbkLine.size())) return true;
    if (firstError_ == 0) firstError_ = file_.error().osError;
    // Part of the line may have gone out before the disk filled up: it is
    // taken back, so the next line does not start in the middle of this one.
    int64_t now = 0;
    // Cuts the file back only if it grew; a failure to read the size leaves it as it is.
    if (file_.size(&now) && now > end) file_.setLength(end);
    return false;
}

// While lines are lost, each event first tries the report; if the report fails too, the event
// counts as one more lost line. The counters reset only once the report is written, so the report
// always comes before the event that follows the outage.
void SimpleLogger::FileAppender::append(const LogEvent& event) {
    if (!file_.isOpen() || !accepts(event.level)) return;
    if (linesLost_ > 0) {
        char text[256];
        std::snprintf(text, sizeof text, kRecoveredFormat,
                      platform::OsErrorText(firstError_).c_str(), (long long)linesLost_);
        if (!writeLine(FileLine(event.seconds, event.millis, "Tavrel", text))) {
            ++linesLost_;
            return;
        }
        linesLost_ = 0;
        firstError_ = 0;
    }
    if (!writeLine(FileLine(event.seconds, event.millis, event.module, event.text))) ++linesLost_;
}

void SimpleLogger::ConsoleAppender::append(const LogEvent& event) {
    if (out_ == nullptr || !accepts(event.level)) return;
    platform::WallTime t = platform::ToLocal(event.seconds, event.millis);
    // "%-6s" pads the label, so "Warn" takes six columns before the separating space; fflush puts
    // each line out at once.
    std::fprintf(out_, "%02d:%02d:%02d.%03d %-6s %s: %s\n", t.hour, t.minute, t.second, t.millis,
                 LevelLabel(event.level), event.module.c_str(), event.text.c_str());
    std::fflush(out_);
}

}  // namespace velk
