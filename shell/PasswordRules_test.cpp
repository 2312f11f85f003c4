/*
 * An empty log-on password must be refused with its message and focus field, while a one-character
 * password passes.
 */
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

}  // namespace
