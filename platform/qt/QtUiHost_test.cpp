/*
 * Checks QtUiHost against real Qt widgets: how MakeBox turns a request into a QMessageBox, the
 * answer a box gives when clicked, rejected or closed, the window it opens over, how another
 * thread's box reaches the GUI thread, and how the release answers such boxes with their defaults.
 * Boxes are answered by a ModalAnswerer: the actions queued on it run on the windows that open, in
 * order, and it records the boxes it saw.
 */
#include "platform/qt/QtUiHost.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "tests/support/QtTestSupport.h"

namespace {

using platform::BoxButtons;
using platform::BoxIcon;
using platform::BoxResult;
using platform::MessageBoxRequest;

// Builds a request. The defaults (Ok button, Ok answer) are what the Information and late boxes
// below rely on.
MessageBoxRequest Request(const char* text, const char* title, BoxIcon icon,
                          BoxButtons buttons = BoxButtons::Ok,
                          BoxResult defaultResult = BoxResult::Ok) {
    MessageBoxRequest r;
    r.text = text;
    r.title = title;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultResult = defaultResult;
    return r;
}

// Each case pairs a request with the Qt box expected. Error maps to Critical and None to NoIcon.
// In every case here the escape button is the default button.
TEST(QtUiHostTest, BoxCarriesTitleTextIconButtonsAndDefault) {
    struct Case {
        MessageBoxRequest request;
        QMessageBox::Icon icon;
        std::vector<std::pair<QMessageBox::StandardButton, const char*>> buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::StandardButton escapeButton;
    };
    const Case cases[] = {
        {Request("无效版本，请更换程序", "提示", BoxIcon::Information),
         QMessageBox::Information,
         {{QMessageBox::Ok, "确定"}},
         QMessageBox::Ok,
         QMessageBox::Ok},
        {Request("真的要退出本程序吗？", "退出确认", BoxIcon::Question, BoxButtons::YesNo,
                 BoxResult::No),
         QMessageBox::Question,
         {{QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}},
         QMessageBox::No,
         QMessageBox::No},
        {Request("行情授权ID被禁用，程序退出", "提示", BoxIcon::Error),
         QMessageBox::Critical,
         {{QMessageBox::Ok, "确定"}},
         QMessageBox::Ok,
         QMessageBox::Ok},
        {Request("x", "y", BoxIcon::Warning, BoxButtons::OkCancel, BoxResult::Cancel),
         QMessageBox::Warning,
         {{QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}},
         QMessageBox::Cancel,
         QMessageBox::Cancel},
        {Request("不能打开或读取文件列表文件 a ！", "错误", BoxIcon::None),
         QMessageBox::NoIcon,
         {{QMessageBox::Ok, "确定"}},
         QMessageBox::Ok,
         QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.text);
        auto box = platform::QtUiHost::MakeBox(c.request);
        EXPECT_EQ(QString::fromStdString(c.request.title), box->windowTitle());
        EXPECT_EQ(QString::fromStdString(c.request.text), box->text());
        EXPECT_EQ(c.icon, box->icon());
        QMessageBox::StandardButtons all;
        for (const auto& [id, text] : c.buttons) {
            all |= id;
            ASSERT_NE(nullptr, box->button(id));
            EXPECT_EQ(QString::fromUtf8(text), box->button(id)->text());
        }
        EXPECT_EQ(all, box->standardButtons());
        // standardButton turns the default and escape button pointers back into ids so they can be
        // compared with the case.
        EXPECT_EQ(c.defaultButton, box->standardButton(box->defaultButton()));
        EXPECT_EQ(c.escapeButton, box->standardButton(box->escapeButton()));
    }
}

// Runs on the GUI thread, so messageBox opens the box at once and returns only after the queued
// action has answered it.
TEST(QtUiHostTest, OnTheGuiThreadTheBoxOpensAndGivesTheOperatorsAnswer) {
    platform::QtUiHost host;
    qttest::ModalAnswerer op;
    op.thenClick(QMessageBox::Yes);
    EXPECT_EQ(BoxResult::Yes,
              host.messageBox(Request("Tavrel有更新版本，现在要升级吗？", "升级确认",
                                      BoxIcon::Question, BoxButtons::YesNo, BoxResult::No)));
    // Escape (the close box) is No.
    op.then([](QWidget* w) { static_cast<QMessageBox*>(w)->reject(); });
    EXPECT_EQ(BoxResult::No, host.messageBox(Request("q", "t", BoxIcon::Question, BoxButtons::YesNo,
                                                     BoxResult::No)));
    ASSERT_EQ(2u, op.boxes().size());
    EXPECT_EQ("升级确认", op.boxes()[0].title);
    // The recorded box kept the request's default, No, even though the operator chose Yes.
    EXPECT_EQ(QMessageBox::No, op.boxes()[0].defaultButton);
}

// A close gives the cancelling answer, not the default: Cancel for OkCancel with default Ok, No
// for YesNo with default Yes, and Ok for a box whose only button is Ok.
TEST(QtUiHostTest, ClosedWithoutAButtonTheBoxGivesItsCancellingAnswer) {
    platform::QtUiHost host;
    qttest::ModalAnswerer op;
    const auto close = [](QWidget* w) { w->close(); };
    op.then(close);
    EXPECT_EQ(BoxResult::Cancel, host.messageBox(Request("x", "y", BoxIcon::Question,
                                                         BoxButtons::OkCancel, BoxResult::Ok)));
    op.then(close);
    EXPECT_EQ(BoxResult::No, host.messageBox(Request("x", "y", BoxIcon::Question, BoxButtons::YesNo,
                                                     BoxResult::Yes)));
    op.then(close);
    EXPECT_EQ(BoxResult::Ok, host.messageBox(Request("x", "y", BoxIcon::Information)));
    EXPECT_EQ(3, op.windowsSeen());
}

// The first action runs inside the sheet's exec and asks for a box from there, so the box is a
// modal window nested in the sheet. The second action answers that box. The sheet is accepted only
// after messageBox has returned.
TEST(QtUiHostTest, ABoxAskedForByAModalWindowOpensOverIt) {
    // As the settings sheet's checks do: the box belongs to the sheet, not
    // to whatever window was active before it.
    platform::QtUiHost host;
    QDialog sheet;
    sheet.setWindowTitle("Tavrel参数配置");
    QWidget* owner = nullptr;
    BoxResult answer = BoxResult::Ok;
    qttest::ModalAnswerer op;
    op.then([&](QWidget* w) {
        answer = host.messageBox(Request("请指定接收方式", "提示", BoxIcon::Warning));
        static_cast<QDialog*>(w)->accept();
    });
    op.then([&](QWidget* w) {
        // Records the box's parent so the test can check that it is the sheet.
        owner = w->parentWidget();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    // Blocks until the first action accepts the sheet, and both actions run inside this call.
    sheet.exec();
    EXPECT_EQ(&sheet, owner);
    EXPECT_EQ(BoxResult::Ok, answer);
    ASSERT_EQ(1u, op.boxes().size());
    EXPECT_EQ("请指定接收方式", op.boxes()[0].text);
}

// The asker blocks in messageBox while the main thread, which is the GUI thread, runs WaitUntil.
// The box is built and answered there.
TEST(QtUiHostTest, AnotherThreadsBoxIsShownByTheGuiThreadAndItsAnswerReturned) {
    platform::QtUiHost host;
    qttest::ModalAnswerer op;
    bool shownOnGui = false;
    op.then([&](QWidget* w) {
        // Checks both the thread that runs the action and the thread the box widget belongs to.
        shownOnGui = QThread::currentThread() == qApp->thread() && w->thread() == qApp->thread();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
    });
    std::atomic<bool> done{false};
    BoxResult result = BoxResult::Ok;
    std::thread asker([&] {
        result =
            host.messageBox(Request("q", "t", BoxIcon::Question, BoxButtons::YesNo, BoxResult::No));
        done = true;
    });
    EXPECT_TRUE(qttest::WaitUntil([&] { return done.load(); }));
    // The thread is joined only after done is set, so result is read after the asker has written
    // it.
    asker.join();
    EXPECT_TRUE(shownOnGui);
    EXPECT_EQ(BoxResult::Yes, result);
    EXPECT_EQ(1u, op.boxes().size());
}

TEST(QtUiHostTest, ReleasedOtherThreadsGetTheirDefaultAtOnceAndNothingOpensLater) {
    std::vector<std::string> logged;
    std::mutex loggedLock;
    // The sink is called from the asker threads, so the log vector is guarded by a mutex.
    platform::QtUiHost host([&](int level, const std::string& text) {
        std::lock_guard<std::mutex> g(loggedLock);
        logged.push_back(std::to_string(level) + " " + text);
    });
    std::atomic<int> answered{0};
    BoxResult first = BoxResult::Yes;
    // The GUI thread is busy (it turns no events): the box waits.
    std::thread asker([&] {
        first = host.messageBox(
            Request("表结构不符", "错误", BoxIcon::Error, BoxButtons::YesNo, BoxResult::No));
        ++answered;
    });
    // Polls for up to about one second (500 × 2 ms) until the asker's box is counted.
    for (int i = 0; i < 500 && host.waitingBoxes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(1, host.waitingBoxes());
    EXPECT_EQ(0, answered.load());

    // Answers the waiting box with its default, No. From here on, any other thread's box is logged
    // and answered at once, as the late thread shows.
    host.releaseOtherThreads();
    asker.join();
    EXPECT_EQ(BoxResult::No, first);
    std::thread late([&] {
        EXPECT_EQ(BoxResult::Ok, host.messageBox(Request("late", "提示", BoxIcon::Information)));
    });
    late.join();
    {
        std::lock_guard<std::mutex> g(loggedLock);
        // The Yes/No box's entry names the answer it was given. The Ok-only box's entry does not.
        EXPECT_EQ((std::vector<std::string>{"500 [错误] 表结构不符 (No)", "300 [提示] late"}),
                  logged);
    }

    // The hand-over queued before the release opens nothing.
    qttest::ModalAnswerer op;
    // Turns events for 50 ms so that the hand-over queued before the release gets its chance to
    // run, and it must open nothing.
    QTest::qWait(50);
    EXPECT_EQ(0, op.windowsSeen());
    // The GUI thread itself still shows its boxes.
    EXPECT_EQ(BoxResult::Ok, host.messageBox(Request("own", "提示", BoxIcon::Information)));
    EXPECT_EQ(1, op.windowsSeen());
}

}  // namespace
