/*
 * Builds a modal form of three masked, length-capped password edits plus save and cancel buttons.
 * The save click goes to the overridden accept(), which hands the three texts to
 * CChangePWDDlg::Check. Only an accepted verdict reaches QDialog::accept and closes the dialog. A
 * refused verdict is shown through platform::ShowMessageBox, may empty the new and confirmation
 * edits, and moves focus to the field the verdict names. field() maps the numeric field ids to the
 * edits; fieldFor() maps the checker's Field values to them.
 */
#include "shell/qt/ChangePasswordDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/UiHost.h"
#include "shell/PasswordRules.h"

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("141");
    setWindowTitle(QString::fromUtf8("修改密码"));
    // The form has no parent here; it is reparented to the dialog when added to the vertical
    // layout further down.
    auto* form = new QFormLayout;
    old_ = addField(kOldPasswordField);
    new_ = addField(kNewPasswordField);
    confirm_ = addField(kConfirmPasswordField);
    form->addRow(QString::fromUtf8("旧密码："), old_);
    form->addRow(QString::fromUtf8("新密码："), new_);
    form->addRow(QString::fromUtf8("确认新密码："), confirm_);

    save_ = new QPushButton(QString::fromUtf8("保存"), this);
    save_->setObjectName("1");
    // As the default button, Enter pressed in any edit also triggers save and so runs the checks
    // in accept().
    save_->setDefault(true);
    cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
    cancel_->setObjectName("2");
    // This connects to the overridden accept, so a save click checks the entries instead of
    // closing the dialog at once.
    connect(save_, &QPushButton::clicked, this, &ChangePasswordDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &ChangePasswordDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    setTabOrder(old_, new_);
    setTabOrder(new_, confirm_);
    setTabOrder(confirm_, save_);
    setTabOrder(save_, cancel_);
    setMinimumWidth(320);
    // The old-password edit starts with focus; the test expects it to be the focus widget once the
    // dialog is shown.
    old_->setFocus();
}

QLineEdit* ChangePasswordDialog::addField(int id) {
    auto* e = new QLineEdit(this);
    // The numeric id becomes the object name, so findChild with QString::number(id) finds the
    // edit.
    e->setObjectName(QString::number(id));
    e->setEchoMode(QLineEdit::Password);
    // Typed characters beyond the cap are dropped: the test types 21 characters and finds 20.
    e->setMaxLength(kPasswordFieldChars);
    return e;
}

QLineEdit* ChangePasswordDialog::field(int id) const {
    switch (id) {
        case kOldPasswordField:
            return old_;
        case kNewPasswordField:
            return new_;
        case kConfirmPasswordField:
            return confirm_;
        // Ids other than the three field ids give nullptr, so callers must check the result.
        default:
            return nullptr;
    }
}

void ChangePasswordDialog::accept() {
    CChangePWDDlg::Entries entries;
    entries.oldPassword = oldPassword();
    entries.newPassword = newPassword();
    // The confirmation has no public getter, so it is read from the edit directly.
    entries.confirmation = confirm_->text().toStdString();
    const CChangePWDDlg::Verdict verdict = CChangePWDDlg::Check(entries);
    if (!verdict.accepted()) {
        platform::ShowMessageBox(verdict.message, "提示", platform::BoxIcon::Information);
        // Only the new and confirmation edits are emptied; the old password stays, as the mismatch
        // case in the test checks.
        if (verdict.clearNew) {
            new_->clear();
            confirm_->clear();
        }
        // A Field value outside the three cases gives nullptr, and the focus then stays where it
        // was.
        if (QLineEdit* f = fieldFor(verdict.focus)) f->setFocus();
        return;
    }
    // This is reached only for an accepted verdict; the result becomes Accepted and the dialog
    // closes.
    QDialog::accept();
}

QLineEdit* ChangePasswordDialog::fieldFor(CChangePWDDlg::Field field) const {
    switch (field) {
        case CChangePWDDlg::Field::Old:
            return old_;
        case CChangePWDDlg::Field::New:
            return new_;
        case CChangePWDDlg::Field::Confirmation:
            return confirm_;
        default:
            return nullptr;
    }
}
