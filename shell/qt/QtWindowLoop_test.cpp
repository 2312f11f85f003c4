/*
 * Drives QtWindowLoop with a FakeWindow that records timer ticks, messages and close requests. It
 * checks that sends from other threads wait for the GUI thread's answer, and that closing the
 * message gate answers them with -1. It checks that a close is held back while a message or modal
 * box is open. It also covers timers, and a watched signal that dismisses dialogs and closes the
 * window without asking. Boxes are answered by scheduled timers or ModalAnswerer, and ExecGuarded
 * fails a test rather than let a box hang it.
 */
#include "shell/qt/QtWindowLoop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/qt/QtUiHost.h"
#include "tests/support/QtTestSupport.h"

namespace {

// Window handlers that record what the loop asks of them.
class FakeWindow : public WindowHandlers {
  public:
    void OnTimer(int id) override { ++ticks[id]; }
    // Answering message + 1 shows the result came from this handler: a send of 1128 yields 1129.
    long OnWindowMessage(int message, const std::string& text) override {
        messages.push_back(message);
        texts.push_back(text);
        if (onMessage) onMessage();
        return message + 1;
    }
    // The onClose hook, when set, decides the outcome. Otherwise the window closes at once. Every
    // call's ask flag is recorded either way.
    bool OnClose(bool ask) override {
        closes.push_back(ask);
        if (onClose) return onClose(ask);
        closed_ = true;
        return true;
    }
    bool closed() const override { return closed_; }

