// The desktop window against a TCP peer on 127.0.0.1 that plays the master
// station: the log-on dialog's password on the wire, the change-password
// button and dialog sending their request over the session, the change the
// master station demands (given, or cancelled: the program ends), the end
// of the authorisation, and the TCP status box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "packet/PacketTypes.h"
#include "runtime/RunParams.h"
#include "runtime/Util.h"
#include "shell/ShellTestSupport.h"
#include "shell/qt/CLoginDlg.h"
#include "shell/qt/ChangePasswordDialog.h"
#include "shell/qt/DesktopFrontEnd.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::LoopbackServer;
using testsupport::PacketBytes;

// Copies the field of width bytes that starts at offset at and cuts it at the first NUL. A
// zero-padded 20-byte field holding "S0042" reads back as "S0042"; with no NUL the whole width is
// kept. The caller must keep at + width within b.
std::string Text(const Bytes& b, size_t at, size_t width) {
    std::string s(b.begin() + long(at), b.begin() + long(at + width));
    return s.substr(0, s.find('\0'));
}

// A reply with a code (log-on result, password change result).
Bytes CodeAndText(int32_t code, const std::string& text) {
    // The payload is a 4-byte code, lowest byte first, then the text, then one zero left over from
    // the zero fill. For example, code 7 with "ok" gives 07 00 00 00 'o' 'k' 00, seven bytes.
    Bytes p(4 + text.size() + 1, 0);
    for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(uint32_t(code) >> (8 * i));
    std::copy(text.begin(), text.end(), p.begin() + 4);
    return p;
}

// Answers the change-password dialog with these entries and "保存".
qttest::ModalAnswerer::Action FillChange(std::string oldPwd, std::string newPwd) {
    // The entries are captured by value because the lambda runs later, when the dialog opens, long
    // after FillChange has returned.
    return [oldPwd, newPwd](QWidget* w) {
        auto* dlg = dynamic_cast<ChangePasswordDialog*>(w);
        // ASSERT_NE in a void lambda only leaves the lambda, so on failure no field is filled and
        // Save is not clicked.
        ASSERT_NE(nullptr, dlg) << "the change-password dialog";
        // The old password goes into field 1143 and the new one is typed twice, into 1141 and
        // 1142.
        dlg->field(1143)->setText(QString::fromStdString(oldPwd));
        dlg->field(1141)->setText(QString::fromStdString(newPwd));
        dlg->field(1142)->setText(QString::fromStdString(newPwd));
        dlg->saveButton()->click();
    };
}

