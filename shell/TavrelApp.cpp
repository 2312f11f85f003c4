/*
 * Drives the station's start-up from a parsed command line to the end of the main window's run.
 * Run picks a front end, either the caller's desktop or a terminal it makes itself, and installs a
 * UI host for message boxes. It then finds and enters the program directory and reads the run
 * parameters. After that it either edits or checks the configuration, prints the file list, or
 * runs the station: load and check the configuration, take the password options, prepare
 * directories, open the log and run CTavrelDlg. The steps share conf, paths, progDir, the preset
 * password and the file appender as members; each returns 0 to let the next one run.
 */
#include "shell/TavrelApp.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/UiHost.h"
#include "platform/WindowMessages.h"
#include "runtime/RunParams.h"
#include "runtime/Util.h"
#include "shell/CTavrelDlg.h"
#include "shell/FrontEnd.h"
#include "shell/HeadlessLoop.h"
#include "shell/ListFiles.h"
#include "shell/PasswordFile.h"
#include "shell/ReadRunParams.h"
#include "shell/TerminalView.h"

namespace {

constexpr const char* kFatalTitle = "严重错误";

// Shows an error box through whichever UI host is installed and gives -1; callers that need
// another status ignore that value.
int Fatal(const std::string& text) {
    platform::ShowMessageBox(text, kFatalTitle, platform::BoxIcon::Error);
    return -1;
}

// The configuration's messages for the operator, one box each, in order.
void Show(const ConfigMessages& messages) {
    for (const ConfigMessage& m : messages) platform::ShowMessageBox(m.text, m.title(), m.icon());
}

// The terminal: the status line and the log on the standard streams, the
// window's loop on the calling thread.
class TerminalFrontEnd : public FrontEnd {
  public:
    // The terminal view serves as both the main view and the UI host, and the headless loop serves
    // as both the window loop and the message target.
    TerminalFrontEnd() : view_(TerminalView::ForStandardStreams()) {}
    MainView& view() override { return view_; }
    WindowLoop& loop() override { return loop_; }
    platform::WindowMessageTarget& messageTarget() override { return loop_; }
    platform::UiHost& uiHost() override { return view_; }
    void attach(CTavrelDlg&, const std::atomic<int>*) override {}
    void run(CTavrelDlg& window, CTavrelDlg::InitResult init,
             const std::atomic<int>* signal) override {
        if (init == CTavrelDlg::InitResult::Running) {
            loop_.run(window, signal);
        } else {
            // Without a desktop nobody could read a window left open: what
            // failed is on the error stream and in the log, and the run ends.
            window.OnClose(false);
        }
    }

  private:
    TerminalView view_;
    HeadlessLoop loop_;
};

}  // namespace

CTavrelApp::CTavrelApp() = default;

// The logger was handed a raw pointer in OpenLog, so the appender is removed from it before the
// unique_ptr frees it.
CTavrelApp::~CTavrelApp() {
    if (fileAppender) velk::SimpleLogger::removeAppender(fileAppender.get());
}

void CTavrelApp::SetConfigEditor(ConfigEditor editor, platform::UiHost* host) {
    editConfig_ = std::move(editor);
    editHost_ = host;
}

int CTavrelApp::Run(int argc, const char* const* argv, const std::atomic<int>* signal,
                    FrontEnd* desktop) {
    return Run(ParseCommandLine(argc, argv), argc > 0 ? argv[0] : "tavrel", signal, desktop);
}

