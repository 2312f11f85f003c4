/*
 * Runs the station's main window logic without depending on any toolkit. It drives the
 * RcvController singleton and reports through MainView and WindowLoop. OnInitDialog must come
 * first: it asks for the password when TCP is in use, logs the configuration, initialises and
 * starts the controller, and then starts two timers. The display timer refreshes the reception
 * indicator and, on every fourth tick, the status and counters. Messages from the receiving side
 * arrive through OnWindowMessage. OnClose stops everything, may start the upgrade program and
 * releases the controller; it then sets closed_, which makes later timer, password and close calls
 * do nothing.
 */
#include "shell/CTavrelDlg.h"

#include <string.h>

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/UiHost.h"
#include "platform/WindowMessages.h"
#include "quotes/TyQuotaHandler.h"
#include "resources/Version.h"
#include "runtime/LogLimiter.h"
#include "runtime/RunParams.h"
#include "runtime/Util.h"
#include "shell/ReadRunParams.h"

namespace {

constexpr const char* kModule = "Tavrel";
constexpr const char* kArrows[8] = {"←", "↖", "↑", "↗", "→", "↘", "↓", "↙"};
constexpr const char* kUpgradeProgram = "Update.exe";
constexpr const char* kUpgradeFile = "Tavrel_Update.exe";

}  // namespace

// The status starts with the fixed values: the version date, the TCP flag, and each table's file
// name and whether the configuration receives that table. startProcess_ is held as a function, and
// StartUpgrade checks it is not empty before calling it.
CTavrelDlg::CTavrelDlg(Setup setup, MainView& view, WindowLoop& loop)
    : setup_(std::move(setup)),
      view_(view),
      loop_(loop),
      controller_(RcvController::GetInstance(setup_.conf)),
      startProcess_([](const std::string& program, const std::vector<std::string>& args) {
          return platform::StartDetachedProcess(program, args);
      }) {
    status_.versionDate = resources::kVersionDate;
    status_.marketStateText = "尚未开市";
    status_.tcpInUse = setup_.conf.tcpInUse();
    for (const QuoteTableInfo& t : kQuoteTables) {
        status_.tables[t.id].fileName = t.fileName;
        status_.tables[t.id].received = QuoteTableReceived(t, setup_.conf);
    }
}

CTavrelDlg::~CTavrelDlg() = default;

// A preset password makes OnInitDialog skip its prompt.
void CTavrelDlg::SetPresetPassword(const std::string& password) {
    passwordPreset_ = true;
    controller_->SetPassword(password);
}

// Each failure sets exitStatus_ to kExitStartFailed and returns its own result. A refused logon
// returns before the log view opens.
CTavrelDlg::InitResult CTavrelDlg::OnInitDialog() {
    const CRcvConf& conf = setup_.conf;
    if (!passwordPreset_ && conf.tcpInUse()) {
        std::string password;
        if (!view_.askPassword(conf.usrId, &password)) {
            exitStatus_ = kExitStartFailed;
            return InitResult::LogonRefused;
        }
        controller_->SetPassword(password);
    }

    view_.openLogView(velk::RunParams::instance().viewLogLevel.load());
    velk::log(kModule, velk::LevelInfo, "欢迎使用%s，版本日期为 %s。", resources::kProgramTitle,
              resources::kVersionDate);
    // The configuration is logged before Init, so the summary appears in the log even when
    // initialisation fails.
    LogConfig(conf, setup_.paths);

    controller_->SetFilePaths(
        FileHostPaths{setup_.paths.progDir, setup_.paths.cfgPath, setup_.paths.listFile});
    if (controller_->Init() != 0) {
        // Every initialisation error gets its own error box before the failure is logged.
        for (const std::string& text : controller_->TakeInitErrors())
            platform::ShowMessageBox(text, "错误", platform::BoxIcon::Error);
        velk::log(kModule, velk::LevelError, "初始化失败！");
        exitStatus_ = kExitStartFailed;
        return InitResult::InitFailed;
    }
    if (controller_->Start() != 0) {
        velk::log(kModule, velk::LevelError, "启动失败！");
        exitStatus_ = kExitStartFailed;
        return InitResult::StartFailed;
    }
    // Both timers must start. If either one fails, the window does not run.
    if (!loop_.startTimer(kDisplayTimer, kDisplayPeriodMs) ||
        !loop_.startTimer(kRunParamsTimer, kRunParamsPeriodMs)) {
        velk::log(kModule, velk::LevelError, "不能创建定时器！");
        exitStatus_ = kExitStartFailed;
        return InitResult::TimerFailed;
    }
    return InitResult::Running;
}

