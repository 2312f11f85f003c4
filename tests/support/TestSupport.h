#pragma once
// Test helpers: a temporary directory removed afterwards, a log appender
// that keeps every event for inspection, and small file helpers.
#include <functional>
#include <string>
#include <vector>

#include "runtime/SimpleLogger.h"

namespace testsupport {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Registers itself with the logger for its lifetime and keeps every event
// (minimum level 0 unless set). It starts the log limiter afresh.
class CaptureAppender : public velk::SimpleLogger::ILogAppender {
  public:
    CaptureAppender();
    ~CaptureAppender() override;
    void append(const velk::LogEvent& event) override;

    std::vector<velk::LogEvent> events();
    // Number of events whose text contains the fragment (and, when given,
    // whose module and level match).
    int count(const std::string& fragment, const char* module = nullptr, int level = -1);
    bool contains(const std::string& fragment) { return count(fragment) > 0; }
    // Messages of a kind logged through the log limiter: the events whose
    // text contains the fragment, plus what the limiter's reports say was
    // left out of them. Call LogLimiter::flush(true) first for the last
    // second's report.
    long long countWithLeftOut(const std::string& fragment);
    std::string dump();  // every event, one per line, for failure messages
    void clear();

  private:
    velk::concurrent::Mutex lock_;
    std::vector<velk::LogEvent> events_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// The minimal loopback Tavrel.cfg (scripts/loopback.cfg, the template the
// demo and the load run use too) for a program directory and two channels.
std::string LoopbackConfigText(const std::string& dir, unsigned port1, unsigned port2,
                               const std::string& group1 = "239.20.0.11",
                               const std::string& group2 = "239.21.0.11",
                               const std::string& authId = "TEST0000000001");

// Polls done() every pollMs milliseconds of real time until it holds or
// timeoutMs have passed; its last answer. For what other threads do; time
// the station reads from the clock is faked, never waited for.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000, int pollMs = 2);

// The names of this process's threads as the system shows them (top -H).
std::vector<std::string> ThreadNames();

}  // namespace testsupport
