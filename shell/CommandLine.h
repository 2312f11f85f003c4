#pragma once
// The station's command line: "/Cfg" alone opens only the settings; "-p"
// gives the log-on password (POSIX getopt conventions, option string "p: ",
// other options ignored). The front-end adds its own options, which are
// taken out before the station's arguments are looked at:
//   --headless            run without a desktop window, whatever display there is
//   --dir DIR             the program directory, where it is not the executable's
//   --password-file FILE  the log-on password from the first line of FILE
//   --change-password     change the password once logged on
//   --help                print the usage and end
//   --list-files          print the day's received files (the file list) and end
// and so are the desktop toolkit's own options (Qt's -platform, -display,
// -style, ...), which belong to the window: "-platform" is never read as
// "-p latform".
#include <string>
#include <vector>

struct CommandLine {
    static constexpr size_t kPasswordChars = 19;

    bool configMode = false;
    bool hasPassword = false;
    std::string password;  // at most kPasswordChars characters
    bool headless = false;
    std::string programDir;  // empty: the executable's directory
    std::string passwordFile;
    bool changePassword = false;
    bool help = false;
    bool listFiles = false;
    // Front-end options that could not be understood, one text each.
    std::vector<std::string> errors;
    // The toolkit's options as given (with their values).
    std::vector<std::string> toolkitOptions;
    bool platformGiven = false;  // -platform NAME: the window is wanted
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
// How many arguments from args[i] on form one of the toolkit's options (1
// or 2, with its value); 0 when args[i] is none of them.
size_t ToolkitOptionLength(const std::vector<std::string>& args, size_t i);
// Whether the station opens its window: never with --headless, --help or
// --list-files; always with -platform; otherwise when there is a display to open it on
// (an X or Wayland display, or a platform chosen in QT_QPA_PLATFORM).
bool WantsDesktop(const CommandLine& commandLine, const char* display, const char* waylandDisplay,
                  const char* qpaPlatform);
// Overwrites the values of "-p" in the process's own arguments, so that the
// password cannot be read from the process list. Call after the arguments
// were copied and parsed.
void HidePasswordArguments(int argc, char** argv);
// The usage text printed for --help and after a command-line error.
std::string CommandLineUsage(const char* programName);
