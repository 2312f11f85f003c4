/*
 * Drives the main-window logic through fake views and loops and checks what it shows, logs and
 * starts. Each test builds the window from one shared Setup that points at a temporary program
 * directory and loopback multicast ports. Packets go into the process-wide receive controller's
 * queue, and time moves on a fake clock. Most observations are made after calls to OnTimer,
 * OnWindowMessage and OnClose. Because the controller is shared by the whole process, every test
 * and every case inside a loop closes its window and releases the controller before building the
 * next one.
 */
#include "shell/CTavrelDlg.h"

#include "dbf/CDbf.h"
#include "quotes/QuoteTables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "files/FileTestSupport.h"
#include "platform/Clock.h"
#include "platform/WindowMessages.h"
#include "quotes/TyQuotaHandler.h"
#include "runtime/RunParams.h"
#include "shell/ShellTestSupport.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePacket.h"

namespace {

using shelltest::RecordingUiHost;

// Ports of this test process alone (each test case runs as a process of its
// own under CTest), so that runs side by side never hear each other.
uint16_t TestPort(int k) {
    // Spreads test processes over blocks of ten ports from 20000 up, so two processes share a
    // block only when their pids are equal modulo 997; for example pid 1000 gives 1000 % 997 = 3,
    // so ports 20031 and 20032 for k = 1 and 2.
    return uint16_t(20000 + int(getpid()) % 997 * 10 + k);
}

// Records every call the window makes on its view and answers the password and document questions
// from fields that each test sets.
class FakeView : public MainView {
  public:
    void openLogView(int level) override {
        logOpen = true;
        logLevel = level;
    }
    void setLogLevel(int level) override { logLevel = level; }
    void closeLogView() override { logOpen = false; }
    void showIndicator(const Indicator& i) override { indicators.push_back(i); }
    void showStatus(const StationStatus& s) override { statuses.push_back(s); }
    void alert() override { ++alerts; }
    // A null answer plays an operator who cancels the log-on prompt, which makes the window refuse
    // to start.
    bool askPassword(const std::string& stationId, std::string* password) override {
        askedFor.push_back(stationId);
        if (!answer) return false;
        *password = *answer;
        return true;
    }
    // When change is not empty it must hold two entries, the old password then the new one.
    bool askPasswordChange(const std::string& stationId, std::string* oldPassword,
                           std::string* newPassword) override {
        changeAskedFor.push_back(stationId);
        if (change.empty()) return false;
        *oldPassword = change[0];
        *newPassword = change[1];
        return true;
    }
    bool offersPasswordChange() const override { return button; }
    bool openDocument(const std::string& path) override {
        opened.push_back(path);
        return desktop;
    }

    bool logOpen = false;
    int logLevel = -1;
    bool button = false;  // a view with a "修改密码" button of its own
    std::vector<std::string> opened;
    bool desktop = false;
    std::vector<Indicator> indicators;
    std::vector<StationStatus> statuses;
    int alerts = 0;
    std::vector<std::string> askedFor;
    // Not owned; it must outlive any OnInitDialog call that asks for a password.
    const std::string* answer = nullptr;
    std::vector<std::string> changeAskedFor;
    std::vector<std::string> change;  // old, new; empty: the operator gives up
};

// Keeps the period of each started timer by id; stopTimers forgets them all, and posted closes are
// only counted, never carried out.
class FakeLoop : public WindowLoop {
  public:
    bool startTimer(int id, uint32_t periodMs) override {
        // The window uses timer ids 1 and 2, so the default 0 lets every timer start.
        if (failTimer == id) return false;
        timers[id] = periodMs;
        return true;
    }
    void stopTimers() override { timers.clear(); }
    void postClose() override { ++closePosted; }
    void closeMessageGate() override { gateClosed = true; }

