#pragma once
// The checks of the log-on and change-password dialogs, in their order, with
// the message the operator sees and the field that takes the focus after
// it. The dialogs of any front-end show them; nothing here touches a window.
#include <string>

// Fields of the two dialogs, by their control ids.
constexpr int kLogonStationField = 1140;
constexpr int kLogonPasswordField = 1145;
constexpr int kOldPasswordField = 1143;
constexpr int kNewPasswordField = 1141;
constexpr int kConfirmPasswordField = 1142;
// Longest password any field takes, in characters.
constexpr int kPasswordFieldChars = 20;

struct PasswordCheck {
    bool ok = true;
    std::string message;          // shown with the title "提示" when not ok
    int focusField = 0;           // the field that takes the focus after the message
    bool clearNewFields = false;  // both new-password fields are emptied
};

// The log-on dialog's OK.
PasswordCheck CheckLogonPassword(const std::string& password);
// The change-password dialog's OK: old, new and confirmation.
PasswordCheck CheckPasswordChange(const std::string& oldPassword, const std::string& newPassword,
                                  const std::string& confirmation);

// What the log-on dialog says when it is cancelled (titled with the program
// title).
inline constexpr const char* kLogonCancelledText = "请输入密码，系统中断!";
