#pragma once
// What the main window runs on: its view, its loop, the target of the
// controller's window messages and the host of its message boxes, and
// where there is one, the settings sheet of start-up. The terminal is one
// front-end; the desktop window is another.
#include <atomic>

#include "config/AppConfig.h"
#include "config/CRcvConf.h"
#include "platform/UiHost.h"
#include "platform/WindowMessages.h"
#include "shell/CTavrelDlg.h"
#include "shell/MainView.h"

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    virtual MainView& view() = 0;
    virtual WindowLoop& loop() = 0;
    virtual platform::WindowMessageTarget& messageTarget() = 0;
    virtual platform::UiHost& uiHost() = 0;
    // The settings sheet on conf, modal: 0 after OK (conf holds what was
    // entered), -1 after Cancel. Start-up opens it when the configuration
    // is missing or needs editing and with "/Cfg"; a front-end without one
    // (the terminal) makes start-up list what to fix instead.
    virtual bool hasSettingsSheet() const { return false; }
    virtual int editConfig(CRcvConf& /*conf*/, const ConfigPaths& /*paths*/) { return -1; }
    // The window's handlers are known from now on (before its
    // initialisation, which may already turn the loop); a non-zero *signal
    // closes the window without asking from then on.
    virtual void attach(CTavrelDlg& window, const std::atomic<int>* signal) = 0;
    // Runs the window after its initialisation until it is closed.
    virtual void run(CTavrelDlg& window, CTavrelDlg::InitResult init,
                     const std::atomic<int>* signal) = 0;
};