void CTavrelDlg::OnTimer(int id) {
    if (closed_) return;
    if (id == kRunParamsTimer) {
        ReloadRunParams();
        return;
    }
    if (id != kDisplayTimer) return;
    UpdateIndicator();
    // The tick counter starts at 0, so the first display tick already does the once-a-second work.
    if (tick_ % 4 == 0) {
        // Once a second: a flood of bad packets that stopped still gets its
        // line saying how many messages were left out.
        velk::LogLimiter::instance().flush();
        RefreshStatus();
        const platform::WallTime now = platform::Now();
        // At 02:00 wall time the window posts its own close, which leads to OnClose.
        if (now.hour == 2 && now.minute == 0) {
            velk::log(kModule, velk::LevelInfo, "程序自动退出！");
            loop_.postClose();
        }
        const int32_t alerts = controller_->GetAlertCount();
        // One pending alert is sounded and used up per second, so an alert count of 3 sounds over
        // three seconds.
        if (alerts > 0) {
            view_.alert();
            controller_->SetAlertCount(alerts - 1);
        }
    }
    ++tick_;
}

void CTavrelDlg::UpdateIndicator() {
    const uint32_t age = controller_->ReceptionAge();
    // tick_ % 8 turns the arrow one step per tick, through all eight directions.
    const std::string a = kArrows[tick_ % 8];
    if (age <= kReceivingMs) {
        indicator_.text = a + a + "　正在接收" + controller_->GetLastTypeName() + "..." + a + a;
        const int t6 = int(tick_ % 6);
        // The green level follows 32*(4+|t6-3|). For t6 = 0..5 this gives 224, 192, 160, 128, 160,
        // 192, a pulse that repeats every six ticks.
        indicator_.colour = Colour{0, uint8_t(32 * (4 + std::abs(t6 - 3))), 0};
    } else if (age <= kSilenceAlarmMs || !controller_->IsTradingState()) {
        indicator_.text.clear();
    } else {
        indicator_.text = a + a + "　通信异常，收不到数据！" + a + a;
        indicator_.colour = Colour{255, 0, 0};
    }
    view_.showIndicator(indicator_);
}

void CTavrelDlg::RefreshStatus() {
    const RcvController& c = *controller_;
    status_.bytes = c.GetBytesReceived();
    status_.packets = c.GetPacketsReceived();
    status_.errorPackets = c.GetErrorPackets();
    status_.lostPackets = c.GetLostPackets();
    status_.outOfOrderPackets = c.GetOutOfOrderPackets();
    status_.queueLength = c.GetQueueLength();
    status_.mcastStatus = c.GetMcastStatus();
    status_.tcpStatus = c.GetTcpStatus();
    status_.receivedFiles = c.GetReceivedFileCount();
    status_.noticeText = c.GetNoticeText();
    // Without a quote handler, the market fields and table counts keep their last values, which is
    // the initial market text on the first refresh.
    if (const TyQuotaHandler* q = c.GetQuoteHandler()) {
        status_.marketState = q->marketState();
        status_.marketStateText = q->GetMarketStateText();
        status_.openTimeText = q->openTimeText();
        for (int id = 0; id < kQuoteTableCount; ++id) {
            status_.tables[id].count = q->tableCount(id);
            status_.tables[id].time = q->quoteTimes().get(id);
        }
    }
    view_.showStatus(status_);
}

// The run-parameter file is read again each period, so a change to the view's log level takes
// effect without a restart.
void CTavrelDlg::ReloadRunParams() {
    ReadRunParams(setup_.runParamsPath, setup_.fileAppender);
    view_.setLogLevel(velk::RunParams::instance().viewLogLevel.load());
}

long CTavrelDlg::OnWindowMessage(int message, const std::string& text) {
    // Returns 0 for the messages handled here and -1 for any other message.
    switch (message) {
        case platform::kMsgOpenDocument:
            // Without a desktop there is nothing to open it with; the
            // operator finds it by its path.
            if (!view_.openDocument(text))
                velk::log(kModule, velk::LevelInfo, "没有桌面环境，文档未打开：%s", text.c_str());
            return 0;
        case platform::kMsgInvalidVersion:
            EndWithMessage("无效版本，请更换程序", platform::BoxIcon::Information,
                           kExitEndedByMaster);
            return 0;
        case platform::kMsgLogonAccepted:
            // A password change becomes possible only after logon, and a change requested at
            // startup is carried out now.
            status_.changePasswordEnabled = true;
            if (passwordChangeRequested_) {
                passwordChangeRequested_ = false;
                if (!ChangePassword()) velk::log(kModule, velk::LevelInfo, "没有修改密码。");
            } else if (!view_.offersPasswordChange()) {
                velk::log(kModule, velk::LevelInfo,
                          "已登录行情服务器，可以修改密码（以 --change-password 启动本程序）。");
            }
            return 0;
        case platform::kMsgChangeInitialPassword:
            platform::ShowMessageBox("小站尚未修改原始密码,请重新设置新的密码!", "提示",
                                     platform::BoxIcon::Information);
            // Where no password can be asked for (no terminal, no window),
            // the change is given up as if the operator had cancelled it.
            if (!ChangePassword())
                EndWithMessage("小站初次登陆时放弃修改密码，系统将要退出！",
                               platform::BoxIcon::Information, kExitEndedByMaster);
            return 0;
        case platform::kMsgAuthorisationEnded:
            EndWithMessage("行情授权ID被禁用，程序退出", platform::BoxIcon::Error,
                           kExitEndedByMaster);
            return 0;
        default:
            return -1;
    }
}

