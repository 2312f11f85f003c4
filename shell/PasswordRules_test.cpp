#include "shell/PasswordRules.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordRulesTest, LogonNeedsAPassword) {
    const PasswordCheck empty = CheckLogonPassword("");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ("请输入系统密码！", empty.message);
    EXPECT_EQ(kLogonPasswordField, empty.focusField);
    EXPECT_TRUE(CheckLogonPassword("x").ok);
}

TEST(PasswordRulesTest, ChangeChecksRunInOrderWithTheirFocus) {
    struct Case {
        const char* oldPwd;
        const char* newPwd;
        const char* confirm;
        const char* message;  // nullptr: accepted
        int focus;
        bool clear;
    };
    const Case cases[] = {
        {"", "", "", "请输入旧密码！", kOldPasswordField, false},
        {"", "n", "n", "请输入旧密码！", kOldPasswordField, false},
        {"o", "", "", "请输入新密码！", kNewPasswordField, false},
        {"o", "", "n", "请输入新密码！", kNewPasswordField, false},
        {"o", "n", "", "请再一次输入新密码！", kConfirmPasswordField, false},
        {"o", "Secret", "secret", "新密码不一致", kNewPasswordField, true},
        {"o", "abc", "abcd", "新密码不一致", kNewPasswordField, true},
        {"o", "Secret", "Secret", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oldPwd) + "|" + c.newPwd + "|" + c.confirm);
        const PasswordCheck r = CheckPasswordChange(c.oldPwd, c.newPwd, c.confirm);
        EXPECT_EQ(c.message == nullptr, r.ok);
        EXPECT_EQ(c.message != nullptr ? c.message : "", r.message);
        EXPECT_EQ(c.focus, r.focusField);
        EXPECT_EQ(c.clear, r.clearNewFields);
    }
}

}  // namespace
