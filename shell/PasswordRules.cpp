/*
 * An empty log-on password is refused and the password field takes the focus; any other yields the
 * default PasswordCheck, which is ok.
 */
#include "shell/PasswordRules.h"

namespace {

PasswordCheck Refuse(const char* message, int focus) {
    PasswordCheck c;
    c.ok = false;
    c.message = message;
    c.focusField = focus;
    return c;
}

}  // namespace

PasswordCheck CheckLogonPassword(const std::string& password) {
    if (password.empty()) return Refuse("请输入系统密码！", kLogonPasswordField);
    return PasswordCheck{};
}
