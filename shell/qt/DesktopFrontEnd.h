#pragma once
// The desktop front-end: the main window, its loop on the GUI thread, the
// message boxes and the settings sheet, tied to the main window's logic.
// "文件列表" opens the file list window and "参数配置" the settings sheet on
// what Tavrel.cfg holds.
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

    // A non-zero *signal cancels the settings sheet and the boxes of
    // start-up, before the window exists, and closes the window after.
    void watchSignal(const std::atomic<int>* signal) { loop_.watchSignal(signal); }

    MainWindow& window() { return window_; }
    QtWindowLoop& windowLoop() { return loop_; }
    platform::QtUiHost& host() { return host_; }

    // Which faces the "宋体" the station asks for falls back to.
    static void SetUpFonts();

  private:
    void openFileList(QWidget* parent);
    void openSettings(QWidget* parent);

    platform::QtUiHost host_;
    QtWindowLoop loop_;
    MainWindow window_;
    CTavrelDlg* presenter_ = nullptr;
};
