// tavrel: the receiving station. See README.md, "Running the station".
#include <csignal>
#include <string>
#include <vector>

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

    // The station works on its own copy of the arguments, so that a
    // password given with -p can be taken out of the process list.
    std::vector<std::string> args(argv, argv + argc);
    std::vector<const char*> copy;
    for (const std::string& a : args) copy.push_back(a.c_str());
    copy.push_back(nullptr);
    HidePasswordArguments(argc, argv);

    CTavrelApp app;
    return app.Run(argc, copy.data(), &g_signal);
}