// Each test runs against a loopback server, a temporary program directory, a captured log and a
// real desktop front-end. SetUp points the station's only centre server at the loopback port,
// make() builds the window, and the tests answer its modal windows through qttest::ModalAnswerer.
class DesktopSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The RunParams singleton is cleared so values from an earlier test do not carry over.
        // TearDown clears it again.
        velk::RunParams::instance().clear();
        velk::RunParams::instance().viewLogLevel = 300;
        // Pauses between connections of 30 ms instead of 3 s.
        setenv("TAVREL_TCP_TIME_DIVISOR", "100", 1);
        // The server must be listening before its port() is copied into the configuration.
        ASSERT_TRUE(server.listening());
        setup.conf = shelltest::LoopbackConfig(dir.path(), 0, 0);
        setup.conf.rcv_Mcast = 1;  // every table over the session
        setup.conf.usrId = "S0042";
        ServerInfo peer;
        peer.serverAddr = "127.0.0.1";
        // The port comes from this test's server, so the station connects only to it.
        peer.port = server.port();
        setup.conf.serverInfos.setList(ServerInfos::kCentreOne, {peer});
        // The data directory must exist before the window starts; EnsureDir returns 0 on success.
        ASSERT_EQ(0, velk::util::EnsureDir(setup.conf.szDefaultDataPath));
        setup.paths = ConfigPaths::ForProgramDir(dir.path());
        setup.paths.exePath = dir.file("tavrel");
        setup.paths.logFile = dir.file("Log/NQHQ0213.Log");
        setup.runParamsPath = dir.file("runParams.Cfg");
        setup.fileAppender = &fileAppender;
        // The front-end's host and message target are registered before any window is built.
        // TearDown unregisters them in the reverse order.
        platform::SetUiHost(&fe.host());
        platform::SetMainWindow(&fe.messageTarget());
    }
    void TearDown() override {
        // A window that a test left open is closed before the platform hooks are cleared.
        if (window && !window->closed()) window->OnClose(false);
        platform::SetMainWindow(nullptr);
        platform::SetUiHost(nullptr);
        // The window is destroyed before the controller singleton is released.
        window.reset();
        RcvController::ReleaseInstance();
        velk::RunParams::instance().clear();
        // The divisor is unset so that shortened pauses do not reach other tests.
        unsetenv("TAVREL_TCP_TIME_DIVISOR");
    }
    CTavrelDlg& make() {
        window = std::make_unique<CTavrelDlg>(setup, fe.view(), fe.loop());
        // attach ties the window to the front-end and to this fixture's signal flag, which the
        // tests set to stand for a delivered signal.
        fe.attach(*window, &signal);
        return *window;
    }
    // The station's connection: its log-on request and its subscription.
    void acceptLogon(Bytes* logon) {
        Bytes subscription;
        // Each read waits up to 5000 ms. On failure the captured log is printed to show where
        // start-up stopped.
        ASSERT_TRUE(server.accept(5000)) << log.dump();
        // The log-on request is exactly 69 bytes and the subscription that follows is 156 bytes.
        // Byte 8 of a packet holds its type.
        ASSERT_TRUE(server.readExact(69, logon, 5000));
        ASSERT_TRUE(server.readExact(156, &subscription, 5000));
        EXPECT_EQ(PacketType::kLogonRequest, int8_t((*logon)[8]));
    }
    void answerLogon(int32_t code) {
        // The tests use code 0 to accept the log-on, which enables the change-password button, and
        // code 7 to make the station ask for a new password.
        ASSERT_TRUE(server.send(PacketBytes(PacketType::kLogonResult, 0, CodeAndText(code, "ok"))));
    }
    // The next packet from the station that is a password change request.
    void readPasswordChange(Bytes* change) {
        // Up to 20 other packets are skipped before the test gives up. A failed read ends the
        // helper through ASSERT.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(server.readPacket(change, 5000)) << log.dump();
            if (int8_t((*change)[8]) == PacketType::kPasswordChange) return;
        }
        // FAIL only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test.
        FAIL() << "no password change request";
    }
    // Runs the window as start-up does until it closes; false when it was
    // still open after timeoutMs (then it is closed as by a signal).
    bool runUntilClosed(int timeoutMs) {
        return runUntilClosed(CTavrelDlg::InitResult::Running, timeoutMs);
    }
    // The watchdog fires only while fe.run is running its event loop. It sets SIGTERM, which
    // fe.run watches, so a window that never closes still ends the run and the helper returns
    // false.
    bool runUntilClosed(CTavrelDlg::InitResult init, int timeoutMs) {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            signal = SIGTERM;
        });
        watchdog.start(timeoutMs);
        fe.run(*window, init, &signal);
        return !timedOut;
    }

    LoopbackServer server;
    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    velk::SimpleLogger::ConsoleAppender fileAppender{stderr};
    DesktopFrontEnd fe;
    CTavrelDlg::Setup setup;
    std::unique_ptr<CTavrelDlg> window;
    std::atomic<int> signal{0};
};

TEST_F(DesktopSessionTest, TheLogonDialogsPasswordLogsOnAndTheButtonChangesItOverTheSession) {
    CTavrelDlg& w = make();
    // The answerer handles the modal windows in the order the then and thenClick calls queued
    // them, and it records every message box it sees.
    qttest::ModalAnswerer op;
    op.then([](QWidget* dialog) {
        auto* login = dynamic_cast<CLoginDlg*>(dialog);
        ASSERT_NE(nullptr, login) << "the log-on dialog first";
        login->passwordField()->setText("typed-pw");
        login->okButton()->click();
    });
    // OnInitDialog opens the log-on dialog, which the queued answer fills with "typed-pw".
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    Bytes logon;
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));
    // The station ID is at offset 29 and the password at offset 49, each in a 20-byte field.
    EXPECT_EQ("S0042", Text(logon, 29, 20));
    EXPECT_EQ("typed-pw", Text(logon, 49, 20));

    // Connected: the TCP box turns green at the next refresh.
    QLabel* tcpBox = fe.window().label(1139);
    // setBox paints the status label's background green when the status is 1, and the label's text
    // is that number.
    EXPECT_TRUE(qttest::WaitUntil([&] { return tcpBox->text() == "1"; }));
    EXPECT_EQ(QColor(0, 255, 0), tcpBox->palette().color(QPalette::Window));

    QPushButton* change = fe.window().button(1144);
    EXPECT_FALSE(change->isEnabled()) << "not before the master station accepts the log-on";
    answerLogon(0);
    ASSERT_TRUE(qttest::WaitUntil([&] { return change->isEnabled(); })) << log.dump();
    EXPECT_EQ(0, log.count("--change-password")) << "the window has its button";

    // The answer is queued before the click because the dialog runs modally inside the click.
    op.then(FillChange("typed-pw", "Fresh-01"));
    change->click();
    Bytes request;
    ASSERT_NO_FATAL_FAILURE(readPasswordChange(&request));
    // In the change request the old password is at offset 20 and the new one at offset 40.
    EXPECT_EQ("typed-pw", Text(request, 20, 20));
    EXPECT_EQ("Fresh-01", Text(request, 40, 20));
    EXPECT_EQ("typed-pw", w.controller()->GetPassword()) << "until the master station confirms";
    // Result code 11 makes the station log the success line and switch to the new password.
    ASSERT_TRUE(server.send(PacketBytes(PacketType::kPasswordResult, 0, CodeAndText(11, "ok"))));
    EXPECT_TRUE(qttest::WaitUntil([&] { return log.count("成功修改密码！") == 1; }));
    EXPECT_EQ("Fresh-01", w.controller()->GetPassword());

    // The next connection logs on with the new password.
    server.closeConnection();
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));
    EXPECT_EQ("Fresh-01", Text(logon, 49, 20));

    // No server any more: the box turns red.
    server.closeConnection();
    // With the listener closed every reconnection fails, so the status falls to 0 and the box
    // turns red.
    server.closeListener();
    EXPECT_TRUE(qttest::WaitUntil([&] { return tcpBox->text() == "0"; }));
    EXPECT_EQ(QColor(255, 0, 0), tcpBox->palette().color(QPalette::Window));

    // No message box appeared during the whole exchange.
    EXPECT_TRUE(op.boxes().empty());
    EXPECT_EQ(0, log.count("typed-pw"));
    EXPECT_EQ(0, log.count("Fresh-01")) << "passwords never reach the log";
}