    std::map<int, uint32_t> timers;
    int failTimer = 0;
    int closePosted = 0;
    bool gateClosed = false;
};

// Takes the window's file appender so its level can be checked after a run-parameter reload; the
// events themselves are dropped.
class RecordingAppender : public velk::SimpleLogger::ILogAppender {
  public:
    void append(const velk::LogEvent&) override {}
};

std::vector<uint8_t> WirePacket(uint32_t channelId, uint32_t seqNo, int8_t type,
                                const std::vector<uint8_t>& payload = {}) {
    return testsupport::ClearPacketBytes(channelId, seqNo, type, 0, payload);
}

// A market state packet: the state and two trading periods.
std::vector<uint8_t> MarketStatePacket(uint32_t seqNo, int16_t state) {
    // The seven 16-bit fields are the market state, then two trading periods given as hhmm start
    // and end pairs, then two zeros; the status test expects 930/1130/1300/1500 to read back as
    // "09:30-11:30, 13:00-15:00".
    const int16_t values[7] = {state, 930, 1130, 1300, 1500, 0, 0};
    std::vector<uint8_t> payload(14);
    for (int i = 0; i < 7; ++i) {
        // Each field goes in low byte first, so 930 (0x03A2) becomes the bytes 0xA2, 0x03.
        payload[size_t(2 * i)] = uint8_t(values[i]);
        payload[size_t(2 * i + 1)] = uint8_t(uint16_t(values[i]) >> 8);
    }
    // Type 12 on the primary channel is the packet type these tests use for the market state.
    return WirePacket(kPrimaryChannelId, seqNo, 12, payload);
}

// Bounded real-time wait for a condition that another thread makes true.
template <typename F>
bool Eventually(F f) {
    // Polls about every 2 ms for at most about two seconds, then gives the condition one last
    // check.
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

class CTavrelDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RunParams is a process-wide singleton, so each test starts from a cleared state with the
        // view log level at 300.
        velk::RunParams::instance().clear();
        velk::RunParams::instance().viewLogLevel = 300;
        setup.conf = shelltest::LoopbackConfig(dir.path(), TestPort(1), TestPort(2));
        // The data directory must exist before OnInitDialog opens the tables there.
        ASSERT_EQ(0, velk::util::EnsureDir(setup.conf.szDefaultDataPath));
        setup.paths = ConfigPaths::ForProgramDir(dir.path());
        setup.paths.exePath = dir.file("tavrel");
        // The upgrade test expects this log file as the last argument passed to the upgrade
        // program.
        setup.paths.logFile = dir.file("Log/NQHQ0213.Log");
        setup.runParamsPath = dir.file("runParams.Cfg");
        setup.fileAppender = &fileAppender;
    }
    void TearDown() override {
        // A window left open is closed without asking, so its controller stops before the window
        // is destroyed and the shared instance is released.
        if (window && !window->closed()) window->OnClose(false);
        window.reset();
        RcvController::ReleaseInstance();
        velk::RunParams::instance().clear();
    }
    CTavrelDlg& make() {
        window = std::make_unique<CTavrelDlg>(setup, view, loop);
        return *window;
    }
    // Builds the window and expects OnInitDialog to report Running; when it does not, the captured
    // log is printed.
    CTavrelDlg& running() {
        make();
        EXPECT_EQ(CTavrelDlg::InitResult::Running, window->OnInitDialog()) << log.dump();
        return *window;
    }
    // The packet through the controller's queue; waits until it was taken.
    void deliver(const std::vector<uint8_t>& wire) {
        RcvController& c = *window->controller();
        // The count taken before the packet is queued is what lets the wait below see that this
        // very packet was taken.
        const int64_t before = c.GetPacketsReceived();
        ASSERT_EQ(0, c.EnqueuePacket(Packet::FromBytes(wire.data(), wire.size())));
        // This waits only until the packet is counted; state that the packet sets, such as
        // trading, can still lag, so some tests wait on that too.
        ASSERT_TRUE(Eventually([&] { return c.GetPacketsReceived() > before; }));
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    RecordingUiHost ui;
    RecordingAppender fileAppender;
    FakeView view;
    FakeLoop loop;
    CTavrelDlg::Setup setup;
    std::unique_ptr<CTavrelDlg> window;
};

TEST_F(CTavrelDlgTest, InitialisationLogsStartsTheControllerAndBothTimers) {
    CTavrelDlg& w = running();
    // Multicast without TCP tables needs no log-on, so the view is never asked for a password.
    EXPECT_TRUE(view.askedFor.empty()) << "multicast without TCP tables asks no password";
    EXPECT_TRUE(view.logOpen);
    EXPECT_EQ(300, view.logLevel);
    EXPECT_EQ(1, log.count("欢迎使用Tavrel，版本日期为 20170213。", "Tavrel", 300));
    EXPECT_EQ(1, log.count("================以下为配置内容================", "Tavrel", 300));
    EXPECT_EQ(1, log.count("通信模块启动成功!", "RcvController"));
    // Timer 1 runs every 250 ms for the display and timer 2 every 15000 ms for the run parameters.
    EXPECT_EQ((std::map<int, uint32_t>{{1, 250}, {2, 15000}}), loop.timers);
    EXPECT_TRUE(w.controller()->IsInitialised());
    EXPECT_FALSE(w.changePasswordEnabled());

    // OnClose(false) closes without the question, stops the controller, clears the timers, closes
    // the log view and releases the shared controller.
    EXPECT_TRUE(w.OnClose(false));
    EXPECT_TRUE(w.closed());
    EXPECT_TRUE(loop.gateClosed);
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_FALSE(view.logOpen);
    EXPECT_FALSE(w.controller());
    EXPECT_FALSE(RcvController::GetInstance());
    EXPECT_EQ(1, log.count("共收到 0 个包", "RcvController", 300));
    EXPECT_EQ(CTavrelDlg::kExitOk, w.exitStatus());
}

TEST_F(CTavrelDlgTest, StartUpStepsThatFailEndWithoutTimers) {
    struct Case {
        const char* name;
        void (*prepare)(CTavrelDlg::Setup&, FakeLoop&);
        CTavrelDlg::InitResult result;
        const char* logged;
    };
    const Case cases[] = {
        {"tables cannot be opened",
         [](CTavrelDlg::Setup& s, FakeLoop&) { s.conf.NQHQ_File = "/nonexistent/dir/NQHQ.DBF"; },
         CTavrelDlg::InitResult::InitFailed, "初始化失败！"},
        {"a receiver cannot join",
         [](CTavrelDlg::Setup& s, FakeLoop&) { s.conf.mcNetCard2 = Ipv4FromOctets(192, 0, 2, 77); },
         CTavrelDlg::InitResult::StartFailed, "启动失败！"},
        {"the display timer cannot be made",
         [](CTavrelDlg::Setup&, FakeLoop& l) { l.failTimer = 1; },
         CTavrelDlg::InitResult::TimerFailed, "不能创建定时器！"},
    };
    // Each case gets its own copy of the Setup and its own loop, changes exactly one thing, and
    // still closes fully, so the stop is logged once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTavrelDlg::Setup s = setup;
        FakeLoop l;
        c.prepare(s, l);
        log.clear();
        CTavrelDlg w(s, view, l);
        EXPECT_EQ(c.result, w.OnInitDialog());
        EXPECT_EQ(1, log.count(c.logged, "Tavrel", 500)) << log.dump();
        // A timer failure happens after the controller started, so timer 1 may be recorded, yet
        // timer 2 is never started in any case.
        if (c.result != CTavrelDlg::InitResult::TimerFailed) {
            EXPECT_TRUE(l.timers.empty());
        }
        EXPECT_FALSE(l.timers.count(2)) << "timer 2 follows only a timer 1";
        EXPECT_EQ(CTavrelDlg::kExitStartFailed, w.exitStatus());
        EXPECT_TRUE(w.OnClose(false));
        EXPECT_EQ(1, log.count("系统退出！", "RcvController")) << "the stop runs in full";
        RcvController::ReleaseInstance();
    }
}

