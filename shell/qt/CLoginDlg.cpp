/*
 * Builds the log-on dialog and keeps its one rule: accept closes it only when CheckLogonPassword
 * approves the typed text; otherwise the check's message is shown and focus goes back to the
 * password. Every reject, hidden button or not, shows the cancellation text under the program
 * title before closing. Widgets get numeric object names that the tests look them up by.
 */
#include "shell/qt/CLoginDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/UiHost.h"
#include "resources/Version.h"
#include "shell/PasswordRules.h"

CLoginDlg::CLoginDlg(const std::string& stationId, QWidget* parent) : QDialog(parent) {
    setObjectName("140");
    setWindowTitle(QString::fromUtf8("请输入系统密码"));
    auto* form = new QFormLayout;
    station_ = new QLineEdit(QString::fromStdString(stationId), this);
    station_->setObjectName(QString::number(kLogonStationField));
    station_->setReadOnly(true);
    password_ = new QLineEdit(this);
    password_->setObjectName(QString::number(kLogonPasswordField));
    password_->setEchoMode(QLineEdit::Password);
    // Typing past kPasswordFieldChars is cut off; the test types 21 characters and keeps 20.
    password_->setMaxLength(kPasswordFieldChars);
    form->addRow(QString::fromUtf8("小站号："), station_);
    form->addRow(QString::fromUtf8("密码："), password_);

    ok_ = new QPushButton(QString::fromUtf8("登录"), this);
    ok_->setObjectName("1");
    // As the default button it is clicked by Return in the password field, which sends the typed
    // text through accept.
    ok_->setDefault(true);
    // The cancel button is there but hidden: Escape and the close box cancel.
    cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
    cancel_->setObjectName("2");
    cancel_->hide();
    connect(ok_, &QPushButton::clicked, this, &CLoginDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CLoginDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    setMinimumWidth(300);
    // Focus asked for before the dialog is shown takes effect when it appears, as the test checks.
    password_->setFocus();
}

// Returning without calling QDialog::accept keeps the dialog open with what was typed.
void CLoginDlg::accept() {
    const PasswordCheck check = CheckLogonPassword(password());
    if (!check.ok) {
        platform::ShowMessageBox(check.message, "提示", platform::BoxIcon::Information);
        password_->setFocus();
        return;
    }
    QDialog::accept();
}

// Escape and the close box also end up here, so each way of cancelling shows the message before
// the dialog closes.
void CLoginDlg::reject() {
    platform::ShowMessageBox(kLogonCancelledText, resources::kProgramTitle,
                             platform::BoxIcon::Information);
    QDialog::reject();
}
