#pragma once
// The settings sheet: the pages "基本设置", "行情设置" and "通信设置" with
// OK and Cancel. It works on copies of the configuration: the record is
// changed only by Store, after the operator closed the sheet with OK and
// every page accepted its values.
//
// The sheet is laid out by Qt layouts that size every control from the
// font, so there is no separate step that rescales controls for the sheet's
// font.
#include <QDialog>
#include <array>
#include <string>

#include "config/CRcvConf.h"
#include "settings_ui/PathChoosers.h"
#include "settings_ui/ServerListPanel.h"

class CConfBasic;
class CConfComm;
class CConfQuota;
class CMyPropertyPage;
class QPushButton;
class QStackedWidget;
class QTabBar;

class CRcvPropertySheet : public QDialog {
  public:
    static constexpr int kBasicPage = 0;
    static constexpr int kQuotePage = 1;
    static constexpr int kCommPage = 2;
    // The sheet's font: 宋体 where it exists, else the desktop's CJK font.
    static constexpr int kFontPixelSize = 13;

    // progDir: the program directory, where the log path always points.
    CRcvPropertySheet(const CRcvConf& conf, std::string progDir, QWidget* parent = nullptr);
    ~CRcvPropertySheet() override;

    // Stands in for the file and folder choosers and the server entry
    // dialog (tests); the standard dialogs otherwise.
    void setPathChoosers(PathChoosers choosers);
    void setEntryEditor(ServerListPanel::EntryEditor editor);

    // Copies the edited values into conf (the storing rules).
    void Store(CRcvConf& conf) const;

    // Switches to page index: the active page reads its controls back
    // first; false, with that page kept, when it cannot.
    bool SetActivePage(int index);
    int activePage() const { return active_; }
    // OK: every page activated in order and checked; the sheet closes with
    // Accepted only when all of them accept.
    bool OnOK();

    CConfBasic& basic() const { return *basic_; }
    CConfQuota& quota() const { return *quota_; }
    CConfComm& comm() const { return *comm_; }
    QTabBar* tabBar() const { return tabs_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void Load(const CRcvConf& conf);
    CMyPropertyPage* page(int index) const;
    void OnTabChanged(int index);

    std::string progDir_;
    PathChoosers choosers_;
    CConfQuota* quota_ = nullptr;
    CConfBasic* basic_ = nullptr;
    CConfComm* comm_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int active_ = kBasicPage;
};
