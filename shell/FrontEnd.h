#pragma once
// What the main window runs on: its view, its loop, the target of the
// controller's window messages and the host of its message boxes. The
// terminal is one front-end; the desktop window is another.
#include <atomic>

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
    // The window's handlers are known from now on (before its
    // initialisation, which may already turn the loop); a non-zero *signal
    // closes the window without asking from then on.
    virtual void attach(CTavrelDlg& window, const std::atomic<int>* signal) = 0;
    // Runs the window after its initialisation until it is closed.
    virtual void run(CTavrelDlg& window, CTavrelDlg::InitResult init,
                     const std::atomic<int>* signal) = 0;
};
