/*
 * Drives CChangePWDDlg::Check through a table of entry triples, one for each check in order,
 * ending with an accepted case. It then checks that Limited cuts both ASCII and multi-byte text at
 * the limit.
 */
#include "shell/CChangePWDDlg.h"

#include <gtest/gtest.h>

namespace {

TEST(CChangePWDDlg, TheChecksOfOkInTheirOrder) {
    using Field = CChangePWDDlg::Field;
    struct Case {
        const char *old, *fresh, *confirmation;
        const char* message;
        Field focus;
        bool clearNew;
    } cases[] = {
        {"", "", "", "请输入旧密码！", Field::Old, false},
        {"", "n", "n", "请输入旧密码！", Field::Old, false},
        {"o", "", "", "请输入新密码！", Field::New, false},
        {"o", "", "n", "请输入新密码！", Field::New, false},
        {"o", "n", "", "请再一次输入新密码！", Field::Confirmation, false},
        {"o", "new", "NEW", "新密码不一致", Field::New, true},  // letter case counts
        {"o", "abc", "abcd", "新密码不一致", Field::New, true},
        {"o", "new", "new", nullptr, Field::None, false},
    };
    for (const Case& c : cases) {
        CChangePWDDlg::Entries e;
        e.oldPassword = c.old;
        e.newPassword = c.fresh;
        e.confirmation = c.confirmation;
        const CChangePWDDlg::Verdict v = CChangePWDDlg::Check(e);
        // An accepted verdict has a null message, so it is checked through accepted() instead of a
        // string comparison.
        if (c.message == nullptr) {
            EXPECT_TRUE(v.accepted());
        } else {
            EXPECT_STREQ(c.message, v.message);
        }
        EXPECT_EQ(c.focus, v.focus);
        EXPECT_EQ(c.clearNew, v.clearNew);
    }
    // Twenty-one characters go in and the first twenty come out, once for single-byte letters and
    // once for 3-byte UTF-8 characters.
    EXPECT_EQ("abcdefghijklmnopqrst", CChangePWDDlg::Limited("abcdefghijklmnopqrstu"));
    EXPECT_EQ("密码密码密码密码密码密码密码密码密码密码",
              CChangePWDDlg::Limited("密码密码密码密码密码密码密码密码密码密码密"));
}

}  // namespace
