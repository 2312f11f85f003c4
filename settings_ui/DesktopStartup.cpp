/*
 * Decides whether start-up may use a display and, when it may, owns the Qt application and a timer
 * that polls the shutdown flag. DisplayAvailable is static and runs before any Qt object exists.
 * The constructor then builds the QApplication, names it and gives it an icon, and EditConfig
 * hands the program directory to the free-standing sheet function. The timer lives as long as this
 * object.
 */
#include "settings_ui/DesktopStartup.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "resources/Version.h"
#include "settings_ui/CAboutDlg.h"
#include "settings_ui/EditConfig.h"

namespace {

constexpr int kSignalPollMs = 100;

bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool DesktopStartup::DisplayAvailable(int argc, const char* const* argv, EnvLookup env) {
    // With no lookup given, the process environment is read; tests pass their own.
    if (env == nullptr) env = [](const char* name) -> const char* { return std::getenv(name); };
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        // "--headless" wins wherever it stands, even after a "-platform" argument, so the loop can
        // return at once.
        if (std::strcmp(argv[i], "--headless") == 0) return false;
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platformArgument = true;
    }
    // An empty variable counts as unset, so DISPLAY="" gives no display.
    return platformArgument || Set(env("QT_QPA_PLATFORM")) || Set(env("DISPLAY")) ||
           Set(env("WAYLAND_DISPLAY"));
}

DesktopStartup::DesktopStartup(int& argc, char** argv, const std::atomic<int>* signal)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    QApplication::setApplicationName(QString::fromUtf8(resources::kProgramTitle));
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
    if (signal != nullptr) {
        // It ticks only while a box or the sheet runs its event loop.
        signalWatch_ = std::make_unique<QTimer>();
        QObject::connect(signalWatch_.get(), &QTimer::timeout, [signal] {
            // Any nonzero value closes every window, which ends the exec() of whatever sheet or
            // box is running.
            if (signal->load() != 0) QApplication::closeAllWindows();
        });
        signalWatch_->start(kSignalPollMs);
    }
}

DesktopStartup::~DesktopStartup() = default;

int DesktopStartup::EditConfig(CRcvConf& conf, const ConfigPaths& paths) {
    return ::EditConfig(conf, paths.progDir);
}