// A table whose record 0 is an ordinary security is not written into: the
// start-up fails, and the window shows why in an error box.
TEST_F(CTavrelDlgTest, ATableWithAWrongSpecialRecordIsShownInAnErrorBox) {
    {
        // Writes one record into the NQXX table before start-up, and that record carries an
        // ordinary security code where the table's special record is expected.
        CDbf table(QuoteSchema(kNqxx));
        ASSERT_EQ(0, table.OpenDB(setup.conf.NQXX_File));
        const std::string security(QuoteTable(kNqxx).recordLength, ' ');
        std::string record = security;
        record.replace(1, 6, "430001");
        ASSERT_EQ(0, table.AppendRecord(record.data(), 1));
        table.Close();
    }
    CTavrelDlg& w = make();
    EXPECT_EQ(CTavrelDlg::InitResult::InitFailed, w.OnInitDialog());
    // The failure reaches the operator as exactly one error box with the file named in it, and
    // also appears in the handler's log.
    ASSERT_EQ(1u, ui.boxes().size()) << log.dump();
    EXPECT_EQ(" DBF 库 " + setup.conf.NQXX_File + " 特殊记录格式出错，特殊记录格式与规范不符！",
              ui.boxes()[0].text);
    EXPECT_EQ("错误", ui.boxes()[0].title);
    EXPECT_EQ(platform::BoxIcon::Error, ui.boxes()[0].icon);
    EXPECT_EQ(1, log.count("Init_NQXX, 初始化NQXX.DBF失败", "TyQuotaHandler", 500));
}

