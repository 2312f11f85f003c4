/*
 * Checks that the Qt host shows each request's title, text, icon, buttons and default button,
 * returns the button clicked, and serves requests from a worker thread. AnswerTheBox arms a timer
 * before the blocking call; the timer retries every 20 ms until a QMessageBox is the active modal
 * widget, records what it shows, and clicks the labelled button or closes the box.
 */
#include "settings_ui/QtMessageHost.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "settings_ui/SettingsTestSupport.h"

namespace {

using platform::BoxButtons;
using platform::BoxIcon;
using platform::BoxResult;

// What the box showed, filled in by AnswerTheBox for the test to compare after the call returns.
struct Seen {
    std::string title, text, defaultButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<std::string> buttons;
};

// Once the box is up: notes what it shows and clicks the button labelled
// answer.
void AnswerTheBox(Seen* seen, const char* answer) {
    QTimer::singleShot(20, [seen, answer] {
        auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            // Retrying covers a box that is not up yet, as on the worker-thread path where the
            // request reaches the GUI thread later.
            AnswerTheBox(seen, answer);  // not up yet
            return;
        }
        seen->title = box->windowTitle().toStdString();
        seen->text = box->text().toStdString();
        seen->icon = box->icon();
        if (box->defaultButton() != nullptr)
            seen->defaultButton = box->defaultButton()->text().toStdString();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons.push_back(b->text().toStdString());
            if (b->text() == QString::fromUtf8(answer)) target = b;
        }
        // An answer matching no label, such as the empty string, closes the box as its close
        // button would.
        if (target != nullptr)
            target->click();
        else
            box->close();
    });
}

platform::MessageBoxRequest Request(BoxButtons buttons, BoxIcon icon, BoxResult preset) {
    platform::MessageBoxRequest r;
    r.text = "此操作将根据缺省数据路径来配置所有其他的路径和文件名，继续吗？";
    r.title = "提示";
    r.buttons = buttons;
    r.icon = icon;
    r.defaultResult = preset;
    return r;
}

class QtMessageHostTest : public ::testing::Test {
  protected:
    void SetUp() override { settingstest::App(); }
    QtMessageHost host;
};

TEST_F(QtMessageHostTest, ShowsTheBoxAsAskedAndReturnsTheButtonClicked) {
    Seen seen;
    AnswerTheBox(&seen, "确定");
    EXPECT_EQ(BoxResult::Ok,
              host.messageBox(Request(BoxButtons::OkCancel, BoxIcon::Question, BoxResult::Cancel)));
    EXPECT_EQ("提示", seen.title);
    EXPECT_EQ("此操作将根据缺省数据路径来配置所有其他的路径和文件名，继续吗？", seen.text);
    EXPECT_EQ(QMessageBox::Question, seen.icon);
    EXPECT_EQ((std::vector<std::string>{"确定", "取消"}), seen.buttons);
    // The preset Cancel becomes the default button even though OK is the one clicked.
    EXPECT_EQ("取消", seen.defaultButton);

    const struct {
        BoxIcon icon;
        QMessageBox::Icon shown;
    } icons[] = {{BoxIcon::Error, QMessageBox::Critical},
                 {BoxIcon::Warning, QMessageBox::Warning},
                 {BoxIcon::Information, QMessageBox::Information},
                 {BoxIcon::None, QMessageBox::NoIcon}};
    for (const auto& i : icons) {
        Seen s;
        AnswerTheBox(&s, "确定");
        // An OK-only box has just the one button, whatever its icon.
        EXPECT_EQ(BoxResult::Ok, host.messageBox(Request(BoxButtons::Ok, i.icon, BoxResult::Ok)));
        EXPECT_EQ(i.shown, s.icon);
        EXPECT_EQ((std::vector<std::string>{"确定"}), s.buttons);
    }

    Seen yesNo;
    AnswerTheBox(&yesNo, "否");
    EXPECT_EQ(BoxResult::No,
              host.messageBox(Request(BoxButtons::YesNo, BoxIcon::Question, BoxResult::No)));
    EXPECT_EQ("否", yesNo.defaultButton);

    // Closed without a button: the cancelling answer.
    Seen closed;
    AnswerTheBox(&closed, "");
    // Closing an OK/Cancel box gives Cancel even though the preset is Ok, so a close does not
    // return the preset.
    EXPECT_EQ(BoxResult::Cancel,
              host.messageBox(Request(BoxButtons::OkCancel, BoxIcon::Question, BoxResult::Ok)));
}

TEST_F(QtMessageHostTest, ABoxAskedForOnAnotherThreadIsShownOnTheGuiThread) {
    Seen seen;
    AnswerTheBox(&seen, "取消");
    std::atomic<bool> done{false};
    BoxResult result = BoxResult::Ok;
    std::thread worker([&] {
        // The worker blocks in messageBox until the GUI thread, running the loop below, has shown
        // and answered the box.
        result = host.messageBox(Request(BoxButtons::OkCancel, BoxIcon::Question, BoxResult::Ok));
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    // The main thread must run an event loop, or neither the queued call nor the answering timer
    // would ever run.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a failure must not hang
    loop.exec();
    worker.join();
    EXPECT_TRUE(done);
    // Cancel was clicked, so it overrides the preset Ok.
    EXPECT_EQ(BoxResult::Cancel, result);
    EXPECT_EQ("提示", seen.title);
}

}  // namespace
