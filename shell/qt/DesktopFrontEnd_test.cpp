/*
 * Runs DesktopFrontEnd with a real CTavrelDlg on loopback ports inside a temporary directory.
 * Through the Qt window it checks the reception indicator, the closes that come from a timer, the
 * operator or a signal, and the alert flashing. It also checks messages sent from worker threads,
 * the close and upgrade questions, a failed start, and the log and document openers. The file list
 * and the settings sheet are covered as well. The fixture routes platform UI calls to the
 * front-end and records opened documents. make() creates and attaches the window, running() also
 * starts it, and qttest::ModalAnswerer answers each modal window in queued order.
 */
#include "shell/qt/DesktopFrontEnd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "files/FileListModel.h"
#include "files/FileTestSupport.h"
#include "files/ReceivedFileList.h"
#include "platform/Clock.h"
#include "runtime/RunParams.h"
#include "runtime/Util.h"
#include "settings_ui/CConfBasic.h"
#include "settings_ui/CRcvPropertySheet.h"
#include "shell/ShellTestSupport.h"
#include "shell/qt/CFileListDlg.h"
#include "shell/qt/ChangePasswordDialog.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePacket.h"

namespace {

// Spreads test processes over ports in blocks of ten. For example, pid 1234 gives 1234 % 997 =
// 237, so k = 1 gives 20000 + 2370 + 5 + 1 = 22376. The highest base is 20000 + 9960 + 5.
uint16_t TestPort(int k) {
    return uint16_t(20000 + int(getpid()) % 997 * 10 + 5 + k);
}

std::vector<uint8_t> WirePacket(uint32_t seqNo, int8_t type, const std::vector<uint8_t>& payload) {
    return testsupport::ClearPacketBytes(kPrimaryChannelId, seqNo, type, 0, payload);
}

// Each value is written low byte first, sizeof(T) bytes per value; for example, int16 930 (0x03A2)
// gives 0xA2 then 0x03. Going through uint64_t keeps the shifts defined for negative values, since
// only the low bytes are taken.
template <typename T>
std::vector<uint8_t> LittleEndian(std::initializer_list<T> values) {
    std::vector<uint8_t> out;
    for (T v : values)
        for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return out;
}

// A market state packet (type 12): the state and two trading periods.
std::vector<uint8_t> MarketState(uint32_t seqNo, int16_t state) {
    // Seven int16 values give a 14-byte payload.
    return WirePacket(seqNo, 12, LittleEndian<int16_t>({state, 930, 1130, 1300, 1500, 0, 0}));
}

// System information (type 11): newest and minimum version, market time.
std::vector<uint8_t> SystemInfo(uint32_t seqNo, int32_t newest, int32_t minimum) {
    // Three int32 values give a 12-byte payload.
    return WirePacket(seqNo, 11, LittleEndian<int32_t>({newest, minimum, 0}));
}

class DesktopWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RunParams is a process-wide instance, so it is cleared here and again in TearDown to
        // keep tests from seeing each other's settings.
        velk::RunParams::instance().clear();
        velk::RunParams::instance().viewLogLevel = 300;
        setup.conf = shelltest::LoopbackConfig(dir.path(), TestPort(1), TestPort(2));
        // ASSERT inside SetUp ends the test before its body runs if the data directory cannot be
        // made.
        ASSERT_EQ(0, velk::util::EnsureDir(setup.conf.szDefaultDataPath));
        setup.paths = ConfigPaths::ForProgramDir(dir.path());
        setup.paths.exePath = dir.file("tavrel");
        setup.paths.logFile = dir.file("Log/NQHQ0213.Log");
        setup.runParamsPath = dir.file("runParams.Cfg");
        setup.fileAppender = &fileAppender;
        // From here on, boxes and SendToMainWindow calls made by the code under test go to this
        // front-end's host and window loop.
        platform::SetUiHost(&fe.host());
        platform::SetMainWindow(&fe.messageTarget());
        // The opener records each path and reports success, so the tests can compare what would
        // have been opened.
        fe.window().setDocumentOpener([this](const std::string& p) {
            opened.push_back(p);
            return true;
        });
    }
    void TearDown() override {
        // A station a test left running is closed while the platform targets are still set. The
        // targets are cleared before the window is destroyed and the controller instance is
        // released.
        if (window && !window->closed()) window->OnClose(false);
        platform::SetMainWindow(nullptr);
        platform::SetUiHost(nullptr);
        window.reset();
        RcvController::ReleaseInstance();
        velk::RunParams::instance().clear();
    }
    CTavrelDlg& make() {
        window = std::make_unique<CTavrelDlg>(setup, fe.view(), fe.loop());
        // Passing the fixture's signal lets the loop watch it from attach on, including during
        // OnInitDialog's dialogs.
        fe.attach(*window, &signal);
        return *window;
    }
    CTavrelDlg& running() {
        make();
        // log.dump() adds the captured log to the failure message when start-up does not reach
        // Running.
        EXPECT_EQ(CTavrelDlg::InitResult::Running, window->OnInitDialog()) << log.dump();
        return *window;
    }
    // Runs the window as start-up does until it closes; false when it was
    // still open after timeoutMs (then it is closed as by a signal).
    bool runUntilClosed(CTavrelDlg::InitResult init, int timeoutMs) {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // On timeout the watchdog raises SIGTERM in the watched signal, so the run still ends, and
        // timedOut reports the failure.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            signal = SIGTERM;
        });
        watchdog.start(timeoutMs);
        // run blocks here, turning Qt events such as timers, singleShot callbacks and the
        // answerer, until the window closes.
        fe.run(*window, init, &signal);
        return !timedOut;
    }
    void deliver(const std::vector<uint8_t>& wire) {
        RcvController& c = *window->controller();
        // The packet counter shows when the controller's own thread has taken the packet. The loop
        // polls for up to 1000 × 2 ms, then asserts that the counter rose.
        const int64_t before = c.GetPacketsReceived();
        ASSERT_EQ(0, c.EnqueuePacket(Packet::FromBytes(wire.data(), wire.size())));
        for (int i = 0; i < 1000 && c.GetPacketsReceived() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GT(c.GetPacketsReceived(), before);
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    shelltest::RecordingUiHost unusedHost;  // replaced by the desktop's in SetUp
    // The station's file appender writes to stderr, so log output stays visible in the test run.
    velk::SimpleLogger::ConsoleAppender fileAppender{stderr};
    DesktopFrontEnd fe;
    CTavrelDlg::Setup setup;
    std::unique_ptr<CTavrelDlg> window;
    std::vector<std::string> opened;
    // Tests store SIGTERM or SIGINT here, and the loop watching it closes the window.
    std::atomic<int> signal{0};
};

TEST_F(DesktopWindowTest, IndicatorShowsReceptionSilenceAndTheAlarmWithTheFakeTick) {
    platform::ScopedFakeClock clock;
    CTavrelDlg& w = running();
    // The ticks are this test's own.
    fe.windowLoop().stopTimers();
    QLabel* indicator = fe.window().label(1023);
    w.OnTimer(1);
    clock.advance(600);
    w.OnTimer(1);
    // The fake clock moved forward but no data came, and the indicator stays empty.
    EXPECT_EQ("", indicator->text());

    deliver(MarketState(1, 40));
    // Packets are handled on the controller's thread, so the test waits for state 40 to make
    // IsTradingState true.
    ASSERT_TRUE(qttest::WaitUntil([&] { return w.controller()->IsTradingState(); }));
    w.OnTimer(1);  // tick 2
    EXPECT_EQ("↑↑　正在接收其他信息...↑↑", indicator->text());
    EXPECT_EQ(QColor(0, 160, 0), indicator->palette().color(QPalette::WindowText));

    // After a silence longer than 120000 on the fake clock while trading, the next tick shows the
    // red alarm text.
    clock.advance(120001);
    w.OnTimer(1);  // tick 3
    EXPECT_EQ("↗↗　通信异常，收不到数据！↗↗", indicator->text());
    EXPECT_EQ(QColor(255, 0, 0), indicator->palette().color(QPalette::WindowText));

    deliver(MarketState(2, 20));
    ASSERT_TRUE(qttest::WaitUntil([&] { return !w.controller()->IsTradingState(); }));
    clock.advance(121000);
    // State 20 leaves trading, so an even longer silence shows no alarm.
    w.OnTimer(1);
    EXPECT_EQ("", indicator->text()) << "silence outside trading is no failure";
}

TEST_F(DesktopWindowTest, AtTwoInTheMorningTheWindowClosesWithoutAsking) {
    platform::ScopedFakeClock clock;
    // The wall clock is set to 02:00, and the running window is expected to close itself within
    // the run.
    clock.setWall(2017, 2, 14, 2, 0, 0);
    running();
    qttest::ModalAnswerer op;
    EXPECT_TRUE(runUntilClosed(CTavrelDlg::InitResult::Running, 5000));
    EXPECT_TRUE(window->closed());
    // ModalAnswerer counts every modal window shown, so zero means no question was asked.
    EXPECT_EQ(0, op.windowsSeen()) << "no question at 02:00";
    EXPECT_EQ(1, log.count("程序自动退出！", "Tavrel", 300));
    EXPECT_EQ(1, log.count("系统退出！", "RcvController"));
    EXPECT_FALSE(fe.window().isVisible());
    EXPECT_EQ(CTavrelDlg::kExitOk, window->exitStatus());
}

TEST_F(DesktopWindowTest, AListFileFailureFlashesTheWindowThreeTimesOneSecondApart) {
    CTavrelDlg& w = running();
    fe.windowLoop().stopTimers();  // the ticks are this test's own
    fe.window().show();
    int hides = 0;
    struct Counter : QObject {
        int* hides;
        explicit Counter(int* h) : hides(h) {}
        // The filter only counts Hide events and returns false, so the window still handles them.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) ++*hides;
            return false;
        }
    } counter(&hides);
    fe.window().installEventFilter(&counter);
    // What file reception sets when a line of the list cannot be written.
    w.controller()->SetAlertCount(3);
    std::vector<int> shownAt;
    for (int t = 0; t < 14; ++t) {
        w.OnTimer(1);
        QTest::qWait(120);
        // Each flash is recorded with the tick on which alertsShown first rose. With a 120 ms wait
        // per tick, flashes at ticks 0, 4 and 8 are about one second apart.
        if (int(shownAt.size()) < fe.window().alertsShown()) shownAt.push_back(t);
    }
    EXPECT_EQ((std::vector<int>{0, 4, 8}), shownAt) << "one flash per second";
    EXPECT_EQ(3, hides);
    EXPECT_TRUE(fe.window().isVisible());
    EXPECT_EQ(0, w.controller()->GetAlertCount());
    fe.window().removeEventFilter(&counter);
}

