#pragma once
// "基本设置": the default data path (from which every other path can be
// derived), the log path (always the program directory's Log), the
// market-open flag file, how long bulletin files are kept, and the upgrade
// and clock switches.
#include <QString>
#include <cstdint>
#include <string>

#include "settings_ui/CMyPropertyPage.h"
#include "settings_ui/PathChoosers.h"

class CConfQuota;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CConfBasic : public CMyPropertyPage {
  public:
    static constexpr int kDaysMaxDigits = 5;

    // progDir: where the log path points; quota: the page whose paths the
    // derivation sets.
    CConfBasic(std::string progDir, CConfQuota* quota, const PathChoosers* choosers,
               QWidget* parent = nullptr);

    void UpdateControls() override;
    bool Validate() override;

    // "根据此路径设置其他路径及文件": every other path from the default data
    // path, after the operator agreed.
    void OnDerivePaths();

    // The page's values.
    std::string defaultDataPath;
    std::string logPath;
    bool createOpenFlag = false;
    std::string openFlagFile;
    bool keepFiles = false;
    int32_t keepFileDays = 0;
    bool upgradeSilently = false;
    bool correctClock = false;

    struct Controls {
        QLineEdit* defaultDataPath = nullptr;
        QPushButton* defaultDataPathButton = nullptr;
        QLineEdit* logPath = nullptr;
        QPushButton* logPathButton = nullptr;
        QCheckBox* createOpenFlag = nullptr;
        QLineEdit* openFlagFile = nullptr;
        QPushButton* openFlagFileButton = nullptr;
        QCheckBox* keepFiles = nullptr;
        QLineEdit* keepFileDays = nullptr;
        QLabel* daysLabel = nullptr;
        QCheckBox* upgradeSilently = nullptr;
        QCheckBox* correctClock = nullptr;
        QPushButton* derivePaths = nullptr;
    };
    const Controls& controls() const { return c_; }

  protected:
    void ShowValues() override;
    bool TakeValues() override;

  private:
    void choose(QLineEdit* field, bool folder);

    std::string progDir_;
    CConfQuota* quota_;
    const PathChoosers* choosers_;
    Controls c_;
};
