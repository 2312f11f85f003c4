#pragma once
// The application: finds the program directory and its files, reads the run
// parameters, loads the configuration, prepares the data, log and bulletin
// directories, opens the day's log file and runs the main window until it
// closes. With a desktop, a configuration that needs editing opens the
// settings sheet (given to it as an editor); without one it cannot be fixed
// here: every item to fix is printed and the program ends, so no station is
// left waiting for a settings sheet that cannot open.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/AppConfig.h"
#include "config/CRcvConf.h"
#include "platform/UiHost.h"
#include "runtime/SimpleLogger.h"
#include "shell/CommandLine.h"

class FrontEnd;

class CTavrelApp {
  public:
    // Exit statuses of the process.
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;     // start-up failed (message on stderr)
    static constexpr int kExitConfigure = 2;  // the configuration or the command line needs fixing
    static constexpr int kExitEndedByMaster = 3;  // the master station ended the run

    CTavrelApp();
    ~CTavrelApp();
    CTavrelApp(const CTavrelApp&) = delete;
    CTavrelApp& operator=(const CTavrelApp&) = delete;

    // The settings sheet of a desktop: edits conf, 0 after OK and -1 after
    // Cancel. Start-up runs it when the configuration is missing or needs
    // editing and with "/Cfg", each time followed by CheckTcpServers and
    // SaveConfig; host (not owned) shows the boxes until the configuration
    // is settled. Without an editor start-up is headless.
    using ConfigEditor = std::function<int(CRcvConf& conf, const ConfigPaths& paths)>;
    void SetConfigEditor(ConfigEditor editor, platform::UiHost* host);

    // The whole run; returns the exit status. The SIGINT/SIGTERM handler is
    // the caller's (main), which passes the flag it sets. Without a desktop
    // front-end the window runs on the terminal; a desktop front-end also
    // brings the settings sheet, the editor unless one was set.
    int Run(int argc, const char* const* argv, const std::atomic<int>* signal,
            FrontEnd* desktop = nullptr);
    // The same with the command line parsed by the caller; a password in it
    // is cleared once the station has taken it.
    int Run(CommandLine commandLine, const char* programName, const std::atomic<int>* signal,
            FrontEnd* desktop = nullptr);

    // --- the steps, in their order (tests call them one by one) ----------------
    // exePath from the system, progDir from it or from --dir. 0 or -1 after
    // the message.
    int FindProgramDirectory(const std::string& dirOption);
    // Makes progDir the working directory. 0 or -1 after the message (the
    // start then ends with kExitFailed).
    int EnterProgramDirectory();
    // The run parameters' file: progDir/runParams.Cfg.
    std::string RunParamsPath() const;
    // LoadConfig, and without a settings sheet the refusal of a
    // configuration that needs editing. 0, or the exit status.
    int LoadConfiguration();
    // "/Cfg" without a desktop: load and check, list what to fix, write
    // nothing. The exit status.
    int CheckConfigurationOnly();
    // "/Cfg" with a desktop: load, edit, check, save; the exit status (0
    // once saved, kExitConfigure when cancelled or refused).
    int EditConfigurationOnly();
    // The editor, CheckTcpServers and SaveConfig on conf; 0 or the exit
    // status.
    int EditCheckAndSave();
    // The directories and the day's log file; 0 or -1 after the message.
    int PrepareDirectories();
    // The log file's appender at fileLogLevel, registered with the logger.
    void OpenLog();
    // The password options: the password from --password-file, and whether
    // --change-password can be honoured (the passwords can be asked for: on
    // a terminal, or in the window's dialog). 0, or the exit status after
    // the message.
    int TakePasswordOptions(const CommandLine& commandLine, bool canAskPasswords);
    // A configuration that uses TCP needs a server of centre one: 0, or the
    // exit status after the message.
    int CheckServers();

    // From the password options.
    std::string presetPassword;
    bool hasPresetPassword = false;

    // Set by the steps.
    std::string exePath;
    std::string progDir;
    ConfigPaths paths;
    CRcvConf conf;
    std::string logPath;
    std::string logFile;
    std::string listFile;
    std::unique_ptr<velk::SimpleLogger::FileAppender> fileAppender;
    // What the configuration's load said needs fixing.
    std::vector<std::string> itemsToFix;

  private:
    ConfigEditor editConfig_;
    platform::UiHost* editHost_ = nullptr;

    int RunMainWindow(const CommandLine& commandLine, const std::atomic<int>* signal,
                      FrontEnd& frontEnd);
    void ReportItemsToFix(bool noFile);
};
