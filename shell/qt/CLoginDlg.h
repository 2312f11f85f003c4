#pragma once
// The log-on dialog: the station number (read only) and the password, at
// most 20 characters. "登录" refuses an empty password; Escape or the close
// box says the run is interrupted and cancels.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

class CLoginDlg : public QDialog {
  public:
    explicit CLoginDlg(const std::string& stationId, QWidget* parent = nullptr);

    std::string password() const { return password_->text().toStdString(); }
    QLineEdit* stationField() const { return station_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* okButton() const { return ok_; }

    void accept() override;
    void reject() override;

  private:
    QLineEdit* station_;
    QLineEdit* password_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
