#pragma once
// "关于 Tavrel": the program's icon, its title and its version date (the
// date the station reports at log-on).
#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* titleLine() const { return title_; }
    QLabel* versionLine() const { return version_; }
    QPushButton* okButton() const { return ok_; }

  private:
    QLabel* title_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* ok_ = nullptr;
};
