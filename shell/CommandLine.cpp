/*
 * Splits the process's arguments into three groups: Qt's options, which are copied through as
 * given; the front-end's long options, which set fields of CommandLine; and the rest, which are
 * the station's arguments. The station's arguments are joined to decide configuration mode, or
 * else scanned getopt-style for "-p", whose value is cut to kPasswordChars characters.
 * HidePasswordArguments repeats the same split over argv so that it finds the same "-p" values,
 * and the two loops must stay in step. WantsDesktop combines the parsed result with the display
 * environment values.
 */
#include "shell/CommandLine.h"

#include "runtime/Util.h"

namespace {

// The first n characters of a UTF-8 text (a character is never split).
std::string FirstChars(const std::string& text, size_t n) {
    // i is a byte index. Each step passes one lead byte and then every continuation byte
    // (10xxxxxx), so a multi-byte character counts once: for 3-byte characters and n = 19, i stops
    // at 57. A shorter text is returned whole.
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < n; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

// Where a value of "-p" lies: its argument and the offset in it.
struct PasswordValue {
    // Index into the vector given to FindPasswordValues, not into argv.
    size_t arg = 0;
    // Byte offset of the value: 0 when the value is the next argument, j + 1 when it follows "p"
    // in the same argument.
    size_t offset = 0;
};

// getopt over the station's arguments with the option string "p: ":
// options may be grouped ("-xp"), "-p" takes the rest of its argument or the
// next one, "--" ends the options, and non-options are skipped (getopt
// permutes them to the end).
std::vector<PasswordValue> FindPasswordValues(const std::vector<std::string>& args) {
    std::vector<PasswordValue> found;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        // A lone "-", non-options and long options such as "--dir" are passed over without being
        // looked inside.
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
        // Every letter before "p" is taken as a flag without a value: in "-xpsecret", j = 2 is the
        // "p" and the value starts at offset 3.
        for (size_t j = 1; j < a.size(); ++j) {
            if (a[j] != 'p') continue;
            if (j + 1 < a.size()) {
                found.push_back({i, j + 1});
            } else if (i + 1 < args.size()) {
                // ++i also moves the scan past the value, so in "-p -q" the "-q" is the password,
                // not an option.
                found.push_back({++i, 0});
            }
            // "-p" without a value is ignored, as getopt reports it.
            break;
        }
    }
    return found;
}

void ParseStationOptions(const std::vector<std::string>& args, CommandLine& out) {
    // When "-p" appears more than once, each later value overwrites the earlier one, so the last
    // one wins.
    for (const PasswordValue& v : FindPasswordValues(args)) {
        out.hasPassword = true;
        out.password = FirstChars(args[v.arg].substr(v.offset), CommandLine::kPasswordChars);
    }
}

// A front-end option with a value, "--name VALUE" or "--name=VALUE"; true
// when args[i] is that option (an error is noted when the value is missing).
bool TakesValue(const std::vector<std::string>& args, size_t& i, const char* name, const char* what,
                std::string& value, std::vector<std::string>& errors) {
    const std::string& a = args[i];
    const std::string option = name;
    const std::string missing = option + " needs " + what;
    // In the separate form, i is moved onto the value so that the caller's loop skips it. A
    // missing or empty next argument leaves i where it is and notes the error. Any non-empty next
    // argument, even "-p", is accepted as the value.
    if (a == option) {
        if (i + 1 < args.size() && !args[i + 1].empty()) {
            value = args[++i];
        } else {
            errors.push_back(missing);
        }
        return true;
    }
    // The "=" form keeps everything after the "=". True is returned even when the value is
    // missing, so the argument never reaches the station's scan.
    if (a.rfind(option + "=", 0) == 0) {
        value = a.substr(option.size() + 1);
        if (value.empty()) errors.push_back(missing);
        return true;
    }
    return false;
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
    // After the dash rewrite, "--" has become "-" and fails here, like a lone "-", so neither is a
    // toolkit option.
    if (a.size() < 2 || a[0] != '-') return std::string();
    const size_t eq = a.find('=');
    *withValue = eq != std::string::npos;
    // For "-style=fusion", eq is 6 and the name is a.substr(1, 5), "style".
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
        // A value option counts 2 only when a next argument exists. "-platform=xcb" counts 1
        // because its value is inside the argument.
        if (eq) return 1;
        return i + 1 < args.size() ? 2 : 1;
    }
    for (const char* o : kToolkitFlagOptions) {
        // A flag written with "=" matches nothing, returns 0 and goes on to the station's
        // arguments.
        if (name == o && !eq) return 1;
    }
    return 0;
}

