// tavrel: the receiving station. See README.md, "Running the station".
#include <csignal>
#include <memory>
#include <string>
#include <utility>

#include "settings_ui/DesktopStartup.h"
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

    CTavrelApp app;
    // With a display, the settings sheet opens where the configuration has
    // to be edited; Qt takes its own options out of the command line first.
    std::unique_ptr<DesktopStartup> desktop;
    if (DesktopStartup::DisplayAvailable(argc, argv)) {
        desktop = std::make_unique<DesktopStartup>(argc, argv, &g_signal);
        app.SetConfigEditor(
            [&desktop](CRcvConf& conf, const ConfigPaths& paths) {
                return desktop->EditConfig(conf, paths);
            },
            &desktop->messageHost());
    }
    // Once parsed, a password given with -p is taken out of the process
    // list; the station keeps it in one place only.
    CommandLine commandLine = ParseCommandLine(argc, argv);
    HidePasswordArguments(argc, argv);
    const std::string name = argc > 0 ? argv[0] : "tavrel";
    return app.Run(std::move(commandLine), name.c_str(), &g_signal);
}