TEST_F(CTavrelDlgTest, TcpModeLogsOnAndStartsTheSession) {
    // With rcv_Mcast set to 1 the station logs on by TCP; the server address is a closed loopback
    // port, so no session is made, yet the window still reports Running.
    setup.conf.rcv_Mcast = 1;
    setup.conf.usrId = "S0001";
    ServerInfo nowhere;
    nowhere.serverAddr = "127.0.0.1";
    nowhere.port = testsupport::ClosedLoopbackPort();
    setup.conf.serverInfos.setList(ServerInfos::kCentreOne, {nowhere});
    const std::string typed = "typed";
    view.answer = &typed;
    CTavrelDlg& w = make();
    EXPECT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    // The station id from the configuration is what the password prompt is asked with.
    EXPECT_EQ(std::vector<std::string>{"S0001"}, view.askedFor);
    EXPECT_EQ(1, log.count("启动TCP通信模块成功", "RcvController", 200));
    // The typed password must appear nowhere in the captured log.
    EXPECT_EQ(0, log.count("typed")) << "the password is never logged";
    EXPECT_EQ(0, w.controller()->GetMcastStatus());
    EXPECT_EQ(0, w.controller()->GetTcpStatus());
}

TEST_F(CTavrelDlgTest, TheChangePasswordStepAfterTheLogOnOrWhenTheMasterDemandsIt) {
    // The three phases share one view and loop; each phase builds a new window only after the
    // previous one was closed and the controller released.
    setup.conf.rcvFGKCJXX = 1;  // TCP in use beside multicast
    setup.conf.usrId = "S0042";
    ServerInfo nowhere;
    nowhere.serverAddr = "127.0.0.1";
    nowhere.port = testsupport::ClosedLoopbackPort();
    setup.conf.serverInfos.setList(ServerInfos::kCentreOne, {nowhere});

    // Log-on accepted, without --change-password: only logged.
    CTavrelDlg& plain = make();
    plain.SetPresetPassword("old");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, plain.OnInitDialog()) << log.dump();
    // Log-on accepted enables the change step, but without RequestPasswordChange it is only logged
    // and the operator is not asked.
    EXPECT_EQ(0, plain.OnWindowMessage(platform::kMsgLogonAccepted, ""));
    EXPECT_TRUE(plain.changePasswordEnabled());
    EXPECT_TRUE(view.changeAskedFor.empty());
    EXPECT_EQ(1, log.count("可以修改密码", "Tavrel", 300));
    plain.OnClose(false);
    RcvController::ReleaseInstance();

    // With it: asked once, at the first acceptance, and sent.
    view.change = {"old", "new"};
    CTavrelDlg& asked = make();
    asked.SetPresetPassword("old");
    asked.RequestPasswordChange();
    ASSERT_EQ(CTavrelDlg::InitResult::Running, asked.OnInitDialog());
    EXPECT_EQ(0, asked.OnWindowMessage(platform::kMsgLogonAccepted, ""));
    // A second acceptance asks nothing more: the change is asked only at the first acceptance.
    EXPECT_EQ(0, asked.OnWindowMessage(platform::kMsgLogonAccepted, ""));
    EXPECT_EQ(std::vector<std::string>{"S0042"}, view.changeAskedFor);
    EXPECT_EQ(1, log.count("修改密码的请求已发往主站", "Tavrel", 300));
    // The controller keeps the old password, because the new one is only proposed to the master
    // station.
    EXPECT_EQ("old", asked.controller()->GetPassword()) << "until the master station confirms";

    // The master station demands a new password: asked, sent, running on.
    view.changeAskedFor.clear();
    const size_t boxesBefore = ui.boxes().size();
    // The master station's demand shows one box and asks for the change; since view.change still
    // holds old/new, a request is sent and no close is posted.
    EXPECT_EQ(0, asked.OnWindowMessage(platform::kMsgChangeInitialPassword, ""));
    EXPECT_EQ(1u, view.changeAskedFor.size());
    ASSERT_EQ(boxesBefore + 1, ui.boxes().size());
    EXPECT_EQ("小站尚未修改原始密码,请重新设置新的密码!", ui.boxes().back().text);
    EXPECT_EQ(0, loop.closePosted);
    EXPECT_EQ(0, log.count("new"));
    EXPECT_EQ(0, log.count("old"));
}