    std::map<int, int> ticks;
    std::vector<int> messages;
    std::vector<std::string> texts;
    std::vector<bool> closes;
    std::function<void()> onMessage;
    std::function<bool(bool)> onClose;
    bool closed_ = false;
};

// A modal box open until the operator stand-in answers it.
void ShowBox(const char* text) {
    // exec runs a nested event loop, so the loop's close retries tick while the box stays open.
    QMessageBox box(QMessageBox::Information, "提示", QString::fromUtf8(text), QMessageBox::Ok);
    box.exec();
}

TEST(QtWindowLoopTest, AnotherThreadsSendWaitsForTheGuiThreadsAnswer) {
    FakeWindow w;
    QtWindowLoop loop;
    loop.attach(&w);
    std::atomic<long> answer{0};
    std::thread sender([&] { answer = loop.sendMessage(1128, "x"); });
    // WaitUntil keeps processing events so the queued delivery runs on this thread and answers the
    // sender.
    EXPECT_TRUE(qttest::WaitUntil([&] { return answer.load() != 0; }));
    sender.join();
    EXPECT_EQ(1129, answer.load());
    EXPECT_EQ(std::vector<int>{1128}, w.messages);
    // From the GUI thread itself: handled at once.
    EXPECT_EQ(1127, loop.sendMessage(1126, "/doc"));
    EXPECT_EQ("/doc", w.texts.back());
}

TEST(QtWindowLoopTest, TheClosedGateAnswersWaitingAndNewSendsAtOnce) {
    FakeWindow w;
    QtWindowLoop loop;
    loop.attach(&w);
    std::atomic<long> answer{0};
    std::thread sender([&] { answer = loop.sendMessage(1130, ""); });
    // This thread processes no events while polling, so the message stays queued but untaken, the
    // case the gate must release.
    for (int i = 0; i < 1000 && loop.waitingMessages() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(1, loop.waitingMessages());
    loop.closeMessageGate();
    sender.join();
    EXPECT_EQ(-1, answer.load());
    EXPECT_EQ(-1, loop.sendMessage(1128, ""));
    // The queued delivery now runs, sees the closed gate and hands nothing to the window.
    QTest::qWait(20);
    EXPECT_TRUE(w.messages.empty()) << "nothing handled after the gate closed";
}

TEST(QtWindowLoopTest, TheGateAlsoReleasesOtherThreadsBoxes) {
    platform::QtUiHost host;
    QtWindowLoop loop(&host);
    EXPECT_FALSE(host.othersReleased());
    loop.closeMessageGate();
    EXPECT_TRUE(host.othersReleased());
}

TEST(QtWindowLoopTest, ACloseWaitsUntilTheBoxOfAMessageIsAnswered) {
    FakeWindow w;
    QtWindowLoop loop;
    loop.attach(&w);
    bool closedWhileBoxOpen = false;
    w.onMessage = [&] {
        // The window asks for its own close while the box is still to come.
        loop.postClose();
        // At 100 ms the box is still open, as it is accepted only at 300 ms; the posted close,
        // retrying every 20 ms, must not have run by then.
        QTimer::singleShot(100, [&] { closedWhileBoxOpen = w.closed_; });
        ShowBox("无效版本，请更换程序");
    };
    qttest::ModalAnswerer op;
    op.then([](QWidget* box) {
        QTimer::singleShot(300, box, [box] { static_cast<QMessageBox*>(box)->accept(); });
    });
    std::thread sender([&] { loop.sendMessage(1127, ""); });
    loop.run(nullptr);
    sender.join();
    EXPECT_FALSE(closedWhileBoxOpen);
    EXPECT_EQ(std::vector<bool>{false}, w.closes);
    EXPECT_TRUE(w.closed_);
}

TEST(QtWindowLoopTest, ACloseWithoutQuestionDuringTheQuestionRunsAfterANo) {
    FakeWindow w;
    QtWindowLoop loop;
    loop.attach(&w);
    w.onClose = [&](bool ask) {
        if (!ask) {
            w.closed_ = true;
            return true;
        }
        // 02:00 comes while the operator reads the question, who then says No.
        loop.postClose();
        QMessageBox box(QMessageBox::Question, "退出确认", "真的要退出本程序吗？",
                        QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(100, &box, [&box] { box.button(QMessageBox::No)->click(); });
        box.exec();
        return false;
    };
    QTimer::singleShot(0, [&] { loop.requestClose(); });
    loop.run(nullptr);
    EXPECT_EQ((std::vector<bool>{true, false}), w.closes)
        << "the close without the question follows the No, never inside it";
    EXPECT_TRUE(w.closed_);
}

TEST(QtWindowLoopTest, TimersTickOnTheGuiThreadUntilStopped) {
    FakeWindow w;
    QtWindowLoop loop;
    loop.attach(&w);
    // A zero period is refused; the same id then starts normally.
    EXPECT_FALSE(loop.startTimer(1, 0));
    ASSERT_TRUE(loop.startTimer(1, 10));
    ASSERT_TRUE(loop.startTimer(2, 30));
    EXPECT_TRUE(loop.timerRunning(1));
    EXPECT_TRUE(qttest::WaitUntil([&] { return w.ticks[1] >= 3 && w.ticks[2] >= 1; }));
    loop.stopTimers();
    EXPECT_FALSE(loop.timerRunning(1));
    // After stopTimers no tick arrives over 50 ms, as each timer was stopped before being
    // scheduled for deletion.
    const int ticks = w.ticks[1];
    QTest::qWait(50);
    EXPECT_EQ(ticks, w.ticks[1]);
}

// Runs the dialog modally; a dialog still open after five seconds fails the
// test and is closed, so a failure never hangs.
int ExecGuarded(QDialog& d) {
    // The 1000 result is one no dialog button gives, so seeing it means the guard, not the loop,
    // ended the dialog.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&d] {
        ADD_FAILURE() << "still open: " << d.windowTitle().toStdString();
        d.done(1000);
    });
    guard.start(5000);
    return d.exec();
}

TEST(QtWindowLoopTest, BeforeTheWindowASignalCancelsEveryDialogAndBoxThatOpens) {
    // Start-up's settings sheet and boxes: nobody will answer them once the
    // station was told to stop, and there is no window to close yet.
    QtWindowLoop loop;
    std::atomic<int> signal{0};
    loop.watchSignal(&signal);
    QDialog sheet;
    sheet.setWindowTitle("Tavrel参数配置");
    // The loop polls every 50 ms. With no window attached it only rejects open dialogs, so the
    // sheet ends Rejected.
    QTimer::singleShot(50, [&] { signal = SIGTERM; });
    EXPECT_EQ(QDialog::Rejected, ExecGuarded(sheet));
    QMessageBox box(QMessageBox::Information, "提示", "配置参数已保存,重启程序后生效！",
                    QMessageBox::Ok);
    // The signal stays set, so the next box is dismissed by the following poll and watching goes
    // on.
    EXPECT_NE(1000, ExecGuarded(box)) << "it goes on watching";
    QDialog next;
    EXPECT_EQ(QDialog::Rejected, ExecGuarded(next));

    // The window, attached afterwards, is closed at once without asking.
    FakeWindow w;
    loop.attach(&w);
    // With a window attached, the first poll that sees the signal closes it once, with ask false.
    loop.run(&signal);
    EXPECT_EQ(std::vector<bool>{false}, w.closes);
}

}  // namespace

namespace {

TEST(QtWindowLoopTest, AfterASignalWhatOpensBeforeTheWindowHasClosedIsDismissedToo) {
    // The upgrade question of a close by signal: nobody is there to answer.
    QtWindowLoop loop;
    FakeWindow w;
    int answer = 1000;
    // The close opens a question box. Its signal has already been taken, so later polls reject the
    // box instead of leaving it open.
    w.onClose = [&](bool) {
        QMessageBox box(QMessageBox::Question, "升级确认",
                        QString::fromUtf8("Tavrel有更新版本，现在要升级吗？"),
                        QMessageBox::Yes | QMessageBox::No);
        answer = ExecGuarded(box);
        w.closed_ = true;
        return true;
    };
    loop.attach(&w);
    std::atomic<int> signal{0};
    QTimer::singleShot(50, [&] { signal = SIGTERM; });
    loop.run(&signal);
    EXPECT_EQ(std::vector<bool>{false}, w.closes);
    EXPECT_NE(1000, answer) << "dismissed, not left to the guard";
    // Rejecting the box never yields Yes, so no upgrade is chosen on the operator's behalf.
    EXPECT_NE(int(QMessageBox::Yes), answer);
    EXPECT_TRUE(w.closed());
}

}  // namespace
