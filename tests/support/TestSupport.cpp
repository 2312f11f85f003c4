/*
 * Implements the test helpers. TempDir makes a fresh directory under TMPDIR (or /tmp) and removes
 * it with all its contents at destruction. CaptureAppender is a log appender that registers itself
 * with velk::SimpleLogger and keeps each event it accepts; every query takes the same mutex as
 * append, so a test can inspect events while other threads are still logging. countWithLeftOut
 * reads the log limiter's summary lines to add back the messages it held back. LoopbackConfigText
 * fills placeholders in the shared template file, and WaitFor polls in real time.
 */
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime/LogLimiter.h"

namespace testsupport {

// mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy rather
// than the string's own storage.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/tavrel-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // On failure path_ stays empty, which the end-to-end fixture's SetUp asserts against.
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and the empty check means a
    // failed mkdtemp never leads to removing anything.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

CaptureAppender::CaptureAppender() {
    // A capture sees every message of its test: nothing is held back because
    // an earlier test of the process logged the same kind in "the same
    // second" of its own fake clock.
    velk::LogLimiter::instance().reset();
    // Level 0 makes accepts() pass every level unless a test raises the threshold afterwards.
    setLevel(0);
    velk::SimpleLogger::addAppender(this);
}

CaptureAppender::~CaptureAppender() {
    velk::SimpleLogger::removeAppender(this);
}

void CaptureAppender::append(const velk::LogEvent& event) {
    // Filtering happens before the lock is taken, so rejected events cost no contention.
    if (!accepts(event.level)) return;
    velk::concurrent::MutexLock g(lock_);
    events_.push_back(event);
}

std::vector<velk::LogEvent> CaptureAppender::events() {
    velk::concurrent::MutexLock g(lock_);
    return events_;
}

// A null module and a negative level each mean "any". For example, count("x", nullptr, 2) counts
// the level-2 events containing "x" from every module.
int CaptureAppender::count(const std::string& fragment, const char* module, int level) {
    velk::concurrent::MutexLock g(lock_);
    int n = 0;
    for (auto& e : events_) {
        if (e.text.find(fragment) == std::string::npos) continue;
        if (module != nullptr && e.module != module) continue;
        if (level >= 0 && e.level != level) continue;
        ++n;
    }
    return n;
}

// A limiter report starts with kReport, then the number held back, then kExample and the first
// such message. For "<kReport>12…<kExample>…fragment…" the count rises by 12; a plain event
// containing the fragment adds 1. The fragment is looked for only after kExample, so a report
// about another kind adds nothing, and atoll yields 0 if no digits follow the prefix.
long long CaptureAppender::countWithLeftOut(const std::string& fragment) {
    static const std::string kReport = "同类消息过多，1 秒内另有 ";
    static const std::string kExample = "其中第一条：";
    velk::concurrent::MutexLock g(lock_);
    long long n = 0;
    for (auto& e : events_) {
        const size_t example = e.text.find(kExample);
        if (e.text.rfind(kReport, 0) == 0 && example != std::string::npos) {
            if (e.text.find(fragment, example) != std::string::npos)
                n += std::atoll(e.text.c_str() + kReport.size());
        } else if (e.text.find(fragment) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

std::string CaptureAppender::dump() {
    velk::concurrent::MutexLock g(lock_);
    std::ostringstream os;
    for (auto& e : events_) os << e.module << " [" << e.level << "] " << e.text << "\n";
    return os.str();
}

void CaptureAppender::clear() {
    velk::concurrent::MutexLock g(lock_);
    events_.clear();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    // If the file cannot be opened, nothing is inserted and the result is an empty string.
    os << in.rdbuf();
    return os.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier contents, and binary mode writes the bytes without newline
    // translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st {};
    // True for any kind of entry that stat can reach, following symlinks.
    return ::stat(path.c_str(), &st) == 0;
}

std::string LoopbackConfigText(const std::string& dir, unsigned port1, unsigned port2,
                               const std::string& group1, const std::string& group2,
                               const std::string& authId) {
    // TAVREL_SOURCE_DIR is a compile-time path to the source tree, so the template is read from
    // there, not from the test's directory.
    std::string text = ReadFile(std::string(TAVREL_SOURCE_DIR) + "/scripts/loopback.cfg");
    const std::pair<std::string, std::string> fills[] = {
        {"@DIR@", dir},
        {"@PORT1@", std::to_string(port1)},
        {"@PORT2@", std::to_string(port2)},
        {"@GROUP1@", group1},
        {"@GROUP2@", group2},
        {"@AUTHID@", authId},
    };
    for (const auto& [mark, value] : fills) {
        // Every occurrence of each mark is replaced, in the order of the fills.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), value);
    }
    return text;
}

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form returns an empty list instead of throwing if the directory cannot be
    // read.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string name = ReadFile(task.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // After the deadline done() is asked once more, so a condition that became true during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace testsupport
