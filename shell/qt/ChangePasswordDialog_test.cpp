/*
 * Drives ChangePasswordDialog as an operator would, with QTest key clicks and button clicks. The
 * tests check the title, the button texts, the labels, the masking and the 20-character cap. They
 * check that a refused save shows the first failing check's message, moves focus and may empty
 * fields, while the dialog stays open. A matching save must accept without a box, and cancel must
 * reject without one. shelltest::RecordingUiHost collects the message boxes so their text and
 * title can be compared.
 */
#include "shell/qt/ChangePasswordDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "shell/ShellTestSupport.h"

namespace {

TEST(ChangePasswordDialogTest, ThreePasswordFieldsOfTwentyCharactersAndTwoButtons) {
    ChangePasswordDialog dlg;
    EXPECT_EQ("修改密码", dlg.windowTitle());
    EXPECT_EQ("保存", dlg.saveButton()->text());
    EXPECT_EQ("取消", dlg.cancelButton()->text());
    dlg.show();
    // Field 1143 is the one the constructor focuses, which is the old-password edit.
    EXPECT_EQ(dlg.field(1143), dlg.focusWidget());
    for (int id : {1143, 1141, 1142}) {
        SCOPED_TRACE(id);
        QLineEdit* f = dlg.findChild<QLineEdit*>(QString::number(id));
        ASSERT_EQ(dlg.field(id), f);
        EXPECT_EQ(QLineEdit::Password, f->echoMode());
        // Twenty-one digits are typed, and the length cap keeps exactly 20.
        QTest::keyClicks(f, "123456789012345678901");
        EXPECT_EQ(20, f->text().size());
    }
    // Labels beside the fields.
    QStringList labels;
    // addRow with a string creates a QLabel child for each label, so the labels can be collected
    // this way.
    for (QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
    for (const char* t : {"旧密码：", "新密码：", "确认新密码："})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(t))) << t;
}

TEST(ChangePasswordDialogTest, SaveChecksInOrderWithMessageAndFocus) {
    struct Case {
        const char* oldPwd;
        const char* newPwd;
        const char* confirm;
        const char* message;
        int focus;
        bool newFieldsEmptied;
    };
    // Each case makes one step of the check order fail first, and the expected focus is the field
    // at fault. For example, old "o", new empty and confirmation "n" stops at the new-password
    // check with focus 1141. "Secret" and "secret" differ only in case, so the comparison is
    // case-sensitive.
    const Case cases[] = {
        {"", "n", "n", "请输入旧密码！", 1143, false},
        {"o", "", "n", "请输入新密码！", 1141, false},
        {"o", "n", "", "请再一次输入新密码！", 1142, false},
        {"o", "Secret", "secret", "新密码不一致", 1141, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh recorder and dialog for each case keep the box count at exactly one and start
        // every case with empty fields.
        shelltest::RecordingUiHost ui;
        ChangePasswordDialog dlg;
        dlg.show();
        QTest::keyClicks(dlg.field(1143), c.oldPwd);
        QTest::keyClicks(dlg.field(1141), c.newPwd);
        QTest::keyClicks(dlg.field(1142), c.confirm);
        dlg.saveButton()->click();
        ASSERT_EQ(1u, ui.boxes().size());
        EXPECT_EQ(c.message, ui.boxes()[0].text);
        EXPECT_EQ("提示", ui.boxes()[0].title);
        // A refusal returns before QDialog::accept, so the dialog is still shown.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.field(c.focus), dlg.focusWidget());
        if (c.newFieldsEmptied) {
            EXPECT_EQ("", dlg.field(1141)->text());
            EXPECT_EQ("", dlg.field(1142)->text());
            EXPECT_EQ(QString::fromUtf8(c.oldPwd), dlg.field(1143)->text());
        }
    }
}

TEST(ChangePasswordDialogTest, SaveWithMatchingPasswordsAcceptsAndCancelAsksNothing) {
    shelltest::RecordingUiHost ui;
    ChangePasswordDialog dlg;
    dlg.show();
    QTest::keyClicks(dlg.field(1143), "old-one");
    QTest::keyClicks(dlg.field(1141), "New-One");
    QTest::keyClicks(dlg.field(1142), "New-One");
    dlg.saveButton()->click();
    // Accepted is set by QDialog::accept, reached only when Check let the entries through.
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ("old-one", dlg.oldPassword());
    EXPECT_EQ("New-One", dlg.newPassword());
    EXPECT_TRUE(ui.boxes().empty());

    ChangePasswordDialog other;
    other.show();
    QTest::keyClicks(other.field(1143), "x");
    // Cancel goes straight to reject and never runs Check, so no box appears even with the old
    // field filled.
    other.cancelButton()->click();
    EXPECT_EQ(QDialog::Rejected, other.result());
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