bool WantsDesktop(const CommandLine& commandLine, const char* display, const char* waylandDisplay,
                  const char* qpaPlatform) {
    // Printing the usage or the file list needs no display.
    if (commandLine.headless || commandLine.help || commandLine.listFiles) return false;
    // This comes after the headless and printing checks, so "--headless -platform xcb" still gives
    // no window. configMode is not checked, so "/Cfg" with a display opens the window.
    if (commandLine.platformGiven) return true;
    for (const char* v : {display, waylandDisplay, qpaPlatform}) {
        if (v != nullptr && v[0] != '\0') return true;
    }
    return false;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine out;
    std::vector<std::string> all;
    // argv[0] is skipped. A null entry becomes an empty argument, so the indices stay aligned with
    // argv.
    for (int i = 1; i < argc; ++i) all.push_back(argv[i] != nullptr ? argv[i] : "");
    std::vector<std::string> station;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& a = all[i];
        // Toolkit options are tried first, so "-platform NAME" is taken whole and never reaches
        // the "-p" scan.
        if (const size_t n = ToolkitOptionLength(all, i); n > 0) {
            bool eq = false;
            // The window is wanted only when a value is present: "-platform" as the last argument
            // is passed through but sets no platformGiven.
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
        } else if (a == "--change-password") {
            out.changePassword = true;
        } else if (!TakesValue(all, i, "--dir", "a directory", out.programDir, out.errors) &&
                   !TakesValue(all, i, "--password-file", "a file", out.passwordFile, out.errors)) {
            station.push_back(a);
        }
    }
    // The whole command line, as the station sees it, decides the mode.
    std::string whole;
    // The arguments are joined with single spaces, so "/Cfg" matches only when it is the station's
    // only argument; "/Cfg -p x" is parsed normally.
    for (const std::string& a : station) whole += (whole.empty() ? "" : " ") + a;
    // A zero result is taken as a match, so "/cfg" and "/CFG" select configuration mode too.
    if (velk::util::SameTextNoCase(whole, "/Cfg") == 0) {
        out.configMode = true;
        // This returns before the "-p" scan, so configuration mode never carries a password.
        return out;
    }
    ParseStationOptions(station, out);
    if (out.hasPassword && !out.passwordFile.empty())
        out.errors.push_back("-p and --password-file exclude each other");
    return out;
}

void HidePasswordArguments(int argc, char** argv) {
    std::vector<std::string> all;
    for (int i = 1; i < argc; ++i) all.push_back(argv[i] != nullptr ? argv[i] : "");
    // The station's arguments, at their places in argv, as ParseCommandLine
    // finds them: Qt's "-platform NAME" is no "-p".
    std::vector<std::string> station;
    // at[k] is the argv index of station[k], i + 1 because all starts at argv[1].
    std::vector<size_t> at;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& a = all[i];
        if (const size_t n = ToolkitOptionLength(all, i); n > 0) {
            i += n - 1;
            continue;
        }
        // These two take the next argument as their value, so in "--dir -pdir" the "-pdir" is left
        // as it is.
        if (a == "--dir" || a == "--password-file") {
            ++i;
            continue;
        }
        // Every other long option, "--dir=x" included, belongs to the front-end. "--" is kept so
        // that FindPasswordValues stops there.
        if (a.rfind("--", 0) == 0 && a != "--") continue;
        station.push_back(a);
        at.push_back(i + 1);
    }
    for (const PasswordValue& v : FindPasswordValues(station)) {
        // at maps v.arg back to argv. The value is overwritten byte by byte up to its NUL, so its
        // length is kept: "-xpsecret" becomes "-xp******", and a 3-byte character becomes three
        // stars.
        char* p = argv[at[v.arg]] + v.offset;
        for (; *p != '\0'; ++p) *p = '*';
    }
}

std::string CommandLineUsage(const char* programName) {
    std::string name = programName != nullptr ? programName : "tavrel";
    return "usage: " + name +
           " [--headless] [--dir DIR] [-p PASSWORD | --password-file FILE]\n"
           "              [--change-password] [Qt options]\n"
           "       " +
           name +
           " [--headless] [--dir DIR] [Qt options] /Cfg\n"
           "       " +
           name +
           " --list-files [--dir DIR]\n"
           "  --headless            run as a console program (no desktop window)\n"
           "  --dir DIR             program directory holding Tavrel.cfg and runParams.Cfg\n"
           "                        (default: the directory of the executable)\n"
           "  -p PASSWORD           log-on password for the TCP session (first 19\n"
           "                        characters); visible to other users of the machine\n"
           "                        until the station has read it: prefer --password-file\n"
           "  --password-file FILE  log-on password from the first line of FILE (at most 20\n"
           "                        characters); FILE must not be readable by group or\n"
           "                        others (chmod 600)\n"
           "  --change-password     once the master station accepted the log-on, ask for the\n"
           "                        old and the new password (the window's dialog, or the\n"
           "                        terminal without echo) and send the change; the new one\n"
           "                        is used from the next log-on after the master station\n"
           "                        confirmed it\n"
           "  /Cfg                  edit the configuration in the settings sheet (with a\n"
           "                        display) or check it (without one), then end; nothing\n"
           "                        is received\n"
           "  --list-files          print today's received files, as the file list shows\n"
           "                        them, and end\n"
           "The window opens when there is a display (DISPLAY, WAYLAND_DISPLAY) or\n"
           "when Qt's -platform option is given; Qt's options pass through to it:\n"
           "  -platform vnc:port=5901   the window for a VNC viewer (no desktop needed)\n"
           "  -platform xcb -display :1 the window on a chosen X display\n"
           "Without -p or --password-file a station that logs on over TCP asks for the\n"
           "password (the log-on dialog, or the terminal), or does not start without one.\n";
}
