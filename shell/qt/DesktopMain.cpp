#include "shell/qt/DesktopMain.h"

#include <QApplication>
#include <cstdlib>
#include <string>
#include <utility>

#include "resources/Version.h"
#include "resources/qt/StationIcon.h"
#include "shell/TavrelApp.h"
#include "shell/qt/DesktopFrontEnd.h"

int RunDesktop(int argc, char** argv, CommandLine commandLine, const std::atomic<int>* signal) {
    const std::string name = argc > 0 ? argv[0] : "tavrel";
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(resources::kProgramTitle));
    QApplication::setWindowIcon(StationIcon());
    // The station ends when its main window's logic says so, not when the
    // last window happens to be hidden (a flash hides it for a moment).
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopFrontEnd::SetUpFonts();
    DesktopFrontEnd frontEnd;
    if (const char* dump = std::getenv("TAVREL_WINDOW_DUMP")) frontEnd.window().setDumpPath(dump);
    // A signal during start-up cancels the settings sheet or box that is open.
    frontEnd.watchSignal(signal);
    CTavrelApp station;
    return station.Run(std::move(commandLine), name.c_str(), signal, &frontEnd);
}