TEST_F(CTavrelDlgTest, LogOnStepTakesThePresetOrAskedPasswordOrRefusesToStart) {
    setup.conf.rcvFGKCJXX = 1;  // TCP in use beside multicast
    setup.conf.usrId = "S0042";

    // Nobody to ask: the station does not start.
    CTavrelDlg& refused = make();
    // No preset password and a view that cancels the prompt give LogonRefused, and the controller
    // is left uninitialised.
    EXPECT_EQ(CTavrelDlg::InitResult::LogonRefused, refused.OnInitDialog());
    EXPECT_EQ(std::vector<std::string>{"S0042"}, view.askedFor);
    EXPECT_FALSE(refused.controller()->IsInitialised());
    refused.OnClose(false);
    RcvController::ReleaseInstance();

    // The "-p" password: nothing is asked.
    view.askedFor.clear();
    CTavrelDlg& preset = make();
    preset.SetPresetPassword("from-command-line");
    EXPECT_EQ(CTavrelDlg::InitResult::Running, preset.OnInitDialog()) << log.dump();
    EXPECT_TRUE(view.askedFor.empty());
    // The preset password is handed to the controller as given, without asking the view.
    EXPECT_EQ("from-command-line", preset.controller()->GetPassword());
    preset.OnClose(false);
    RcvController::ReleaseInstance();

    // Asked for and given.
    const std::string typed = "typed";
    view.answer = &typed;
    CTavrelDlg& asked = make();
    EXPECT_EQ(CTavrelDlg::InitResult::Running, asked.OnInitDialog());
    EXPECT_EQ("typed", asked.controller()->GetPassword());
    // The password never reaches the log.
    EXPECT_EQ(0, log.count("typed"));
    EXPECT_EQ(0, log.count("from-command-line"));
}

TEST_F(CTavrelDlgTest, IndicatorShowsReceptionSilenceAndTheAlarmWhileTrading) {
    // The fake clock lets the 500 ms receive window and the 120000 ms silence alarm be stepped
    // through exactly.
    platform::ScopedFakeClock clock;
    CTavrelDlg& w = running();
    // Before any packet the indicator starts its silence from now.
    w.OnTimer(1);
    // 600 ms with no packet is past the 500 ms receive window, but the market is not trading, so
    // the indicator stays blank.
    clock.advance(600);
    w.OnTimer(1);
    EXPECT_EQ("", w.indicator().text);

    // State 40 is treated as trading, which arms the silence alarm.
    deliver(MarketStatePacket(1, 40));
    ASSERT_TRUE(Eventually([&] { return w.controller()->IsTradingState(); }));
    // 100 ms after the packet is still inside the 500 ms window, so the indicator shows reception.
    clock.advance(100);
    w.OnTimer(1);  // tick 2: arrows "↑"
    EXPECT_EQ("↑↑　正在接收其他信息...↑↑", w.indicator().text);
    EXPECT_EQ((Colour{0, 32 * (4 + 1), 0}), w.indicator().colour);

    // Type 22 is shown with a different text and colour from the market state packet.
    deliver(WirePacket(kPrimaryChannelId, 2, 22));
    w.OnTimer(1);  // tick 3
    EXPECT_EQ("↗↗　正在接收证券行情...↗↗", w.indicator().text);
    EXPECT_EQ((Colour{0, 32 * 4, 0}), w.indicator().colour);

    // The silence is measured from the last packet, and exactly 120000 ms of it still counts as no
    // failure.
    clock.advance(120000);
    w.OnTimer(1);
    EXPECT_EQ("", w.indicator().text) << "two minutes of silence are still no failure";
    // One more millisecond exceeds the limit, so the red failure text appears.
    clock.advance(1);
    w.OnTimer(1);  // tick 5
    EXPECT_EQ("↘↘　通信异常，收不到数据！↘↘", w.indicator().text);
    EXPECT_EQ((Colour{255, 0, 0}), w.indicator().colour);

    // Outside trading hours silence is normal.
    deliver(MarketStatePacket(3, 20));
    ASSERT_TRUE(Eventually([&] { return !w.controller()->IsTradingState(); }));
    clock.advance(121000);
    w.OnTimer(1);
    EXPECT_EQ("", w.indicator().text);
    // One indicator is shown per display tick, so their number equals tick().
    EXPECT_EQ(w.tick(), uint32_t(view.indicators.size()));
}

