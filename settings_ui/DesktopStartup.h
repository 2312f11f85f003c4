#pragma once
// Start-up's settings sheet on a desktop. When this run has a display, the
// program creates the Qt application object before it looks at its own
// command line (Qt takes its options, such as "-platform vnc:port=5901", out
// of it) and hands start-up an editor: the settings sheet that opens when
// the configuration is missing or incomplete, or with "/Cfg". Without a
// display nothing of this is created and start-up stays headless.
#include <QtGlobal>
#include <atomic>
#include <memory>

#include "config/AppConfig.h"
#include "config/CRcvConf.h"
#include "settings_ui/QtMessageHost.h"

class QApplication;
class QTimer;

class DesktopStartup {
  public:
    using EnvLookup = const char* (*)(const char* name);

    // False with "--headless" among the arguments; else true when a
    // "-platform" argument, QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY names
    // a display.
    static bool DisplayAvailable(int argc, const char* const* argv, EnvLookup env = nullptr);

    // Creates the application object; argc and argv are Qt's from now on
    // (they must outlive this object) and keep only the arguments that are
    // not Qt's. signal: the flag the SIGINT/SIGTERM handler sets; while a
    // box or the sheet is open, a signal closes every window (the sheet as
    // cancelled), so the program can end.
    DesktopStartup(int& argc, char** argv, const std::atomic<int>* signal = nullptr);
    ~DesktopStartup();
    DesktopStartup(const DesktopStartup&) = delete;
    DesktopStartup& operator=(const DesktopStartup&) = delete;

    // The settings sheet on conf: 0 after OK, -1 after Cancel.
    int EditConfig(CRcvConf& conf, const ConfigPaths& paths);
    // The boxes start-up shows while the configuration is loaded and edited.
    platform::UiHost& messageHost() { return host_; }

  private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QTimer> signalWatch_;
    QtMessageHost host_;
};