TEST_F(DesktopSessionTest, ACancelledLogonLeavesTheWindowOpenWithoutReception) {
    CTavrelDlg& w = make();
    qttest::ModalAnswerer op;
    op.then([](QWidget* dialog) {
        ASSERT_NE(nullptr, dynamic_cast<CLoginDlg*>(dialog));
        // Escape cancels the log-on dialog, and the queued Ok then dismisses the message box that
        // follows.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    op.thenClick(QMessageBox::Ok);
    EXPECT_EQ(CTavrelDlg::InitResult::LogonRefused, w.OnInitDialog());
    ASSERT_EQ(1u, op.boxes().size());
    EXPECT_EQ("请输入密码，系统中断!", op.boxes()[0].text);
    EXPECT_EQ("Tavrel", op.boxes()[0].title);
    EXPECT_FALSE(w.controller()->IsInitialised());
    // No connection is made within 300 ms, because the station never started its session.
    EXPECT_FALSE(server.accept(300)) << "no session without a password";

    // The window stays until the operator closes it.
    op.thenClick(QMessageBox::Yes);
    bool visible = false;
    // After 300 ms the test records whether the window is shown and closes it the way an operator
    // would. That close goes through the window's logic, which asks the question answered with
    // Yes.
    QTimer::singleShot(300, [&] {
        visible = fe.window().isVisible();
        fe.window().close();
    });
    // The run starts with the LogonRefused result, as start-up would pass it, and must end on its
    // own within 10 s.
    EXPECT_TRUE(runUntilClosed(CTavrelDlg::InitResult::LogonRefused, 10000));
    EXPECT_TRUE(visible);
    ASSERT_EQ(2u, op.boxes().size());
    EXPECT_EQ("真的要退出本程序吗？", op.boxes()[1].text);
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(CTavrelDlg::kExitStartFailed, w.exitStatus());
}

TEST_F(DesktopSessionTest, AChangeTheMasterStationDemandsIsAskedForAndSent) {
    CTavrelDlg& w = make();
    // With a preset password no log-on dialog is shown; the preset value goes straight into the
    // request.
    w.SetPresetPassword("initial");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    Bytes logon;
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));
    EXPECT_EQ("initial", Text(logon, 49, 20)) << "-p: no log-on dialog";

    qttest::ModalAnswerer op;
    // Both answers are queued before code 7 is sent because the box and then the dialog open as
    // soon as the result arrives.
    op.thenClick(QMessageBox::Ok);
    op.then(FillChange("initial", "Fresh-02"));
    answerLogon(7);
    ASSERT_TRUE(qttest::WaitUntil([&] { return log.count("修改密码的请求已发往主站") == 1; }))
        << log.dump();
    Bytes request;
    ASSERT_NO_FATAL_FAILURE(readPasswordChange(&request));
    EXPECT_EQ("initial", Text(request, 20, 20));
    EXPECT_EQ("Fresh-02", Text(request, 40, 20));
    ASSERT_EQ(1u, op.boxes().size());
    EXPECT_EQ("小站尚未修改原始密码,请重新设置新的密码!", op.boxes()[0].text);
    EXPECT_EQ("提示", op.boxes()[0].title);
    // Two modal windows are expected, and the window stays open with an OK exit status.
    EXPECT_EQ(2, op.windowsSeen()) << "the box, then the change-password dialog";
    EXPECT_FALSE(w.closed());
    EXPECT_EQ(CTavrelDlg::kExitOk, w.exitStatus());
}