TEST_F(CTavrelDlgTest, StatusIsRefreshedOnceASecondFromTheControllerAndTheQuoteHandler) {
    CTavrelDlg& w = running();
    deliver(MarketStatePacket(1, 40));
    // Sequence numbers 1 and then 5 leave a gap that the status counts as three lost packets.
    deliver(WirePacket(kPrimaryChannelId, 5, 6));  // idle packet; 3 and 4 lost
    ASSERT_TRUE(Eventually([&] { return w.controller()->IsTradingState(); }));
    // The status is refreshed once a second, on every fourth 250 ms tick; ticks 0, 4 and 8 give
    // three refreshes in nine ticks.
    for (int i = 0; i < 9; ++i) w.OnTimer(1);
    ASSERT_EQ(3u, view.statuses.size());
    const StationStatus& s = view.statuses.back();
    EXPECT_EQ("20170213", s.versionDate);
    EXPECT_EQ(2, s.packets);
    // The two packets carry 14 and 0 payload bytes; 54 bytes in all means 20 bytes of framing per
    // packet, so 34 and 20.
    EXPECT_EQ(34 + 20, s.bytes);
    EXPECT_EQ(3, s.lostPackets);
    EXPECT_EQ(0, s.errorPackets);
    EXPECT_EQ(40, s.marketState);
    EXPECT_EQ(w.controller()->GetQuoteHandler()->GetMarketStateText(), s.marketStateText);
    EXPECT_EQ("09:30-11:30, 13:00-15:00", s.openTimeText);
    EXPECT_EQ(1, s.mcastStatus);
    EXPECT_FALSE(s.tcpInUse);
    EXPECT_TRUE(s.tables[kNqhq].received);
    // No NQFGKCJXX data arrived, yet its table entry still holds the file name for display.
    EXPECT_FALSE(s.tables[kNqfgkcjxx].received);
    EXPECT_STREQ("NQFGKCJXX.DBF", s.tables[kNqfgkcjxx].fileName);
}

TEST_F(CTavrelDlgTest, ReceivedFilesGoWhereTheRunSaysAndTheirCountIsInTheStatus) {
    ASSERT_EQ(0, velk::util::EnsureDir(dir.file("Log")));
    setup.paths.listFile = dir.file("Log/NQHQ0213.Lst");
    CTavrelDlg& w = running();
    // A category 1 chunk of three bytes is taken as the upgrade file and written into the program
    // directory as Tavrel_Update.exe.
    filetest::Chunk upgrade;
    upgrade.category = 1;
    upgrade.fileLength = 3;
    const Packet::Ptr p = filetest::FilePacket(upgrade, {'n', 'e', 'w'});
    deliver(std::vector<uint8_t>(p->data(), p->data() + p->receivedLen()));
    ASSERT_TRUE(Eventually([&] { return w.controller()->GetReceivedFileCount() == 1; }));
    // Five ticks include tick 0 and tick 4, so at least one status refresh follows the file count.
    for (int i = 0; i < 5; ++i) w.OnTimer(1);
    ASSERT_FALSE(view.statuses.empty());
    EXPECT_EQ(1, view.statuses.back().receivedFiles);
    EXPECT_EQ("new", testsupport::ReadFile(dir.file("Tavrel_Update.exe")));
    // The list line follows the count on the handler's thread.
    const std::string line = "  " + dir.file("Tavrel_Update.exe") + "\r\n";
    // The list file is written on the handler's thread after the count rises, so it is waited for.
    EXPECT_TRUE(Eventually([&] {
        return testsupport::ReadFile(setup.paths.listFile).find(line) != std::string::npos;
    })) << testsupport::ReadFile(setup.paths.listFile);
}

TEST_F(CTavrelDlgTest, AtTwoInTheMorningTheProgramEndsByItself) {
    platform::ScopedFakeClock clock;
    // The wall clock starts 100 ms before 02:00.
    clock.setWall(2017, 2, 14, 1, 59, 59, 900);
    CTavrelDlg& w = running();
    w.OnTimer(1);  // tick 0, 01:59:59
    EXPECT_EQ(0, loop.closePosted);
    // 250 ms later it is past 02:00, but the exit check runs only on the once-a-second tick, so
    // ticks 1 to 3 do nothing.
    clock.advance(250);
    for (int i = 0; i < 3; ++i) w.OnTimer(1);  // 02:00, but not a whole second yet
    EXPECT_EQ(0, loop.closePosted);
    w.OnTimer(1);  // tick 4
    // Tick 4 sees 02:00 and posts a close with the OK exit status instead of closing directly.
    EXPECT_EQ(1, loop.closePosted);
    EXPECT_EQ(1, log.count("程序自动退出！", "Tavrel", 300));
    EXPECT_EQ(CTavrelDlg::kExitOk, w.exitStatus());
}

TEST_F(CTavrelDlgTest, AlertsAreShownOnePerSecondUntilCountedDown) {
    CTavrelDlg& w = running();
    // Three pending alerts are shown one per once-a-second tick; 16 ticks give four such ticks, so
    // the count runs down to zero after three.
    w.controller()->SetAlertCount(3);
    for (int i = 0; i < 16; ++i) w.OnTimer(1);
    EXPECT_EQ(3, view.alerts);
    EXPECT_EQ(0, w.controller()->GetAlertCount());
}

