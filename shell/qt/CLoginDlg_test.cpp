/*
 * Checks CLoginDlg's layout and its two exits: the password field and its 20-character limit, the
 * hidden cancel button, an empty password refused with a box while the dialog stays open, Return
 * accepting once text is typed, and Escape rejecting after the interruption box.
 */
#include "shell/qt/CLoginDlg.h"

#include <gtest/gtest.h>

#include <QTest>

#include "shell/ShellTestSupport.h"
#include "tests/support/QtTestSupport.h"

namespace {

TEST(CLoginDlgTest, ShowsTheStationAndAsksForAPasswordOfAtMostTwentyCharacters) {
    CLoginDlg dlg("S0042");
    EXPECT_EQ("请输入系统密码", dlg.windowTitle());
    EXPECT_EQ("140", dlg.objectName());
    EXPECT_EQ("S0042", dlg.stationField()->text());
    EXPECT_TRUE(dlg.stationField()->isReadOnly());
    EXPECT_EQ(QLineEdit::Password, dlg.passwordField()->echoMode());
    EXPECT_EQ("登录", dlg.okButton()->text());
    EXPECT_TRUE(dlg.okButton()->isDefault());
    // The hidden button is found by its object name, since it has no accessor.
    auto* cancel = dlg.findChild<QPushButton*>("2");
    ASSERT_NE(nullptr, cancel);
    EXPECT_EQ("取消", cancel->text());
    dlg.show();
    // Visibility is checked after show, since before it every child is hidden anyway.
    EXPECT_FALSE(cancel->isVisible()) << "Escape and the close box cancel";
    EXPECT_EQ(dlg.passwordField(), dlg.focusWidget());
    QTest::keyClicks(dlg.passwordField(), "abcdefghij0123456789X");
    EXPECT_EQ("abcdefghij0123456789", dlg.passwordField()->text());
    EXPECT_EQ("abcdefghij0123456789", dlg.password());
}

// RecordingUiHost records each box in place of showing it, so the click returns at once.
TEST(CLoginDlgTest, AnEmptyPasswordIsRefusedAndTheDialogStays) {
    shelltest::RecordingUiHost ui;
    CLoginDlg dlg("S0042");
    dlg.show();
    dlg.okButton()->click();
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("请输入系统密码！", ui.boxes()[0].text);
    EXPECT_EQ("提示", ui.boxes()[0].title);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.passwordField(), dlg.focusWidget());

    QTest::keyClicks(dlg.passwordField(), "pw");
    // Return clicks the default button; the box count stays at one, so the accepted password
    // raised none.
    QTest::keyClick(dlg.passwordField(), Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(1u, ui.boxes().size());
}

TEST(CLoginDlgTest, EscapeSaysTheRunIsInterruptedAndCancels) {
    shelltest::RecordingUiHost ui;
    CLoginDlg dlg("S0042");
    dlg.show();
    // Escape reaches reject, which shows the box under the program title before the dialog closes.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(QDialog::Rejected, dlg.result());
    ASSERT_EQ(1u, ui.boxes().size());
    EXPECT_EQ("请输入密码，系统中断!", ui.boxes()[0].text);
    EXPECT_EQ("Tavrel", ui.boxes()[0].title);
}

}  // namespace
