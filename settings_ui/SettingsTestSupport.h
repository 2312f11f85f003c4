#pragma once
// Helpers of the settings tests: the Qt application (offscreen, whatever
// display the machine has), a message-box host that records every box and
// answers as the test scripts it, and a complete configuration.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "platform/UiHost.h"
#include "settings_ui/CRcvPropertySheet.h"
#include "tests/support/TestSupport.h"

// Fontconfig keeps caches that Qt's font database never hands back at exit;
// they are the library's, not ours, and the leak checker is told so. (Kept
// in every test object, which an unused inline function would not be.)
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace settingstest {

// The one application object of the test process, on the offscreen
// platform.
inline QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform's notes about what it cannot do are noise.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (msg.contains(QLatin1String("propagateSizeHints")) ||
                msg.contains(QLatin1String("XDG_RUNTIME_DIR")))
                return;
            std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
            if (type == QtFatalMsg) std::abort();
        });
        static int argc = 1;
        static char name[] = "settings_ui_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);  // lives as long as the process
    }();
    return *app;
}

// Installed for its lifetime. Each box takes the next scripted answer, or
// its default button when none is left.
class ScriptedUiHost : public platform::UiHost {
  public:
    ScriptedUiHost() { platform::SetUiHost(this); }
    ~ScriptedUiHost() override { platform::SetUiHost(nullptr); }
    ScriptedUiHost(const ScriptedUiHost&) = delete;
    ScriptedUiHost& operator=(const ScriptedUiHost&) = delete;

    platform::BoxResult messageBox(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request);
        if (answers.empty()) return request.defaultResult;
        const platform::BoxResult r = answers.front();
        answers.pop_front();
        return r;
    }
    // The texts of every box, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
    const platform::MessageBoxRequest& last() const { return boxes.back(); }
    void clear() { boxes.clear(); }

    std::vector<platform::MessageBoxRequest> boxes;
    std::deque<platform::BoxResult> answers;
};

// The widget that has (or will have, once its window is active) the focus
// in w's window.
inline QWidget* FocusIn(QWidget* w) {
    return w->window()->focusWidget();
}

// A mouse click on a check box's or radio button's box (the widget may be
// wider than its box and text).
inline void ClickBox(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Replaces what an edit shows as the operator would: select all, type
// (through the edit's validator). Key events carry ASCII only; other text
// goes in as if pasted.
inline void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->del();
    bool ascii = true;
    for (QChar ch : text) ascii = ascii && ch.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

// A configuration the sheet accepts as it is: TCP in use (two TCP-only
// tables), servers in both centres, the monitor on, interfaces bound.
inline CRcvConf GoodConf(const std::string& progDir) {
    return configtest::FullConf(progDir);
}

// Multicast only: no TCP table, no server.
inline CRcvConf MulticastConf(const std::string& progDir) {
    CRcvConf c = configtest::FullConf(progDir);
    c.rcvZSXX = c.rcvFGKCJXX = c.rcvFGKSBXX = 0;
    c.serverInfos.setList(ServerInfos::kCentreOne, {});
    c.serverInfos.setList(ServerInfos::kCentreTwo, {});
    return c;
}

// A sheet opened on a configuration, shown and active (offscreen), with
// the choosers and the entry dialog answered by the test, and every box
// recorded.
class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override { App(); }
    void TearDown() override { sheet.reset(); }

    CRcvPropertySheet& open(const CRcvConf& conf) {
        sheet = std::make_unique<CRcvPropertySheet>(conf, progDir());
        PathChoosers choosers;
        choosers.chooseFile = [this](std::string& path) { return answerChooser(path, false); };
        choosers.browseFolder = [this](std::string& path) { return answerChooser(path, true); };
        sheet->setPathChoosers(choosers);
        sheet->setEntryEditor([this](const QString& caption, ServerInfo& entry) {
            editorCaptions.push_back(caption.toStdString());
            editorSaw.push_back(entry);
            if (!editorAnswer) return false;
            entry = editorAnswer(entry);
            return true;
        });
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return *sheet;
    }
    // What the sheet stores after OK into a copy of base.
    CRcvConf stored(CRcvConf base) const {
        sheet->Store(base);
        return base;
    }
    std::string progDir() const { return dir.path(); }
    QWidget* focus() const { return sheet->focusWidget(); }

    int answerChooser(std::string& path, bool folder) {
        chooserCalls.push_back({path, folder});
        if (chooserAnswer.empty()) return -1;
        path = chooserAnswer;
        return 0;
    }

    testsupport::TempDir dir;
    ScriptedUiHost ui;
    std::unique_ptr<CRcvPropertySheet> sheet;
    // The choosers: each call's starting path and kind; the path chosen
    // ("" cancels).
    struct ChooserCall {
        std::string path;
        bool folder;
    };
    std::vector<ChooserCall> chooserCalls;
    std::string chooserAnswer;
    // The entry dialog: the captions and entries it was opened with; what
    // it returns (none: cancelled).
    std::vector<std::string> editorCaptions;
    std::vector<ServerInfo> editorSaw;
    std::function<ServerInfo(const ServerInfo&)> editorAnswer;
};

}  // namespace settingstest