TEST_F(DesktopWindowTest, InitialPasswordChangeCancelledEndsTheProgram) {
    running();
    qttest::ModalAnswerer op;
    // The answerer's queue, in order: OK on the first box, cancel in the change-password dialog,
    // OK on the closing box.
    op.thenClick(QMessageBox::Ok);
    op.then([](QWidget* w) {
        auto* dlg = dynamic_cast<ChangePasswordDialog*>(w);
        ASSERT_NE(nullptr, dlg);
        dlg->cancelButton()->click();
    });
    op.thenClick(QMessageBox::Ok);
    std::atomic<long> answer{99};
    // SendToMainWindow waits for the window's answer, so it runs on a thread of its own while
    // runUntilClosed turns the events that answer it.
    std::thread master(
        [&] { answer = platform::SendToMainWindow(platform::kMsgChangeInitialPassword); });
    EXPECT_TRUE(runUntilClosed(CTavrelDlg::InitResult::Running, 10000));
    master.join();
    // A cancelled change ends the program, and the sender receives 0.
    EXPECT_EQ(0, answer.load());
    ASSERT_EQ(2u, op.boxes().size());
    EXPECT_EQ("小站尚未修改原始密码,请重新设置新的密码!", op.boxes()[0].text);
    EXPECT_EQ("小站初次登陆时放弃修改密码，系统将要退出！", op.boxes()[1].text);
    EXPECT_EQ("提示", op.boxes()[1].title);
    EXPECT_EQ(3, op.windowsSeen()) << "the two boxes and the change-password dialog";
    EXPECT_TRUE(window->closed());
    EXPECT_EQ(CTavrelDlg::kExitEndedByMaster, window->exitStatus());
}

