#pragma once
// The desktop front-end: the main window, its loop on the GUI thread and
// the message boxes, tied to the main window's logic.
#include "platform/qt/QtUiHost.h"
#include "shell/FrontEnd.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/QtWindowLoop.h"

class DesktopFrontEnd : public FrontEnd {
  public:
    DesktopFrontEnd();
    ~DesktopFrontEnd() override;

    MainView& view() override { return window_; }
    WindowLoop& loop() override { return loop_; }
    platform::WindowMessageTarget& messageTarget() override { return loop_; }
    platform::UiHost& uiHost() override { return host_; }
    bool hasSettingsSheet() const override { return true; }
    int editConfig(CRcvConf& conf, const ConfigPaths& paths) override;
    void attach(CTavrelDlg& window, const std::atomic<int>* signal = nullptr) override;
    // Shows the window, also after a failed start (the operator reads the
    // log box, then closes it), and runs it until it is closed.
    void run(CTavrelDlg& window, CTavrelDlg::InitResult init,
             const std::atomic<int>* signal) override;

    MainWindow& window() { return window_; }
    QtWindowLoop& windowLoop() { return loop_; }
    platform::QtUiHost& host() { return host_; }

    // Which faces the "宋体" the station asks for falls back to.
    static void SetUpFonts();

  private:
    void openFileList(QWidget* parent);

    platform::QtUiHost host_;
    QtWindowLoop loop_;
    MainWindow window_;
    CTavrelDlg* presenter_ = nullptr;
};
