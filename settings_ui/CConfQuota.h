#pragma once
// "行情设置": the table files, the bulletin path, how the snapshot tables
// are received (multicast or TCP) and which of the TCP-only tables are
// received at all.
#include <QString>
#include <string>

#include "settings_ui/CMyPropertyPage.h"
#include "settings_ui/PathChoosers.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CConfQuota : public CMyPropertyPage {
  public:
    static constexpr int kByMulticast = 0;
    static constexpr int kByTcp = 1;
    static constexpr int kNoneSelected = -1;

    explicit CConfQuota(const PathChoosers* choosers, QWidget* parent = nullptr);

    void UpdateControls() override;
    bool Validate() override;

    // TCP is in use while the first radio button is not selected or any of
    // the three reception boxes is ticked.
    bool tcpInUse() const;
    bool multicastInUse() const { return receiveMode == kByMulticast; }

    // The page's values.
    std::string NQXX_File;
    std::string NQHQ_File;
    std::string NQXYXX_File;
    std::string bulletinPath;
    int receiveMode = kNoneSelected;  // the radio button selected
    bool rcvZSXX = false;
    bool rcvFGKSBXX = false;
    bool rcvFGKCJXX = false;
    std::string NQZSXX_File;
    std::string NQFGKSBXX_File;
    std::string NQFGKCJXX_File;

    // The controls, for the sheet and for tests.
    struct Controls {
        QLineEdit* nqxx = nullptr;
        QPushButton* nqxxButton = nullptr;
        QLineEdit* nqhq = nullptr;
        QPushButton* nqhqButton = nullptr;
        QLineEdit* nqxyxx = nullptr;
        QPushButton* nqxyxxButton = nullptr;
        QLineEdit* bulletin = nullptr;
        QPushButton* bulletinButton = nullptr;
        QRadioButton* byMulticast = nullptr;
        QRadioButton* byTcp = nullptr;
        QCheckBox* zsxx = nullptr;
        QLineEdit* zsxxFile = nullptr;
        QPushButton* zsxxButton = nullptr;
        QCheckBox* fgksbxx = nullptr;
        QLineEdit* fgksbxxFile = nullptr;
        QPushButton* fgksbxxButton = nullptr;
        QCheckBox* fgkcjxx = nullptr;
        QLineEdit* fgkcjxxFile = nullptr;
        QPushButton* fgkcjxxButton = nullptr;
    };
    const Controls& controls() const { return c_; }

  protected:
    void ShowValues() override;
    bool TakeValues() override;

  private:
    void choose(QLineEdit* field, bool folder);

    const PathChoosers* choosers_;
    QButtonGroup* mode_ = nullptr;
    Controls c_;
};
