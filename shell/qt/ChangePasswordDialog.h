#pragma once
// The change-password dialog on the desktop: the old password, the new one
// and its confirmation, at most 20 characters each. "保存" runs the checks of
// CChangePWDDlg in their order, telling the operator what is missing and
// putting the focus where it is missing; "取消" sends nothing.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "shell/CChangePWDDlg.h"

class ChangePasswordDialog : public QDialog {
  public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);

    std::string oldPassword() const { return old_->text().toStdString(); }
    std::string newPassword() const { return new_->text().toStdString(); }
    QLineEdit* field(int id) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

  private:
    QLineEdit* addField(int id);
    QLineEdit* fieldFor(CChangePWDDlg::Field field) const;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* confirm_;
    QPushButton* save_;
    QPushButton* cancel_;
};