TEST_F(CTavrelDlgTest, RunParametersAreReadAgainAndBothLevelsFollow) {
    CTavrelDlg& w = running();
    // Timer 2 rereads this file and applies both levels: the view's level and the file appender's.
    testsupport::WriteFile(setup.runParamsPath, "viewLogLevel=200\nfileLogLevel=500\n");
    w.OnTimer(2);
    EXPECT_EQ(200, view.logLevel);
    EXPECT_EQ(500, fileAppender.level());
    EXPECT_EQ(0u, view.statuses.size()) << "timer 2 refreshes nothing else";
}

TEST_F(CTavrelDlgTest, ControllerMessagesAreHandledAndFatalOnesCloseWithoutAsking) {
    struct Case {
        int message;
        std::vector<std::string> boxes;
        platform::BoxIcon lastIcon;
        int exitStatus;
    };
    // Each fatal message shows its boxes under the same title and ends with exit status 3,
    // kExitEndedByMaster.
    const Case cases[] = {
        {platform::kMsgInvalidVersion, {"无效版本，请更换程序"}, platform::BoxIcon::Information, 3},
        {platform::kMsgChangeInitialPassword,
         {"小站尚未修改原始密码,请重新设置新的密码!", "小站初次登陆时放弃修改密码，系统将要退出！"},
         platform::BoxIcon::Information,
         3},
        {platform::kMsgAuthorisationEnded,
         {"行情授权ID被禁用，程序退出"},
         platform::BoxIcon::Error,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RecordingUiHost boxes;
        FakeLoop l;
        // OnInitDialog is not called; the messages are handled without a started controller.
        CTavrelDlg w(setup, view, l);
        EXPECT_EQ(0, w.OnWindowMessage(c.message, ""));
        const auto shown = boxes.boxes();
        ASSERT_EQ(c.boxes.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(c.boxes[i], shown[i].text);
            EXPECT_EQ("提示", shown[i].title);
        }
        EXPECT_EQ(c.lastIcon, shown.back().icon);
        // The window is not closed inside the message handler; a close is posted so the sender
        // gets its answer first.
        EXPECT_EQ(1, l.closePosted) << "closed by a posted close, after the sender is answered";
        EXPECT_FALSE(w.closed());
        EXPECT_EQ(c.exitStatus, w.exitStatus());
        w.OnClose(false);
        RcvController::ReleaseInstance();
    }

    CTavrelDlg& w = make();
    EXPECT_EQ(0, w.OnWindowMessage(platform::kMsgOpenDocument, "/data/公告.txt"));
    EXPECT_EQ(1, log.count("没有桌面环境，文档未打开：/data/公告.txt", "Tavrel", 300));
    EXPECT_EQ(0, w.OnWindowMessage(platform::kMsgLogonAccepted, ""));
    EXPECT_TRUE(w.changePasswordEnabled());
    EXPECT_EQ(0, loop.closePosted);
    // 1125 is just below the controller's message range and returns -1.
    EXPECT_EQ(-1, w.OnWindowMessage(1125, ""));
}

TEST_F(CTavrelDlgTest, ClosingAsksAndTheHeadlessDefaultKeepsTheStationRunning) {
    CTavrelDlg& w = running();
    // OnClose(true) asks first; the recording host gives the box's default answer No, so the
    // window and the controller keep running.
    EXPECT_FALSE(w.OnClose(true));
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("真的要退出本程序吗？", ui.boxes()[0].text);
    EXPECT_EQ("退出确认", ui.boxes()[0].title);
    EXPECT_EQ(platform::BoxResult::No, ui.boxes()[0].defaultResult);
    EXPECT_FALSE(w.closed());
    EXPECT_TRUE(w.controller()->IsInitialised());
    EXPECT_FALSE(w.controller()->IsExiting());
}

TEST_F(CTavrelDlgTest, UpgradeAtCloseIsAutomaticOnlyWithItsFlagAndStartsBeforeTheStop) {
    struct Case {
        uint32_t flags;
        bool started;
        int questions;
    };
    // With the auto-upgrade flag the upgrade starts without a question; without it, one question
    // is asked and its No default starts nothing.
    const Case cases[] = {{CRcvConf::kFlagAutoUpgrade, true, 0}, {0, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        RecordingUiHost boxes;
        // kFlagBindInterfaces is kept in both cases so that only the upgrade flag changes between
        // them.
        setup.conf.dwFlag = CRcvConf::kFlagBindInterfaces | c.flags;
        CTavrelDlg& w = running();
        std::string program;
        std::vector<std::string> args;
        bool stoppedFirst = true;
        w.SetProcessStarter([&](const std::string& p, const std::vector<std::string>& a) {
            program = p;
            args = a;
            // Records whether the controller had already begun exiting when the starter was
            // called; the expectation below needs the upgrade to start before the stop.
            stoppedFirst = w.controller()->IsExiting();
            return true;
        });
        w.controller()->SetNewVersionAvailable();
        w.controller()->SetUpgradeReceived();
        EXPECT_TRUE(w.OnClose(false));
        EXPECT_EQ(c.questions, boxes.count("Tavrel有更新版本，现在要升级吗？"));
        EXPECT_EQ(c.started, !program.empty());
        if (c.started) {
            EXPECT_FALSE(stoppedFirst);
            EXPECT_EQ(dir.file("Update.exe"), program);
            // The arguments are the program's name, the received update file, the running
            // executable and the log file, and the logged command line quotes each one.
            EXPECT_EQ((std::vector<std::string>{"Tavrel", dir.file("Tavrel_Update.exe"),
                                                dir.file("tavrel"), dir.file("Log/NQHQ0213.Log")}),
                      args);
            EXPECT_EQ(1, log.count("启动升级程序：Update.exe \"Tavrel\" \"" +
                                   dir.file("Tavrel_Update.exe") + "\" \"" + dir.file("tavrel") +
                                   "\" \"" + dir.file("Log/NQHQ0213.Log") + "\" "))
                << log.dump();
        }
        EXPECT_EQ(1, log.count("系统退出！"));
        log.clear();
        // running() replaces window anyway, but the window is destroyed and the controller
        // released here so that each case starts fresh.
        window.reset();
        RcvController::ReleaseInstance();
    }
}

TEST_F(CTavrelDlgTest, TheChangePasswordButtonWorksOnceLoggedOnAndSendsOverTheSession) {
    setup.conf.rcvFGKCJXX = 1;  // TCP in use beside multicast
    setup.conf.usrId = "S0042";
    ServerInfo nowhere;
    nowhere.serverAddr = "127.0.0.1";
    nowhere.port = testsupport::ClosedLoopbackPort();
    setup.conf.serverInfos.setList(ServerInfos::kCentreOne, {nowhere});
    // A view with its own button makes the window wait for a click instead of logging the
    // command-line hint after the log-on.
    view.button = true;
    view.change = {"old", "new"};
    CTavrelDlg& w = make();
    w.SetPresetPassword("old");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();

    // Before the log-on is accepted the button is disabled and nothing is asked.
    EXPECT_FALSE(w.OnChangePassword()) << "the button is disabled until the log-on is accepted";
    EXPECT_TRUE(view.changeAskedFor.empty());

    EXPECT_EQ(0, w.OnWindowMessage(platform::kMsgLogonAccepted, ""));
    EXPECT_TRUE(w.changePasswordEnabled());
    EXPECT_EQ(0, log.count("--change-password")) << "the window has its button";
    EXPECT_TRUE(view.changeAskedFor.empty()) << "nothing is asked before the operator clicks";

    EXPECT_TRUE(w.OnChangePassword());
    EXPECT_EQ(std::vector<std::string>{"S0042"}, view.changeAskedFor);
    EXPECT_EQ(1, log.count("修改密码的请求已发往主站", "Tavrel", 300));
    EXPECT_EQ("old", w.controller()->GetPassword()) << "until the master station confirms";

    // Cancelled: nothing sent, and the station runs on.
    view.change.clear();
    // A cancelled prompt sends nothing, logs no second request and leaves the station running with
    // the OK exit status.
    EXPECT_FALSE(w.OnChangePassword());
    EXPECT_EQ(1, log.count("修改密码的请求已发往主站"));
    EXPECT_EQ(0, loop.closePosted);
    EXPECT_EQ(CTavrelDlg::kExitOk, w.exitStatus());
    EXPECT_EQ(0, log.count("new"));
}

TEST_F(CTavrelDlgTest, DocumentsAndTheLogOpenOnTheDesktopOrAreNamedInTheLog) {
    CTavrelDlg& w = make();
    // With a desktop both the document and the log file open through the view, in the order
    // requested.
    view.desktop = true;
    EXPECT_EQ(0, w.OnWindowMessage(platform::kMsgOpenDocument, "/data/公告.txt"));
    w.OnViewLog();
    EXPECT_EQ((std::vector<std::string>{"/data/公告.txt", setup.paths.logFile}), view.opened);
    EXPECT_EQ(0, log.count("没有桌面环境"));

    view.desktop = false;
    w.OnViewLog();
    EXPECT_EQ(1, log.count("没有桌面环境，日志文件未打开：" + setup.paths.logFile, "Tavrel"));
}

TEST_F(CTavrelDlgTest, TheNoticeIsShownOnlyWhenThereIsOne) {
    CTavrelDlg& w = make();
    // With no notice held, clicking shows no box.
    w.OnNoticeClicked();
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
