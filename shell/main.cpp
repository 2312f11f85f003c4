// tavrel: the receiving station. See README.md, "Running the station".
#include <csignal>
#include <string>
#include <utility>

#include "shell/CommandLine.h"
#include "shell/TavrelApp.h"

namespace {

std::atomic<int> g_signal{0};

void OnSignal(int sig) {
    g_signal.store(sig);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A peer that goes away must not end the station through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // Once parsed, a password given with -p is taken out of the process
    // list; the station keeps it in one place only.
    CommandLine commandLine = ParseCommandLine(argc, argv);
    HidePasswordArguments(argc, argv);
    const std::string name = argc > 0 ? argv[0] : "tavrel";

    CTavrelApp app;
    return app.Run(std::move(commandLine), name.c_str(), &g_signal);
}