TEST_F(DesktopWindowTest, LogonAcceptedEnablesTheChangePasswordButtonAtOnce) {
    running();
    QPushButton* change = fe.window().button(1144);
    EXPECT_FALSE(change->isEnabled());
    std::atomic<bool> done{false};
    std::thread master([&] {
        platform::SendToMainWindow(platform::kMsgLogonAccepted);
        done = true;
    });
    // WaitUntil turns events, so the loop handles the message on this thread. The afterMessage
    // hook enables the button without waiting for a tick.
    EXPECT_TRUE(qttest::WaitUntil([&] { return done.load(); }));
    master.join();
    EXPECT_TRUE(change->isEnabled());
}

TEST_F(DesktopWindowTest, TheCloseBoxAsksAndOnlyYesStopsTheStation) {
    running();
    qttest::ModalAnswerer op;
    op.thenClick(QMessageBox::No);
    op.thenClick(QMessageBox::Yes);
    fe.window().show();
    // Closing the window at 50 ms asks the first question, which is answered No. At 400 ms the
    // close action asks again, and that question is answered Yes.
    QTimer::singleShot(50, [this] { fe.window().close(); });
    QTimer::singleShot(400, [this] {
        EXPECT_FALSE(window->closed()) << "No keeps it running";
        EXPECT_TRUE(fe.window().isVisible());
        fe.window().findChild<QAction*>("close")->trigger();
    });
    EXPECT_TRUE(runUntilClosed(CTavrelDlg::InitResult::Running, 10000));
    ASSERT_EQ(2u, op.boxes().size());
    for (const qttest::SeenBox& b : op.boxes()) {
        EXPECT_EQ("真的要退出本程序吗？", b.text);
        EXPECT_EQ("退出确认", b.title);
        EXPECT_EQ(QMessageBox::Question, b.icon);
        // Both questions default to No, so pressing Enter keeps the station running.
        EXPECT_EQ(QMessageBox::No, b.defaultButton);
    }
    EXPECT_TRUE(window->closed());
    EXPECT_FALSE(fe.window().isVisible());
}

