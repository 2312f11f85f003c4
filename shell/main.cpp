// tavrel: the receiving station. See README.md, "Running the station".
#include <csignal>
#include <memory>

#include "settings_ui/DesktopStartup.h"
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
    return app.Run(argc, argv, &g_signal);
}
