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

// Where a value of "-p" lies: its argument and the offset in it.
struct PasswordValue {
    size_t arg = 0;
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
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
        for (size_t j = 1; j < a.size(); ++j) {
            if (a[j] != 'p') continue;
            if (j + 1 < a.size()) {
                found.push_back({i, j + 1});
            } else if (i + 1 < args.size()) {
                found.push_back({++i, 0});
            }
            // "-p" without a value is ignored, as getopt reports it.
            break;
        }
    }
    return found;
}

void ParseStationOptions(const std::vector<std::string>& args, CommandLine& out) {
    for (const PasswordValue& v : FindPasswordValues(args)) {
        out.hasPassword = true;
        out.password = FirstChars(args[v.arg].substr(v.offset), CommandLine::kPasswordChars);
    }
}

// A front-end option with a value, "--name VALUE" or "--name=VALUE"; true
// when a is that option (an error is noted when the value is missing).
bool TakesValue(const std::string& a, const char* name, const char* what, int argc,
                const char* const* argv, int& i, std::string& value,
                std::vector<std::string>& errors) {
    const std::string option = name;
    const std::string missing = option + " needs " + what;
    if (a == option) {
        if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '\0') {
            value = argv[++i];
        } else {
            errors.push_back(missing);
        }
        return true;
    }
    if (a.rfind(option + "=", 0) == 0) {
        value = a.substr(option.size() + 1);
        if (value.empty()) errors.push_back(missing);
        return true;
    }
    return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine out;
    std::vector<std::string> station;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] != nullptr ? argv[i] : "";
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--help") {
            out.help = true;
        } else if (a == "--list-files") {
            out.listFiles = true;
        } else if (a == "--change-password") {
            out.changePassword = true;
        } else if (!TakesValue(a, "--dir", "a directory", argc, argv, i, out.programDir,
                               out.errors) &&
                   !TakesValue(a, "--password-file", "a file", argc, argv, i, out.passwordFile,
                               out.errors)) {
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
    if (out.hasPassword && !out.passwordFile.empty())
        out.errors.push_back("-p and --password-file exclude each other");
    return out;
}

void HidePasswordArguments(int argc, char** argv) {
    // The station's arguments, at their places in argv.
    std::vector<std::string> station;
    std::vector<int> at;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] != nullptr ? argv[i] : "";
        if (a == "--dir" || a == "--password-file") {
            ++i;
            continue;
        }
        if (a.rfind("--", 0) == 0 && a != "--") continue;
        station.push_back(a);
        at.push_back(i);
    }
    for (const PasswordValue& v : FindPasswordValues(station)) {
        char* p = argv[at[v.arg]] + v.offset;
        for (; *p != '\0'; ++p) *p = '*';
    }
}

std::string CommandLineUsage(const char* programName) {
    std::string name = programName != nullptr ? programName : "tavrel";
    return "usage: " + name +
           " [--headless] [--dir DIR] [-p PASSWORD | --password-file FILE]\n"
           "              [--change-password]\n"
           "       " +
           name +
           " [--headless] [--dir DIR] /Cfg\n"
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
           "  --change-password     once the master station accepted the log-on, ask on\n"
           "                        the terminal (without echo) for the old and the new\n"
           "                        password and send the change; the new one is used from\n"
           "                        the next log-on after the master station confirmed it\n"
           "  /Cfg                  edit the configuration in the settings sheet (with a\n"
           "                        display) or check it (without one), then end; nothing\n"
           "                        is received\n"
           "  --list-files          print today's received files, as the file list shows\n"
           "                        them, and end\n"
           "  Qt's options, such as -platform vnc:port=5901, choose the display\n"
           "Without -p or --password-file a station that logs on over TCP asks for the\n"
           "password on the terminal, or does not start without one.\n";
}