TEST_F(DesktopWindowTest, AnUpgradeReceivedIsOfferedAtCloseAndItsProgramStartedBeforeTheStop) {
    CTavrelDlg& w = running();
    std::string program;
    bool stoppedFirst = true;
    // The starter records the program, and whether the controller was already exiting when it was
    // called.
    w.SetProcessStarter([&](const std::string& p, const std::vector<std::string>&) {
        program = p;
        stoppedFirst = w.controller()->IsExiting();
        return true;
    });
    w.controller()->SetNewVersionAvailable();
    w.controller()->SetUpgradeReceived();
    qttest::ModalAnswerer op;
    // The first Yes answers the exit question, and the second answers the upgrade question, which
    // is the second box.
    op.thenClick(QMessageBox::Yes);  // leave
    op.thenClick(QMessageBox::Yes);  // upgrade
    QTimer::singleShot(50, [this] { fe.window().close(); });
    EXPECT_TRUE(runUntilClosed(CTavrelDlg::InitResult::Running, 10000));
    ASSERT_EQ(2u, op.boxes().size());
    EXPECT_EQ("Tavrel有更新版本，现在要升级吗？", op.boxes()[1].text);
    EXPECT_EQ("升级确认", op.boxes()[1].title);
    EXPECT_EQ(QMessageBox::No, op.boxes()[1].defaultButton);
    EXPECT_EQ(dir.file("Update.exe"), program);
    // The controller was not yet exiting when the program started, so the upgrade starts before
    // the stop.
    EXPECT_FALSE(stoppedFirst);
}