TEST_F(DesktopSessionTest, ADemandedChangeThatIsCancelledEndsTheProgram) {
    CTavrelDlg& w = make();
    w.SetPresetPassword("initial");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    Bytes logon;
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));

    qttest::ModalAnswerer op;
    // The three answers cover, in order, the master station's box, the cancelled dialog and the
    // box announcing the exit.
    op.thenClick(QMessageBox::Ok);
    op.then([](QWidget* dialog) {
        auto* dlg = dynamic_cast<ChangePasswordDialog*>(dialog);
        ASSERT_NE(nullptr, dlg);
        dlg->cancelButton()->click();
    });
    op.thenClick(QMessageBox::Ok);
    answerLogon(7);
    // The worker waits in its send while the window asks, and the close
    // that follows stops it: no deadlock, and no question at the close.
    EXPECT_TRUE(runUntilClosed(10000));
    ASSERT_EQ(2u, op.boxes().size());
    EXPECT_EQ("小站初次登陆时放弃修改密码，系统将要退出！", op.boxes()[1].text);
    EXPECT_TRUE(w.closed());
    // Cancelling a change the master station demanded closes the window with kExitEndedByMaster
    // and hides it.
    EXPECT_EQ(CTavrelDlg::kExitEndedByMaster, w.exitStatus());
    EXPECT_FALSE(fe.window().isVisible());
}

TEST_F(DesktopSessionTest, ASignalWhileTheDemandedChangeIsAskedForEndsTheRunUnanswered) {
    CTavrelDlg& w = make();
    w.SetPresetPassword("initial");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    Bytes logon;
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));
    // Nobody answers: the signal comes while the dialog is open, and the box
    // that follows its dismissal must not wait for an operator either.
    int modalsSeen = 0;
    // Every 10 ms the probe raises SIGTERM once, the first time the change-password dialog is the
    // active modal window. It also counts the ticks on which any modal window is open.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<ChangePasswordDialog*>(QApplication::activeModalWidget());
        if (dlg != nullptr && signal.load() == 0) signal = SIGTERM;
        if (QApplication::activeModalWidget() != nullptr) ++modalsSeen;
    });
    probe.start(10);
    // The master station's box is answered; the dialog is left open.
    qttest::ModalAnswerer op;
    op.thenClick(QMessageBox::Ok);
    // The two empty answers leave the dialog and the box after it unanswered, so only the signal
    // can end them.
    op.then([](QWidget*) {});
    op.then([](QWidget*) {});
    answerLogon(7);
    EXPECT_TRUE(runUntilClosed(10000)) << "the close by signal waited for an answer";
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(SIGTERM, signal.load());
    // The signal is logged exactly once, under the Tavrel source.
    EXPECT_EQ(1, log.count("收到信号 SIGTERM，程序退出。", "Tavrel"));
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    EXPECT_FALSE(fe.window().isVisible());
    EXPECT_GT(modalsSeen, 0);
}

TEST_F(DesktopSessionTest, ADisabledAuthorisationIdOverTheSessionEndsTheProgram) {
    CTavrelDlg& w = make();
    w.SetPresetPassword("pw");
    ASSERT_EQ(CTavrelDlg::InitResult::Running, w.OnInitDialog()) << log.dump();
    Bytes logon;
    ASSERT_NO_FATAL_FAILURE(acceptLogon(&logon));
    // Two entries, both the station's ID: one box, one close.
    Bytes ids = {2, 0};
    for (int k = 0; k < 2; ++k) {
        // Each entry is 18 zero-padded bytes that hold the station's AuthID, which must fit in
        // those 18 bytes.
        Bytes entry(18, 0);
        std::copy(setup.conf.AuthID.begin(), setup.conf.AuthID.end(), entry.begin());
        ids.insert(ids.end(), entry.begin(), entry.end());
    }
    ASSERT_TRUE(server.send(PacketBytes(PacketType::kDisabledIds, 0, ids)));
    // The answerer is made here so that it records the box shown while the window runs.
    qttest::ModalAnswerer op;
    EXPECT_TRUE(runUntilClosed(10000));
    ASSERT_EQ(1u, op.boxes().size());
    EXPECT_EQ("行情授权ID被禁用，程序退出", op.boxes()[0].text);
    EXPECT_EQ(QMessageBox::Critical, op.boxes()[0].icon);
    // Each of the two entries produces a log line from RcvController at level 500, yet only one
    // box is shown and the window closes once.
    EXPECT_EQ(2, log.count("已被禁用！系统退出！", "RcvController", 500));
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(CTavrelDlg::kExitEndedByMaster, w.exitStatus());
}

}  // namespace
