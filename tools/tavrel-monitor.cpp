// tavrel-monitor: asks a running station for its status over the monitor
// port and prints the reply as a table (UTF-8), once or every few seconds.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "monitor/QueryClient.h"
#include "platform/StreamSocket.h"
#include "platform/Text.h"
#include "tools/MonitorOptions.h"
#include "tools/MonitorTable.h"

namespace {

// The station drops a client that sent nothing for 30 s; a watch with longer
// pauses connects again instead of finding its connection gone.
constexpr auto kReconnectAfter = std::chrono::seconds(25);

// Set by OnSignal on SIGINT or SIGTERM. The main loop checks it between rounds and while waiting.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

std::string Now() {
    const time_t t = time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
    return buf;
}

// Drops a carriage return only where a line feed follows; a lone CR is kept.
std::string Unix(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Keeps one QueryClient across rounds. It holds a reference to the options, which must outlive it.
class Session {
  public:
    Session(const MonitorOptions& o, uint32_t address) : o_(o), address_(address) {}

    // One round of every query; 0, or 1 after the failure was told.
    int ask(std::string* out) {
        const auto now = std::chrono::steady_clock::now();
        // Closes a connection idle longer than kReconnectAfter, so the request does not meet one
        // the station has already dropped.
        if (client_.isOpen() && now - lastUse_ > kReconnectAfter) client_.close();
        if (!client_.isOpen() && !client_.connect(address_, o_.port, o_.timeoutMs)) {
            fail("cannot connect to " + target() + ": " + std::strerror(errno));
            return 1;
        }
        lastUse_ = now;
        int status = 0;
        for (const std::string& type : o_.queries) {
            std::string reply;
            if (!client_.request(type) || !client_.readReply(&reply, o_.timeoutMs)) {
                // A closed connection points to the station's client limit; otherwise the reply
                // came too late. timeoutMs is whole seconds, so dividing by 1000 is exact. Closing
                // means the next round connects afresh, and output from earlier queries is kept.
                fail(client_.closed() || !client_.isOpen()
                         ? target() +
                               " closed the connection without a reply (a station serves at "
                               "most 3 monitor clients at a time)"
                         : "no reply from " + target() + " within " +
                               std::to_string(o_.timeoutMs / 1000) + " s");
                client_.close();
                return 1;
            }
            const auto fields = QueryClient::Fields(reply);
            // A reply whose first field is Error sets status to 1, but the remaining queries are
            // still asked.
            if (!fields.empty() && fields[0].second == "Error") status = 1;
            *out += o_.raw ? Unix(platform::GbkToUtf8(reply)) : RenderReply(fields);
        }
        return status;
    }

  private:
    std::string target() const { return o_.host + ":" + std::to_string(o_.port); }
    static void fail(const std::string& text) {
        std::fprintf(stderr, "tavrel-monitor: %s\n", text.c_str());
    }

    const MonitorOptions& o_;
    uint32_t address_;
    QueryClient client_;
    std::chrono::steady_clock::time_point lastUse_{};
};

}  // namespace

int main(int argc, char** argv) {
    MonitorOptions options;
    std::string error;
    if (!ParseMonitorOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "tavrel-monitor: %s\nTry tavrel-monitor --help.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(MonitorUsage().c_str(), stdout);
        return 0;
    }
    uint32_t address = 0;
    if (!platform::ResolveIpv4(options.host, &address)) {
        std::fprintf(stderr, "tavrel-monitor: no IPv4 address for %s\n", options.host.c_str());
        return 1;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // With SIGPIPE ignored, a write to a connection the station closed fails with an error instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);

    Session session(options, address);
    const bool tty = isatty(STDOUT_FILENO) != 0;
    int status = 0;
    for (bool first = true; !g_stop.load(); first = false) {
        // Rounds start every watchMs, however long the last one took.
        const auto next =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options.watchMs);
        std::string out;
        status = session.ask(&out);
        // A single round prints the replies without the header line and returns that round's
        // status.
        if (options.watchMs == 0) {
            std::fputs(out.c_str(), stdout);
            break;
        }
        // A terminal shows the latest round in place; a pipe gets them all.
        if (tty) std::fputs("\x1b[H\x1b[2J", stdout);
        if (!tty && !first) std::fputs("\n", stdout);
        std::printf("%s:%u  %s\n%s", options.host.c_str(), unsigned(options.port), Now().c_str(),
                    out.c_str());
        std::fflush(stdout);
        // Waits in 20 ms steps so a signal ends the wait promptly. A round that took longer than
        // watchMs skips the wait entirely.
        while (!g_stop.load() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // When a watch ends, the status is that of the last round.
    return status;
}