TEST_F(DesktopWindowTest, ASignalWithAnUpgradePendingClosesWithoutWaitingForItsQuestion) {
    CTavrelDlg& w = running();
    bool started = false;
    w.SetProcessStarter([&](const std::string&, const std::vector<std::string>&) {
        started = true;
        return true;
    });
    w.controller()->SetNewVersionAvailable();
    w.controller()->SetUpgradeReceived();
    // Nobody answers the question; a guard ends a hang as a failure.
    bool hung = false;
    QTimer guard;
    guard.setSingleShot(true);
    // If the run hangs on an unanswered modal, the guard records it and dismisses that modal with
    // done(0) so the test can finish.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        hung = true;
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
    });
    guard.start(5000);
    QTimer::singleShot(100, [&] { signal = SIGTERM; });
    fe.run(w, CTavrelDlg::InitResult::Running, &signal);
    EXPECT_FALSE(hung) << "the upgrade question waited for an operator";
    EXPECT_TRUE(w.closed());
    // The upgrade question was dismissed by the signal and not answered Yes, so no program was
    // started.
    EXPECT_FALSE(started) << "dismissed is no";
}

TEST_F(DesktopWindowTest, AWorkerSendingWhileTheWindowStopsTheControllerIsReleased) {
    CTavrelDlg& w = running();
    qttest::ModalAnswerer op;
    // System information with a minimum version above this one: the quote
    // handler's thread ends the run and sends 1127, and waits for the
    // window, which is busy (this thread turns no events).
    deliver(SystemInfo(1, 20991231, 20991231));
    // This polls for up to 2500 × 2 ms until the worker's message is queued and waiting for the
    // window.
    for (int i = 0; i < 2500 && fe.windowLoop().waitingMessages() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(1, fe.windowLoop().waitingMessages()) << log.dump();

    const auto start = std::chrono::steady_clock::now();
    // OnClose runs on this thread while the worker's message is still unanswered. The stop must
    // release the worker instead of waiting for events that this thread does not turn.
    EXPECT_TRUE(w.OnClose(false));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the stop must not wait for the window";
    EXPECT_EQ(0, fe.windowLoop().waitingMessages());
    EXPECT_EQ(1, log.count("系统退出！", "RcvController"));
    // The hand-over queued for the window finds the gate closed: no box.
    QTest::qWait(50);
    EXPECT_EQ(0, op.windowsSeen());
    // After the stop the main window refuses messages, and the sender receives -1.
    EXPECT_EQ(-1, platform::SendToMainWindow(platform::kMsgInvalidVersion));
}

TEST_F(DesktopWindowTest, AFailedStartLeavesTheWindowOpenUntilTheOperatorClosesIt) {
    // A data file path that cannot exist makes OnInitDialog fail.
    setup.conf.NQHQ_File = "/nonexistent/dir/NQHQ.DBF";
    make();
    const CTavrelDlg::InitResult init = window->OnInitDialog();
    EXPECT_EQ(CTavrelDlg::InitResult::InitFailed, init);
    qttest::ModalAnswerer op;
    op.thenClick(QMessageBox::Yes);
    bool visible = false;
    std::string logText;
    // At 300 ms the test records whether the window is shown and what its log says, then closes
    // it. The one Yes answers the close question.
    QTimer::singleShot(300, [&] {
        visible = fe.window().isVisible();
        logText = fe.window().logEdit()->toPlainText().toStdString();
        fe.window().close();
    });
    EXPECT_TRUE(runUntilClosed(init, 10000));
    EXPECT_TRUE(visible);
    EXPECT_NE(std::string::npos, logText.find("初始化失败！")) << logText;
    EXPECT_EQ(1u, op.boxes().size());
    EXPECT_EQ(CTavrelDlg::kExitStartFailed, window->exitStatus());
}

TEST_F(DesktopWindowTest, TheLogOpensFromTheButtonAndTheMenu) {
    running();
    fe.window().button(1146)->click();
    // The button and the menu action both open the same log file, so the opener records two
    // identical paths.
    fe.window().findChild<QAction*>("0x20")->trigger();
    EXPECT_EQ((std::vector<std::string>{setup.paths.logFile, setup.paths.logFile}), opened);
}

TEST_F(DesktopWindowTest, ADocumentReceivedOpensOnTheDesktop) {
    running();
    std::atomic<long> answer{99};
    // The path is sent from another thread, as a file handler would send it. An answer other than
    // 99 shows the window has replied.
    std::thread files(
        [&] { answer = platform::SendToMainWindow(platform::kMsgOpenDocument, "/b/公告.txt"); });
    EXPECT_TRUE(qttest::WaitUntil([&] { return answer.load() != 99; }));
    files.join();
    EXPECT_EQ(0, answer.load());
    EXPECT_EQ(std::vector<std::string>{"/b/公告.txt"}, opened);
}

TEST_F(DesktopWindowTest, ASignalClosesWithoutAsking) {
    running();
    qttest::ModalAnswerer op;
    QTimer::singleShot(100, [&] { signal = SIGINT; });
    fe.run(*window, CTavrelDlg::InitResult::Running, &signal);
    EXPECT_TRUE(window->closed());
    EXPECT_EQ(0, op.windowsSeen());
    // The log line names the signal that ended the run.
    EXPECT_EQ(1, log.count("收到信号 SIGINT，程序退出。", "Tavrel"));
}

TEST_F(DesktopWindowTest, ASignalDuringTheLogOnDialogEndsTheRunWithoutFurtherQuestions) {
    setup.conf.rcvZSXX = 1;  // TCP in use: the password is asked for
    make();
    int dialogs = 0;
    QTimer probe;
    // Every 10 ms the probe checks for a modal window, which is the log-on dialog. The first time
    // it finds one, it counts the dialog and raises SIGTERM. Later ticks do nothing because the
    // signal is then non-zero.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != nullptr && signal.load() == 0) {
            ++dialogs;
            signal = SIGTERM;
        }
    });
    probe.start(10);
    const CTavrelDlg::InitResult init = window->OnInitDialog();
    // The signal ends the log-on dialog as a refusal, and run then only hides the window and
    // detaches.
    EXPECT_EQ(CTavrelDlg::InitResult::LogonRefused, init);
    EXPECT_EQ(1, dialogs);
    fe.run(*window, init, &signal);
    EXPECT_TRUE(window->closed());
    EXPECT_EQ(1, log.count("收到信号 SIGTERM，程序退出。", "Tavrel"));
    // A refused log-on leaves no controller.
    EXPECT_FALSE(window->controller());
}

