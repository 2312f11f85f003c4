// tavrel: the receiving station. See README.md, "Running the station".
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

#include "shell/CommandLine.h"
#include "shell/TavrelApp.h"
#include "shell/qt/DesktopMain.h"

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
    // The window where there is a desktop to show it on (or a platform was
    // named); the terminal otherwise, and always with --headless.
    if (WantsDesktop(commandLine, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                     std::getenv("QT_QPA_PLATFORM"))) {
        return RunDesktop(argc, argv, std::move(commandLine), &g_signal);
    }
    CTavrelApp app;
    return app.Run(std::move(commandLine), name.c_str(), &g_signal);
}