// Returns true once the request is handed to the controller, not when the master accepts it. Both
// passwords are zeroed on every path.
bool CTavrelDlg::ChangePassword() {
    std::string oldPassword, newPassword;
    bool sent = false;
    if (view_.askPasswordChange(setup_.conf.usrId, &oldPassword, &newPassword)) {
        sent = controller_->ChangePassword(newPassword, oldPassword) == 0;
        if (sent)
            velk::log(kModule, velk::LevelInfo, "修改密码的请求已发往主站，主站的答复见日志。");
    }
    explicit_bzero(oldPassword.data(), oldPassword.size());
    explicit_bzero(newPassword.data(), newPassword.size());
    return sent;
}

bool CTavrelDlg::OnChangePassword() {
    // Refused before logon and after close.
    if (closed_ || !status_.changePasswordEnabled) return false;
    return ChangePassword();
}

void CTavrelDlg::OnViewLog() {
    if (!view_.openDocument(setup_.paths.logFile))
        velk::log(kModule, velk::LevelInfo, "没有桌面环境，日志文件未打开：%s",
                  setup_.paths.logFile.c_str());
}

void CTavrelDlg::OnNoticeClicked() {
    // controller_ is null after OnClose, so it is checked before use.
    const std::string notice = controller_ ? controller_->GetNoticeText() : std::string();
    if (!notice.empty()) platform::ShowMessageBox(notice, "特别提示");
}

// The box is shown before the exit status is set and the close is posted. The actual shutdown
// happens later in OnClose.
void CTavrelDlg::EndWithMessage(const char* text, platform::BoxIcon icon, int status) {
    platform::ShowMessageBox(text, "提示", icon);
    exitStatus_ = status;
    loop_.postClose();
}

// Returns false only when the operator declines the question; ask = false closes without asking.
// The upgrade is offered before Stop while the controller still exists, and Stop runs after the
// timers and the message gate are shut.
bool CTavrelDlg::OnClose(bool ask) {
    if (closed_) return true;
    if (ask && platform::ShowMessageBox("真的要退出本程序吗？", "退出确认",
                                        platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                        platform::BoxResult::No) != platform::BoxResult::Yes) {
        return false;
    }
    loop_.stopTimers();
    // A worker waiting in a send is answered now, so Stop can join it.
    loop_.closeMessageGate();

    if (controller_->IsInitialised() && controller_->IsUpgradeReady()) {
        // The automatic-upgrade flag skips the question. Otherwise the default answer is No.
        const bool automatic = setup_.conf.hasFlag(CRcvConf::kFlagAutoUpgrade);
        if (automatic ||
            platform::ShowMessageBox("Tavrel有更新版本，现在要升级吗？", "升级确认",
                                     platform::BoxIcon::Question, platform::BoxButtons::YesNo,
                                     platform::BoxResult::No) == platform::BoxResult::Yes) {
            StartUpgrade();
        }
    }
    controller_->Stop();
    // The terminal outlives the window: the log view goes last, so the
    // stop and the totals are shown too.
    view_.closeLogView();
    // The window's own handle is dropped before the singleton is released.
    controller_.reset();
    RcvController::ReleaseInstance();
    closed_ = true;
    return true;
}

// Builds the text used only in the log: the program name followed by each argument in quotes with
// a trailing space, for example Update.exe "a" "b" "c" "d" .
std::string CTavrelDlg::UpgradeCommandLine() const {
    const std::string args[] = {resources::kProgramTitle,
                                velk::util::JoinPath(setup_.paths.progDir, kUpgradeFile),
                                setup_.paths.exePath, setup_.paths.logFile};
    std::string line = kUpgradeProgram;
    line += ' ';
    for (const std::string& a : args) line += "\"" + a + "\" ";
    return line;
}

void CTavrelDlg::StartUpgrade() {
    // The upgrade program is looked up in the program directory. If it cannot start, this is only
    // logged and the close continues.
    const std::string program = velk::util::JoinPath(setup_.paths.progDir, kUpgradeProgram);
    const std::vector<std::string> args = {resources::kProgramTitle,
                                           velk::util::JoinPath(setup_.paths.progDir, kUpgradeFile),
                                           setup_.paths.exePath, setup_.paths.logFile};
    velk::log(kModule, velk::LevelInfo, "启动升级程序：%s", UpgradeCommandLine().c_str());
    if (!startProcess_ || !startProcess_(program, args))
        velk::log(kModule, velk::LevelError, "升级程序 %s 未能启动！", program.c_str());
}
