// tavrel-master: the stand-in master station on loopback multicast.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "mastersim/MasterRun.h"

namespace {

// Without multicast every datagram is dropped here.
class DiscardSink : public mastersim::DatagramSink {
  public:
    // Reports every datagram as sent, so the run goes on as it would over multicast.
    bool send(int, const uint8_t*, size_t) override { return true; }
};

std::atomic<bool> g_stop{false};
std::atomic<bool> g_stopNow{false};

// exchange returns the old value. The first signal finds false and only sets g_stop; a later one
// finds true and also sets g_stopNow.
void OnSignal(int) {
    // The first request completes the rounds under way; a second one ends
    // the run at once.
    if (g_stop.exchange(true)) g_stopNow.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mastersim;
    std::vector<std::string> args(argv + 1, argv + argc);
    MasterOptions options;
    std::string error;
    // Only Run falls through to the run. Help exits 0, an option error exits 2, and the compare
    // commands exit with what the comparison returns.
    switch (ParseOptions(args, options, error)) {
        case Command::Help:
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        case Command::Error:
            std::fprintf(stderr, "tavrel-master: %s\n", error.c_str());
            return 2;
        case Command::Compare:
            return CompareTables(options.compareTruth, options.compareTables, options.converged,
                                 stdout);
        case Command::CompareFiles:
            return CompareFiles(options.compareTruth, options.compareDirs, stdout);
        case Command::Run:
            break;
    }

    MulticastSink multicast;
    DiscardSink none;
    // The multicast sink is used only when options ask for multicast.
    DatagramSink& sink = options.tcp.multicast ? static_cast<DatagramSink&>(multicast) : none;
    // An open failure exits before any signal handler is installed.
    if (options.tcp.multicast && !multicast.open(options.groups, options.ports,
                                                 options.interfaceAddr, options.ttl, &error)) {
        std::fprintf(stderr, "tavrel-master: %s\n", error.c_str());
        return 2;
    }
    // sa_flags stays zero. The handlers go in before RunMaster, so a signal during the run reaches
    // g_stop.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (options.tcp.multicast) {
        std::printf(
            "tavrel-master: %d securities, channel 2000011 on %s:%u, channel 2100011 on %s:%u, "
            "interface %s\n",
            options.sim.securities, options.groups[0].c_str(), unsigned(options.ports[0]),
            options.groups[1].c_str(), unsigned(options.ports[1]), options.interfaceAddr.c_str());
    } else {
        std::printf("tavrel-master: %d securities, TCP only\n", options.sim.securities);
    }
    // Flushed so the banner comes before the run's output even when stdout is a pipe.
    std::fflush(stdout);
    const RunResult result = RunMaster(options, sink, g_stop, g_stopNow, stdout);
    std::fputs(SummaryText(result).c_str(), stdout);
    // The truth line is printed only when a truth directory was given and the run ended without
    // error.
    if (!options.truthDir.empty() && result.error.empty())
        std::printf("  truth written to %s\n", options.truthDir.c_str());
    if (!result.error.empty()) std::fprintf(stderr, "tavrel-master: %s\n", result.error.c_str());
    // Exit 0 for a clean run, 1 when RunMaster reported an error.
    return result.error.empty() ? 0 : 1;
}