int CTavrelApp::Run(CommandLine commandLine, const char* programName,
                    const std::atomic<int>* signal, FrontEnd* desktop) {
    const char* name = programName != nullptr ? programName : "tavrel";
    // Help and command-line errors end the run before the program directory or the configuration
    // is touched. Help exits with kExitOk on stdout; errors exit with kExitConfigure on stderr.
    if (commandLine.help) {
        std::fputs(CommandLineUsage(name).c_str(), stdout);
        return kExitOk;
    }
    if (!commandLine.errors.empty()) {
        for (const std::string& e : commandLine.errors) std::fprintf(stderr, "%s\n", e.c_str());
        std::fputs(CommandLineUsage(name).c_str(), stderr);
        return kExitConfigure;
    }

    // The terminal is made only when there is no desktop, and it lives until Run returns, so
    // frontEnd stays valid throughout.
    std::unique_ptr<TerminalFrontEnd> terminal;
    if (desktop == nullptr) terminal = std::make_unique<TerminalFrontEnd>();
    FrontEnd& frontEnd = desktop != nullptr ? *desktop : *terminal;
    // A desktop brings its settings sheet: start-up opens it where the
    // configuration has to be edited. The terminal has none.
    const bool sheetOfFrontEnd = !editConfig_ && frontEnd.hasSettingsSheet();
    // The editor's lambda captures frontEnd by reference, so it is removed again at the end of
    // Run, before frontEnd can go.
    if (sheetOfFrontEnd) {
        SetConfigEditor(
            [&frontEnd](CRcvConf& c, const ConfigPaths& p) { return frontEnd.editConfig(c, p); },
            &frontEnd.uiHost());
    }
    // A host given along with a caller's editor serves the start-up boxes; the main run switches
    // to the front end's host further down.
    platform::SetUiHost(editHost_ != nullptr ? editHost_ : &frontEnd.uiHost());
    int status = kExitFailed;
    if (FindProgramDirectory(commandLine.programDir) == 0 && EnterProgramDirectory() == 0) {
        // Read after the chdir and before any log is open, hence no appender is passed; OpenLog
        // later takes fileLogLevel from what was read here.
        ReadRunParams(RunParamsPath(), nullptr);
        // There are three kinds of run: configuration mode, the file list, or the station itself.
        // In the station branch each assignment runs only when the one before gave 0, so status
        // holds the first failure. A password change may be asked for only with a desktop or when
        // standard input is a terminal.
        if (commandLine.configMode) {
            status = editConfig_ ? EditConfigurationOnly() : CheckConfigurationOnly();
        } else if (commandLine.listFiles) {
            if ((status = LoadConfiguration()) == 0)
                status = PrintFileList(DailyLogName(conf, ".Lst"), stdout, stderr);
        } else if ((status = LoadConfiguration()) == 0 && (status = CheckServers()) == 0 &&
                   (status = TakePasswordOptions(
                        commandLine, desktop != nullptr || isatty(STDIN_FILENO) == 1)) == 0) {
            // Taken over: the command line's copy goes.
            explicit_bzero(commandLine.password.data(), commandLine.password.size());
            commandLine.password.clear();
            // From here on, message boxes go to the front end's host, whatever host served the
            // configuration steps.
            platform::SetUiHost(&frontEnd.uiHost());
            // status is 0 at this point; it is reset so that a failed PrepareDirectories does not
            // end the run with 0.
            status = kExitFailed;
            if (PrepareDirectories() == 0) {
                OpenLog();
                status = RunMainWindow(commandLine, signal, frontEnd);
            }
        }
    }
    // The host, and the editor only if it was installed above, are removed, so nothing points at
    // frontEnd after Run returns.
    platform::SetUiHost(nullptr);
    if (sheetOfFrontEnd) SetConfigEditor(nullptr, nullptr);
    return status;
}

int CTavrelApp::FindProgramDirectory(const std::string& dirOption) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return Fatal("不能得到程序的执行路径！");
    exePath.assign(buf, size_t(n));
    if (dirOption.empty()) {
        const size_t slash = exePath.find_last_of('/');
        if (slash == std::string::npos) return Fatal("不能得到程序的执行路径！");
        // The executable's directory: /opt/st/tavrel gives /opt/st, and /tavrel gives /.
        progDir = slash == 0 ? "/" : exePath.substr(0, slash);
    } else {
        char resolved[PATH_MAX];
        // errno is cleared so that, when realpath succeeds but the path is not a directory, the
        // message falls back to ENOTDIR.
        errno = 0;
        if (realpath(dirOption.c_str(), resolved) == nullptr || !platform::IsDirectory(resolved)) {
            return Fatal("程序目录 " + dirOption + " 不存在或不能访问：" +
                         velk::util::ErrorText(errno != 0 ? errno : ENOTDIR));
        }
        progDir = resolved;
    }
    paths = ConfigPaths::ForProgramDir(progDir);
    paths.exePath = exePath;
    return 0;
}

