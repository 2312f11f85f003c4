#pragma once
// The change-password dialog: the old password, the new one and its
// confirmation, at most 20 characters each. "保存" checks them in order,
// telling the operator what is missing and putting the focus where it is
// missing; "取消" sends nothing.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

class CChangePWDDlg : public QDialog {
  public:
    explicit CChangePWDDlg(QWidget* parent = nullptr);

    std::string oldPassword() const { return old_->text().toStdString(); }
    std::string newPassword() const { return new_->text().toStdString(); }
    QLineEdit* field(int id) const;
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

  private:
    QLineEdit* addField(int id);
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* confirm_;
    QPushButton* save_;
    QPushButton* cancel_;
};