TEST_F(DesktopWindowTest, TheFileListShowsTheDaysListAndTheFilesBeingReceived) {
    setup.paths.listFile = dir.file("Log/NQHQ0213.Lst");
    ASSERT_EQ(0, velk::util::EnsureDir(dir.file("Log")));
    const std::string received = dir.file("bulletin/公告.txt");
    ASSERT_TRUE(files::AppendListLine(setup.paths.listFile,
                                      files::ListLine(platform::Now(), 5, 1486949400, received)));
    CTavrelDlg& w = running();
    // The first chunk of a file of 1000 bytes: it is being received.
    filetest::Chunk chunk;
    // The first 100 bytes of a 1000-byte file leave it unfinished, so the list gets a second,
    // "being received" line.
    chunk.name = "big.bin";
    chunk.fileLength = 1000;
    const Packet::Ptr first = filetest::FilePacket(chunk, filetest::Bytes(100, 'x'));
    ASSERT_EQ(0, w.controller()->EnqueuePacket(first));
    FileHandler* handler = w.controller()->GetFileHandler();
    // The file packet is handled on another thread, so the test polls until the built list has two
    // lines.
    ASSERT_TRUE(qttest::WaitUntil([&] {
        return files::BuildFileList(setup.paths.listFile, handler).lines.size() == 2;
    })) << log.dump();

    EXPECT_TRUE(fe.window().button(1009)->isEnabled());
    qttest::ModalAnswerer op;
    std::vector<std::string> lines;
    op.then([&](QWidget* shown) {
        auto* list = dynamic_cast<CFileListDlg*>(shown);
        ASSERT_NE(nullptr, list) << shown->windowTitle().toStdString();
        for (int i = 0; i < list->list()->count(); ++i)
            lines.push_back(list->list()->item(i)->text().toStdString());
        // The first line starts selected. Row 1 is then chosen and double-clicked, so the opener
        // should receive the path of the file being received.
        EXPECT_EQ(received, list->selectedPath()) << "the first line is selected";
        list->list()->setCurrentRow(1);
        emit list->list()->itemDoubleClicked(list->list()->item(1));
        list->reject();
    });
    fe.window().button(1009)->click();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("    1: ", lines[0].substr(0, 7));
    EXPECT_NE(std::string::npos, lines[0].find(received));
    // The line shows the line number, the state, the full length (1000) and the received length
    // (100) in fixed-width columns.
    EXPECT_NE(std::string::npos, lines[1].find("    2: 正在接收       1000        100  "))
        << lines[1];
    ASSERT_EQ(1u, opened.size()) << "a double click opens the file being received";
    EXPECT_NE(std::string::npos, lines[1].find(opened[0]));
}