int CTavrelApp::EnterProgramDirectory() {
    // Relative paths in the configuration are taken from the program
    // directory, wherever the program was started from; a station that went
    // on elsewhere would write its tables and log beside the caller's files.
    if (chdir(progDir.c_str()) != 0)
        return Fatal("不能进入程序目录 " + progDir + "：" + velk::util::ErrorText(errno));
    return 0;
}

std::string CTavrelApp::RunParamsPath() const {
    return velk::util::JoinPath(progDir, "runParams.Cfg");
}

int CTavrelApp::LoadConfiguration() {
    int lastFileError = 0;
    // Cleared first so that a report lists only this load's items.
    itemsToFix.clear();
    ConfigMessages messages;
    const int result = LoadConfig(conf, paths, lastFileError, messages, &itemsToFix);
    Show(messages);
    if (result == -1) return kExitFailed;
    // A configuration that needs edits, or a missing file, goes to the editor when there is one.
    // Without an editor the items to fix are reported and the run ends with kExitConfigure.
    if (result == NeedsEditing || lastFileError == kFileNotFound) {
        if (editConfig_) return EditCheckAndSave();
        ReportItemsToFix(lastFileError == kFileNotFound);
        return kExitConfigure;
    }
    return 0;
}

// The servers are checked before saving, so a configuration with bad servers is never written.
// Cancelling or a failed check gives kExitConfigure; a failed save gives kExitFailed.
int CTavrelApp::EditCheckAndSave() {
    if (editConfig_(conf, paths) != 0) return kExitConfigure;  // cancelled
    ConfigMessages messages;
    const int servers = CheckTcpServers(conf, messages);
    Show(messages);
    if (servers != 0) return kExitConfigure;
    messages.clear();
    const int saved = SaveConfig(conf, paths, messages);
    Show(messages);
    return saved != 0 ? kExitFailed : 0;
}

int CTavrelApp::EditConfigurationOnly() {
    int lastFileError = 0;
    ConfigMessages messages;
    // Loaded without collecting the items to fix: the editor opens on whatever the load found,
    // unless the load failed outright.
    const int loaded = LoadConfig(conf, paths, lastFileError, messages);
    Show(messages);
    if (loaded == -1) return kExitFailed;
    return EditCheckAndSave();
}

void CTavrelApp::ReportItemsToFix(bool noFile) {
    std::string text = "没有图形界面，参数配置窗口无法打开。";
    // There are three texts. A missing file asks for one to be created, an empty list asks for
    // every item to be set again, and otherwise the items are listed one per line.
    if (noFile) {
        text += "请创建配置文件 " + paths.cfgPath +
                " 后重新启动（格式见 README 的“Running the station”一节）。";
    } else if (itemsToFix.empty()) {
        text += "请在 " + paths.cfgPath + " 中重新配置全部参数后重新启动。";
    } else {
        text += "请在 " + paths.cfgPath + " 中完成以下配置项后重新启动：";
        for (const std::string& item : itemsToFix) text += "\n  " + item;
    }
    platform::ShowMessageBox(text, kFatalTitle, platform::BoxIcon::Error);
}

int CTavrelApp::CheckServers() {
    ConfigMessages messages;
    const int servers = CheckTcpServers(conf, messages);
    Show(messages);
    return servers != 0 ? kExitConfigure : 0;
}

