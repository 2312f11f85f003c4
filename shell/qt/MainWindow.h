#pragma once
// The station's main window on the desktop: the status display with its
// counters, channel boxes, market state and tables, the special notice,
// the reception indicator, the log box and the buttons, and a menu
// ("系统") with the About box, the log and the close. Every control carries
// its number as its object name. It only shows what the main window's
// logic (CTavrelDlg) hands it and passes the operator's clicks back.
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/RichEditAppender.h"
#include "shell/MainView.h"
#include "shell/qt/LogBox.h"

class CTavrelDlg;
class QtWindowLoop;

class MainWindow : public QMainWindow, public MainView, public velk::RichEditDialog {
  public:
    // Control numbers.
    enum Control {
        kVersionDate = 1123,
        kBytes = 1004,
        kPackets = 1005,
        kErrorPackets = 1006,
        kLostPackets = 1016,
        kOutOfOrderPackets = 1012,
        kQueueLength = 1034,
        kMcastStatus = 1128,
        kTcpStatus = 1139,
        kMarketState = 1029,
        kOpenTime = 1024,
        kHqCount = 1013,
        kHqTime = 1015,
        kXyxxCount = 1174,
        kZsxxCount = 1178,
        kXxCount = 1027,
        kFgksbxxCount = 1176,
        kFgkcjxxCount = 1184,
        kXyxxTime = 1187,
        kZsxxTime = 1188,
        kFgksbxxTime = 1191,
        kFgkcjxxTime = 1192,
        kReceivedFiles = 1017,
        kNotice = 1025,
        kIndicator = 1023,
        kLogBox = 1007,
        kChangePassword = 1144,
        kViewLog = 1146,
        kFileList = 1009,
        kSettings = 1008,
    };
    static constexpr int kFlushMessage = 1124;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's logic and loop, for the operator's clicks and the close.
    void setPresenter(CTavrelDlg* presenter) { presenter_ = presenter; }
    void setLoop(QtWindowLoop* loop) { loop_ = loop; }
    // How documents are opened (the desktop's default program unless set).
    void setDocumentOpener(std::function<bool(const std::string&)> opener);
    // What "文件列表" opens; the button is disabled while there is none.
    void setFileListHandler(std::function<void(QWidget*)> handler);
    // What "参数配置" opens; the button is disabled while there is none.
    void setSettingsHandler(std::function<void(QWidget*)> handler);
    // What "关于 Tavrel(&A)..." opens (the About box unless set).
    void setAboutHandler(std::function<void(QWidget*)> handler);
    // Writes "id=text" of every control to this file each second (the
    // window as a test or a support engineer sees it); empty: never.
    void setDumpPath(const std::string& path) { dumpPath_ = path; }

    // MainView
    void openLogView(int level) override;
    void setLogLevel(int level) override;
    void closeLogView() override;
    void showIndicator(const Indicator& indicator) override;
    void showStatus(const StationStatus& status) override;
    void alert() override;
    bool askPassword(const std::string& stationId, std::string* password) override;
    bool askPasswordChange(const std::string& stationId, std::string* oldPassword,
                           std::string* newPassword) override;
    // The "修改密码" button, enabled once the master station accepted the
    // log-on.
    bool offersPasswordChange() const override { return true; }
    bool openDocument(const std::string& path) override;

    // RichEditDialog
    velk::RichEditBox* richEditItem(int controlId) override;
    void postNotify(int message, void* wParam, intptr_t lParam) override;

    // The control with this number.
    QWidget* control(int id) const;
    QLabel* label(int id) const;
    QPushButton* button(int id) const;
    QPlainTextEdit* logEdit() const { return logEdit_; }
    velk::SimpleLogger::RichEditAppender* logAppender() const { return logBox_.get(); }
    void setChangePasswordEnabled(bool enabled);
    // The window may go now (its logic has closed).
    void setClosed() { closed_ = true; }
    int alertsShown() const { return alertsShown_; }
    // "id=text" of every control, one a line, in number order.
    std::string ControlTexts() const;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLabel* addLabel(int id, const char* text = "");
    QPushButton* addButton(int id, const char* text);
    void buildMenu();
    QWidget* buildCounters();
    QWidget* buildTables();
    void setColour(int id, const QColor& text);
    void setBox(int id, bool good);
    void writeDump() const;

    std::map<int, QWidget*> controls_;
    QPlainTextEdit* logEdit_ = nullptr;
    std::unique_ptr<LogBox> logBoxControl_;
    std::unique_ptr<velk::SimpleLogger::RichEditAppender> logBox_;
    bool logRegistered_ = false;
    CTavrelDlg* presenter_ = nullptr;
    QtWindowLoop* loop_ = nullptr;
    std::function<bool(const std::string&)> openDocument_;
    std::function<void(QWidget*)> fileList_;
    std::function<void(QWidget*)> settings_;
    std::function<void(QWidget*)> about_;
    std::string dumpPath_;
    bool closed_ = false;
    int alertsShown_ = 0;
};