TEST_F(DesktopWindowTest, SettingsFromTheWindowEditTheFileNotTheRunningStation) {
    // The configuration is written to the file first, so the sheet reads a known record.
    ASSERT_EQ(0, setup.conf.WriteToIni(setup.paths.cfgPath));
    const std::string dataPathBefore = setup.conf.szDefaultDataPath;
    CTavrelDlg& w = running();
    EXPECT_TRUE(fe.window().button(1008)->isEnabled());
    qttest::ModalAnswerer op;
    std::string title;
    op.then([&](QWidget* shown) {
        auto* sheet = dynamic_cast<CRcvPropertySheet*>(shown);
        ASSERT_NE(nullptr, sheet) << shown->windowTitle().toStdString();
        title = sheet->windowTitle().toStdString();
        // As the operator does: the page, then the field typed over.
        QLineEdit* dataPath = sheet->basic().controls().defaultDataPath;
        dataPath->selectAll();
        dataPath->del();
        // The old data path is selected and deleted before the new text is typed, so the field
        // holds only the new path.
        QTest::keyClicks(dataPath, "/srv/edited");
        sheet->okButton()->click();
    });
    fe.window().button(1008)->click();
    EXPECT_EQ("Tavrel参数配置", title);
    ASSERT_EQ(1u, op.boxes().size());
    EXPECT_EQ("配置参数已保存,重启程序后生效！", op.boxes()[0].text);
    CRcvConf saved;
    ASSERT_EQ(0, saved.ReadFromIni(setup.paths.cfgPath, dir.path()));
    EXPECT_EQ("/srv/edited", saved.szDefaultDataPath);
    // The running controller keeps its data path; only the file changed.
    EXPECT_EQ(dataPathBefore, w.controller()->GetConfig().szDefaultDataPath)
        << "it applies from the next start";

    // Cancelled: nothing written.
    const std::string file = testsupport::ReadFile(setup.paths.cfgPath);
    // The sheet is dismissed with reject this time, so the file must stay byte for byte the same,
    // and no new box is added.
    op.then([](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); });
    fe.window().button(1008)->click();
    EXPECT_EQ(file, testsupport::ReadFile(setup.paths.cfgPath));
    EXPECT_EQ(1u, op.boxes().size());
}

}  // namespace