int CTavrelApp::CheckConfigurationOnly() {
    const int status = LoadConfiguration();
    if (status != 0) return status;
    ConfigMessages messages;
    const int servers = CheckTcpServers(conf, messages);
    Show(messages);
    if (servers != 0) return kExitConfigure;
    platform::ShowMessageBox("配置文件 " + paths.cfgPath + " 检查无误。", "提示");
    return kExitOk;
}

int CTavrelApp::PrepareDirectories() {
    if (velk::util::EnsureDir(conf.szDefaultDataPath) != 0)
        return Fatal("创建缺省数据路径时出错，程序退出！");
    if (velk::util::EnsureDir(conf.szLogPath) != 0) return Fatal("创建日志路径时出错，程序退出！");

    logPath = conf.szLogPath;
    logFile = DailyLogName(conf, ".Log");
    listFile = DailyLogName(conf, ".Lst");
    paths.logFile = logFile;
    paths.listFile = listFile;

    // The log must be writable, not merely present: a log that silently
    // takes nothing would leave the station without its record.
    platform::File probe;
    if (velk::util::EnsureFile(logFile) != 0 || !probe.open(logFile, true))
        return Fatal("创建日志文件时出错，程序退出！");
    probe.close();

    if (velk::util::EnsureDir(conf.szTYBulletinPath) != 0)
        return Fatal("创建公告路径时出错，程序退出！");
    return 0;
}

void CTavrelApp::OpenLog() {
    // Any previous appender is removed first, so the logger never holds two appenders for the file
    // or one that was freed.
    if (fileAppender) velk::SimpleLogger::removeAppender(fileAppender.get());
    fileAppender = std::make_unique<velk::SimpleLogger::FileAppender>(logFile);
    fileAppender->setLevel(velk::RunParams::instance().fileLogLevel.load());
    velk::SimpleLogger::addAppender(fileAppender.get());
}

int CTavrelApp::TakePasswordOptions(const CommandLine& commandLine, bool canAskPasswords) {
    // A password on the command line wins; the password file is read only when there is none.
    if (commandLine.hasPassword) {
        presetPassword = commandLine.password;
        hasPresetPassword = true;
    } else if (!commandLine.passwordFile.empty()) {
        std::string error;
        if (ReadPasswordFile(commandLine.passwordFile, &presetPassword, &error) != 0) {
            // Fatal's -1 is dropped: a refused file ends the run as a configuration error.
            Fatal(error);
            return kExitConfigure;
        }
        hasPresetPassword = true;
    }
    // Changing the password needs a TCP log-on whose password can be changed, and a place to type
    // the old and new passwords.
    if (commandLine.changePassword) {
        if (!conf.tcpInUse()) {
            Fatal("--change-password：本站不经TCP登录主站，没有可修改的密码。");
            return kExitConfigure;
        }
        if (!canAskPasswords) {
            Fatal("--change-password 需要在终端上输入旧密码和新密码，请在终端上启动本程序。");
            return kExitConfigure;
        }
    }
    return 0;
}

int CTavrelApp::RunMainWindow(const CommandLine& commandLine, const std::atomic<int>* signal,
                              FrontEnd& frontEnd) {
    CTavrelDlg::Setup setup;
    setup.conf = conf;
    setup.paths = paths;
    setup.runParamsPath = RunParamsPath();
    setup.fileAppender = fileAppender.get();
    CTavrelDlg window(setup, frontEnd.view(), frontEnd.loop());
    if (hasPresetPassword) window.SetPresetPassword(presetPassword);
    // The preset password is wiped from the app whether or not one was set.
    explicit_bzero(presetPassword.data(), presetPassword.size());
    presetPassword.clear();
    if (commandLine.changePassword) window.RequestPasswordChange();

    frontEnd.attach(window, signal);
    // The message target is registered before OnInitDialog and cleared after run returns, while
    // window is still in scope.
    platform::SetMainWindow(&frontEnd.messageTarget());
    const CTavrelDlg::InitResult init = window.OnInitDialog();
    frontEnd.run(window, init, signal);
    platform::SetMainWindow(nullptr);
    return window.exitStatus();
}
