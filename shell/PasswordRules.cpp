#include "shell/PasswordRules.h"

namespace {

PasswordCheck Refuse(const char* message, int focus, bool clear = false) {
    PasswordCheck c;
    c.ok = false;
    c.message = message;
    c.focusField = focus;
    c.clearNewFields = clear;
    return c;
}

}  // namespace

PasswordCheck CheckLogonPassword(const std::string& password) {
    if (password.empty()) return Refuse("请输入系统密码！", kLogonPasswordField);
    return PasswordCheck{};
}

PasswordCheck CheckPasswordChange(const std::string& oldPassword, const std::string& newPassword,
                                  const std::string& confirmation) {
    if (oldPassword.empty()) return Refuse("请输入旧密码！", kOldPasswordField);
    if (newPassword.empty()) return Refuse("请输入新密码！", kNewPasswordField);
    if (confirmation.empty()) return Refuse("请再一次输入新密码！", kConfirmPasswordField);
    // Compared exactly: letter case counts.
    if (newPassword != confirmation) return Refuse("新密码不一致", kNewPasswordField, true);
    return PasswordCheck{};
}
