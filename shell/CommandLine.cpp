#include "shell/CommandLine.h"

#include "runtime/Util.h"

namespace {

// The first n characters of a UTF-8 text (a character is never split).
std::string FirstChars(const std::string& text, size_t n) {
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < n; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// getopt over the station's arguments with the option string "p: ":
// options may be grouped ("-xp"), "-p" takes the rest of its argument or the
// next one, "--" ends the options, and non-options are skipped (getopt
// permutes them to the end).
void ParseStationOptions(const std::vector<std::string>& args, CommandLine& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        for (size_t j = 1; j < a.size(); ++j) {
            if (a[j] != 'p') continue;
            std::string value;
            if (j + 1 < a.size()) {
                value = a.substr(j + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                break;  // "-p" without a value is ignored, as getopt reports it
            }
            out.hasPassword = true;
            out.password = FirstChars(value, CommandLine::kPasswordChars);
            break;
        }
    }
}

// Qt's options: those that take a value, then those that stand alone.
constexpr const char* kToolkitValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "visual",  "qmljsdebugger",
};
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount", "sync", "nograb",
                                               "dograb"};

// The option's name without dashes and value ("-style=fusion": "style").
std::string OptionName(const std::string& arg, bool* withValue) {
    std::string a = arg;
    // Qt takes "--platform" as "-platform".
    if (a.rfind("--", 0) == 0) a = a.substr(1);
    if (a.size() < 2 || a[0] != '-') return std::string();
    const size_t eq = a.find('=');
    *withValue = eq != std::string::npos;
    return a.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
}

}  // namespace

size_t ToolkitOptionLength(const std::vector<std::string>& args, size_t i) {
    if (i >= args.size()) return 0;
    bool eq = false;
    const std::string name = OptionName(args[i], &eq);
    if (name.empty()) return 0;
    for (const char* o : kToolkitValueOptions) {
        if (name != o) continue;
        if (eq) return 1;
        return i + 1 < args.size() ? 2 : 1;
    }
    for (const char* o : kToolkitFlagOptions) {
        if (name == o && !eq) return 1;
    }
    return 0;
}

bool WantsDesktop(const CommandLine& commandLine, const char* display, const char* waylandDisplay,
                  const char* qpaPlatform) {
    // Printing the usage or the file list needs no display.
    if (commandLine.headless || commandLine.help || commandLine.listFiles) return false;
    if (commandLine.platformGiven) return true;
    for (const char* v : {display, waylandDisplay, qpaPlatform}) {
        if (v != nullptr && v[0] != '\0') return true;
    }
    return false;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine out;
    std::vector<std::string> all;
    for (int i = 1; i < argc; ++i) all.push_back(argv[i] != nullptr ? argv[i] : "");
    std::vector<std::string> station;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& a = all[i];
        if (const size_t n = ToolkitOptionLength(all, i); n > 0) {
            bool eq = false;
            if (OptionName(a, &eq) == "platform" && (eq || n == 2)) out.platformGiven = true;
            for (size_t k = 0; k < n; ++k) out.toolkitOptions.push_back(all[i + k]);
            i += n - 1;
            continue;
        }
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--help") {
            out.help = true;
        } else if (a == "--list-files") {
            out.listFiles = true;
        } else if (a == "--dir") {
            if (i + 1 < all.size() && !all[i + 1].empty()) {
                out.programDir = all[++i];
            } else {
                out.errors.push_back("--dir needs a directory");
            }
        } else if (a.rfind("--dir=", 0) == 0) {
            out.programDir = a.substr(6);
            if (out.programDir.empty()) out.errors.push_back("--dir needs a directory");
        } else {
            station.push_back(a);
        }
    }
    // The whole command line, as the station sees it, decides the mode.
    std::string whole;
    for (const std::string& a : station) whole += (whole.empty() ? "" : " ") + a;
    if (velk::util::SameTextNoCase(whole, "/Cfg") == 0) {
        out.configMode = true;
        return out;
    }
    ParseStationOptions(station, out);
    return out;
}

std::string CommandLineUsage(const char* programName) {
    std::string name = programName != nullptr ? programName : "tavrel";
    return "usage: " + name +
           " [--headless] [--dir DIR] [-p PASSWORD] [Qt options]\n"
           "       " +
           name +
           " [--headless] [--dir DIR] [Qt options] /Cfg\n"
           "       " +
           name +
           " --list-files [--dir DIR]\n"
           "  --headless   run as a console program (no desktop window)\n"
           "  --dir DIR    program directory holding Tavrel.cfg and runParams.Cfg\n"
           "               (default: the directory of the executable)\n"
           "  -p PASSWORD  log-on password for the TCP session (first 19 characters)\n"
           "  /Cfg         edit the configuration in the settings sheet (with a display)\n"
           "               or check it (without one), then end; nothing is received\n"
           "  --list-files print today's received files, as the file list shows them, and end\n"
           "The window opens when there is a display (DISPLAY, WAYLAND_DISPLAY) or\n"
           "when Qt's -platform option is given; Qt's options pass through to it:\n"
           "  -platform vnc:port=5901   the window for a VNC viewer (no desktop needed)\n"
           "  -platform xcb -display :1 the window on a chosen X display\n";
}
