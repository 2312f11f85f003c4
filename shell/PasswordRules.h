#pragma once
// The log-on dialog's check, with the message the operator sees and the
// field that takes the focus after it, and the field numbers of the log-on
// and change-password dialogs (whose checks are CChangePWDDlg's). The
// dialogs of any front-end show them; nothing here touches a window.
#include <string>

#include "shell/CChangePWDDlg.h"

// Fields of the two dialogs, by their control ids.
constexpr int kLogonStationField = 1140;
constexpr int kLogonPasswordField = 1145;
constexpr int kOldPasswordField = 1143;
constexpr int kNewPasswordField = 1141;
constexpr int kConfirmPasswordField = 1142;
// Longest password any field takes, in characters.
constexpr int kPasswordFieldChars = static_cast<int>(CChangePWDDlg::kMaxChars);

struct PasswordCheck {
    bool ok = true;
    std::string message;  // shown with the title "提示" when not ok
    int focusField = 0;   // the field that takes the focus after the message
};

// The log-on dialog's OK.
PasswordCheck CheckLogonPassword(const std::string& password);

// What the log-on dialog says when it is cancelled (titled with the program
// title).
inline constexpr const char* kLogonCancelledText = "请输入密码，系统中断!";
