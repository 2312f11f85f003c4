/*
 * Builds the station's main window from labels, buttons and a log box, each stored in controls_
 * under a numeric id that the rest of the code uses to find, colour and fill it. Button and menu
 * clicks go to presenter_ or to replaceable std::function handlers. Closing is routed through
 * loop_, so the window's logic decides when the window goes. showStatus copies a StationStatus
 * into the labels and then writes every control's text to the dump file. From openLogView until
 * closeLogView a RichEditAppender registered with the logger fills the log box; it asks for
 * flushes by posting a NotifyEvent, which event() handles on the GUI thread.
 */
#include "shell/qt/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "resources/Version.h"
#include "resources/qt/StationIcon.h"
#include "runtime/Util.h"
#include "settings_ui/CAboutDlg.h"
#include "shell/CTavrelDlg.h"
#include "shell/qt/CLoginDlg.h"
#include "shell/qt/ChangePasswordDialog.h"
#include "shell/qt/QtWindowLoop.h"
#include "shell/qt/TitleBanner.h"

namespace {

// kDarkGreen marks zero error counters and open market states, while kRed marks non-zero counters
// and bad status boxes.
const QColor kBlue(0, 0, 255);
const QColor kDarkGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kPurple(192, 0, 192);

// The window's notification of a posted message (the log box's flush).
class NotifyEvent : public QEvent {
  public:
    // The event type is registered on the first call only, because the static local keeps it;
    // event() recognises the notification by this value.
    static QEvent::Type kind() {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    // wParam is compared in event() with the current appender, so a flush queued for an appender
    // that has since been closed is ignored.
    NotifyEvent(int message, void* wParam, intptr_t lParam)
        : QEvent(kind()), message(message), wParam(wParam), lParam(lParam) {}
    int message;
    void* wParam;
    intptr_t lParam;
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString TimeText(int32_t hhmmss) {
    return Q(velk::util::FormatHms(hhmmss));
}

// The values shown in blue.
constexpr int kBlueControls[] = {1004, 1005, 1013, 1015, 1017, 1027, 1034, 1174,
                                 1176, 1178, 1184, 1187, 1188, 1191, 1192};

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      openDocument_([](const std::string& path) {
          return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
      }),
      about_([](QWidget* parent) {
          CAboutDlg about(parent);
          about.exec();
      }) {
    setWindowTitle(QString::fromUtf8(resources::kProgramTitle));
    setWindowIcon(StationIcon());
    setObjectName("108");

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);

    auto* head = new QHBoxLayout;
    // With stretch factor 1 the banner takes all the spare width next to the version date.
    head->addWidget(new TitleBanner(QString::fromUtf8(resources::kProgramTitle), central), 1);
    auto* version = new QHBoxLayout;
    version->addWidget(new QLabel(QString::fromUtf8("版本日期："), central));
    // The version label starts with the built-in date, and every showStatus replaces it with
    // s.versionDate.
    version->addWidget(addLabel(kVersionDate, resources::kVersionDate));
    head->addLayout(version);
    outer->addLayout(head);

    auto* middle = new QHBoxLayout;
    middle->addWidget(buildCounters(), 0);
    middle->addWidget(buildTables(), 1);
    outer->addLayout(middle);

    auto* notice = new QHBoxLayout;
    notice->addWidget(new QLabel(QString::fromUtf8("特别提示："), central));
    QLabel* noticeText = addLabel(kNotice);
    noticeText->setCursor(Qt::PointingHandCursor);
    // The filter turns a mouse release on this label into OnNoticeClicked (see eventFilter).
    noticeText->installEventFilter(this);
    notice->addWidget(noticeText, 1);
    outer->addLayout(notice);

    QLabel* indicator = addLabel(kIndicator);
    indicator->setAlignment(Qt::AlignCenter);
    QFont bold = indicator->font();
    bold.setBold(true);
    indicator->setFont(bold);
    // The height is the font's line height plus 4, so the row keeps its height while the indicator
    // is empty.
    indicator->setMinimumHeight(indicator->fontMetrics().height() + 4);
    outer->addWidget(indicator);

    logEdit_ = new QPlainTextEdit(central);
    logEdit_->setObjectName(QString::number(kLogBox));
    logEdit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    logEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The edit is registered under kLogBox so that control lookups and the dump find it, and
    // LogBox wraps the same widget for the appender.
    controls_[kLogBox] = logEdit_;
    logBoxControl_ = std::make_unique<LogBox>(logEdit_);
    outer->addWidget(logEdit_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* change = addButton(kChangePassword, "修改密码");
    // Change-password waits until showStatus reports it enabled. The file-list and settings
    // buttons wait until their handlers are set.
    change->setEnabled(false);
    QPushButton* viewLog = addButton(kViewLog, "查看日志");
    QPushButton* files = addButton(kFileList, "文件列表");
    files->setEnabled(false);
    QPushButton* settingsButton = addButton(kSettings, "参数配置");
    settingsButton->setEnabled(false);
    for (QPushButton* b : {change, viewLog, files, settingsButton}) buttons->addWidget(b);
    outer->addLayout(buttons);

    connect(change, &QPushButton::clicked, this, [this] {
        // Clicks are ignored while no presenter is set.
        if (presenter_ != nullptr) presenter_->OnChangePassword();
    });
    connect(viewLog, &QPushButton::clicked, this, [this] {
        if (presenter_ != nullptr) presenter_->OnViewLog();
    });
    connect(files, &QPushButton::clicked, this, [this] {
        if (fileList_) fileList_(this);
    });
    connect(settingsButton, &QPushButton::clicked, this, [this] {
        if (settings_) settings_(this);
    });

    setCentralWidget(central);
    buildMenu();

    // The colours are applied last because setColour looks controls up by id and skips any that do
    // not exist yet.
    for (int id : kBlueControls) setColour(id, kBlue);
    for (int id : {kErrorPackets, kLostPackets, kOutOfOrderPackets}) setColour(id, kDarkGreen);
    setColour(kNotice, kPurple);
    label(kMarketState)->setText(QString::fromUtf8("尚未开市"));
    setBox(kMcastStatus, false);
    setBox(kTcpStatus, false);
    // The window is at least 780 by 640, or larger if the layout needs it.
    resize(sizeHint().expandedTo(QSize(780, 640)));
}

MainWindow::~MainWindow() {
    // The appender is removed from the logger before the widgets it writes into are destroyed.
    closeLogView();
}

QLabel* MainWindow::addLabel(int id, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QString::number(id));
    controls_[id] = l;
    return l;
}

QPushButton* MainWindow::addButton(int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    controls_[id] = b;
    return b;
}

void MainWindow::buildMenu() {
    // The commands the station adds to its window's system menu, in a menu
    // of the window's own.
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8("系统(&S)"));
    menu->setObjectName("systemMenu");
    QAction* about = menu->addAction(QString::fromUtf8("关于 Tavrel(&A)..."));
    about->setObjectName("0x10");
    QAction* viewLog = menu->addAction(QString::fromUtf8("查看日志(&V)"));
    viewLog->setObjectName("0x20");
    menu->addSeparator();
    QAction* quit = menu->addAction(QString::fromUtf8("退出(&X)"));
    quit->setObjectName("close");
    connect(about, &QAction::triggered, this, [this] {
        if (about_) about_(this);
    });
    connect(viewLog, &QAction::triggered, this, [this] {
        if (presenter_ != nullptr) presenter_->OnViewLog();
    });
    // The menu's quit action calls close(), so it goes through closeEvent like the title bar's
    // close button.
    connect(quit, &QAction::triggered, this, [this] { close(); });
}

QWidget* MainWindow::buildCounters() {
    auto* box = new QGroupBox(QString::fromUtf8("通信状态"), this);
    auto* g = new QGridLayout(box);
    struct Row {
        const char* name;
        int id;
    };
    const Row rows[] = {
        {"接收字节数：", kBytes},           {"接收包数：", kPackets},
        {"错误包数：", kErrorPackets},      {"丢失包数：", kLostPackets},
        {"乱序包数：", kOutOfOrderPackets}, {"队列中的包：", kQueueLength},
        {"已收文件数：", kReceivedFiles},
    };
    int r = 0;
    // Each counter label starts at "0", right-aligned in a sunken panel at least 110 pixels wide.
    for (const Row& row : rows) {
        g->addWidget(new QLabel(QString::fromUtf8(row.name), box), r, 0);
        QLabel* v = addLabel(row.id, "0");
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setMinimumWidth(110);
        v->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        g->addWidget(v, r++, 1);
    }
    for (const Row& row : {Row{"组播状态：", kMcastStatus}, Row{"TCP状态：", kTcpStatus}}) {
        g->addWidget(new QLabel(QString::fromUtf8(row.name), box), r, 0);
        QLabel* v = addLabel(row.id);
        v->setFixedSize(40, 16);
        // The background must be auto-filled for the Window colour that setBox sets to show.
        v->setAutoFillBackground(true);
        g->addWidget(v, r++, 1, Qt::AlignLeft);
    }
    // Stretching the row after the last one keeps all rows at the top of the box.
    g->setRowStretch(r, 1);
    return box;
}

QWidget* MainWindow::buildTables() {
    auto* box = new QGroupBox(QString::fromUtf8("行情状态"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QString::fromUtf8("市场状态："), box), 0, 0);
    g->addWidget(addLabel(kMarketState), 0, 1, 1, 2);
    g->addWidget(new QLabel(QString::fromUtf8("交易时间："), box), 1, 0);
    g->addWidget(addLabel(kOpenTime), 1, 1, 1, 2);
    g->addWidget(new QLabel(QString::fromUtf8("数据库"), box), 2, 0);
    g->addWidget(new QLabel(QString::fromUtf8("记录数"), box), 2, 1, Qt::AlignRight);
    g->addWidget(new QLabel(QString::fromUtf8("更新时间"), box), 2, 2, Qt::AlignRight);
    struct Row {
        const char* name;
        int count;
        int time;  // 0: no time shown
    };
    const Row rows[] = {
        {"证券行情 NQHQ.DBF", kHqCount, kHqTime},
        {"证券信息 NQXX.DBF", kXxCount, 0},
        {"协议转让申报 NQXYXX.DBF", kXyxxCount, kXyxxTime},
        {"做市商申报 NQZSXX.DBF", kZsxxCount, kZsxxTime},
        {"非公开申报 NQFGKSBXX.DBF", kFgksbxxCount, kFgksbxxTime},
        {"非公开成交 NQFGKCJXX.DBF", kFgkcjxxCount, kFgkcjxxTime},
    };
    // The table rows start at row 3, below the market-state row, the trading-time row and the
    // column headings.
    int r = 3;
    for (const Row& row : rows) {
        g->addWidget(new QLabel(QString::fromUtf8(row.name), box), r, 0);
        QLabel* count = addLabel(row.count, "0");
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setMinimumWidth(80);
        g->addWidget(count, r, 1);
        // Only the NQXX row has no time label, which matches the five times that showStatus fills.
        if (row.time != 0) {
            QLabel* time = addLabel(row.time, "00:00:00");
            time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(time, r, 2);
        }
        ++r;
    }
    g->setColumnStretch(0, 1);
    g->setRowStretch(r, 1);
    return box;
}

void MainWindow::setColour(int id, const QColor& text) {
    QLabel* l = label(id);
    // An unknown id or a widget that is not a label is skipped.
    if (l == nullptr) return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, text);
    l->setPalette(p);
}

void MainWindow::setBox(int id, bool good) {
    QLabel* l = label(id);
    if (l == nullptr) return;
    // Text and background in one colour: the box is a coloured patch.
    const QColor c = good ? kGreen : kRed;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Window, c);
    l->setPalette(p);
}

QWidget* MainWindow::control(int id) const {
    auto it = controls_.find(id);
    // Returns nullptr for an id that was never added. label() and button() also return nullptr
    // when the widget has another type.
    return it == controls_.end() ? nullptr : it->second;
}

QLabel* MainWindow::label(int id) const {
    return qobject_cast<QLabel*>(control(id));
}

QPushButton* MainWindow::button(int id) const {
    return qobject_cast<QPushButton*>(control(id));
}

void MainWindow::setDocumentOpener(std::function<bool(const std::string&)> opener) {
    openDocument_ = std::move(opener);
}

void MainWindow::setFileListHandler(std::function<void(QWidget*)> handler) {
    fileList_ = std::move(handler);
    // The button is enabled only while a handler is set, so passing an empty function disables it
    // again.
    button(kFileList)->setEnabled(bool(fileList_));
}

void MainWindow::setSettingsHandler(std::function<void(QWidget*)> handler) {
    settings_ = std::move(handler);
    button(kSettings)->setEnabled(bool(settings_));
}

void MainWindow::setAboutHandler(std::function<void(QWidget*)> handler) {
    about_ = std::move(handler);
}

void MainWindow::setChangePasswordEnabled(bool enabled) {
    button(kChangePassword)->setEnabled(enabled);
}

// --- MainView ------------------------------------------------------------------

void MainWindow::openLogView(int level) {
    // A second call while the appender exists changes nothing, not even the level.
    if (logBox_) return;
    // The first text decides the box's font on some desktops: one line of
    // Chinese, gone again at once.
    logEdit_->setPlainText(QString::fromUtf8("中文字。解决首次输出字体不正确的问题"));
    logEdit_->clear();
    logBox_ =
        std::make_unique<velk::SimpleLogger::RichEditAppender>(this, kLogBox, kFlushMessage, 0);
    logBox_->setLevel(level);
    velk::SimpleLogger::addAppender(logBox_.get());
    // logRegistered_ records that the logger holds the appender, so closeLogView removes it
    // exactly once.
    logRegistered_ = true;
}

void MainWindow::setLogLevel(int level) {
    if (logBox_) logBox_->setLevel(level);
}

void MainWindow::closeLogView() {
    if (!logBox_) return;
    // The appender is unregistered first so that no new lines arrive, then flushed, and only then
    // destroyed.
    if (logRegistered_) velk::SimpleLogger::removeAppender(logBox_.get());
    logRegistered_ = false;
    // What was queued is still shown: the window may stay on screen a moment.
    logBox_->flush();
    logBox_.reset();
}

void MainWindow::showIndicator(const Indicator& indicator) {
    QLabel* l = label(kIndicator);
    l->setText(Q(indicator.text));
    setColour(kIndicator, QColor(indicator.colour.r, indicator.colour.g, indicator.colour.b));
}

void MainWindow::showStatus(const StationStatus& s) {
    const std::pair<int, int64_t> numbers[] = {
        {kBytes, s.bytes},
        {kPackets, s.packets},
        {kErrorPackets, s.errorPackets},
        {kLostPackets, s.lostPackets},
        {kOutOfOrderPackets, s.outOfOrderPackets},
        {kQueueLength, s.queueLength},
        {kReceivedFiles, s.receivedFiles},
        {kHqCount, s.tables[kNqhq].count},
        {kXyxxCount, s.tables[kNqxyxx].count},
        {kZsxxCount, s.tables[kNqzsxx].count},
        {kXxCount, s.tables[kNqxx].count},
        {kFgksbxxCount, s.tables[kNqfgksbxx].count},
        {kFgkcjxxCount, s.tables[kNqfgkcjxx].count},
    };
    // label(id) is used without a null check; every id listed here is created by buildCounters or
    // buildTables.
    for (const auto& [id, value] : numbers) label(id)->setText(QString::number(value));
    const std::pair<int, int32_t> times[] = {
        {kHqTime, s.tables[kNqhq].time},           {kXyxxTime, s.tables[kNqxyxx].time},
        {kZsxxTime, s.tables[kNqzsxx].time},       {kFgksbxxTime, s.tables[kNqfgksbxx].time},
        {kFgkcjxxTime, s.tables[kNqfgkcjxx].time},
    };
    for (const auto& [id, value] : times) label(id)->setText(TimeText(value));
    for (const auto& [id, value] : {std::pair<int, int64_t>{kErrorPackets, s.errorPackets},
                                    {kLostPackets, s.lostPackets},
                                    {kOutOfOrderPackets, s.outOfOrderPackets}}) {
        // Each error counter is dark green at zero and red otherwise, re-evaluated on every
        // refresh.
        setColour(id, value == 0 ? kDarkGreen : kRed);
    }
    // A box is green only when its status is exactly 1; any other value, such as 0 or 2, is red.
    // The number is also written as the label's text, in the same colour as the background.
    setBox(kMcastStatus, s.mcastStatus == 1);
    setBox(kTcpStatus, s.tcpStatus == 1);
    label(kMcastStatus)->setText(QString::number(s.mcastStatus));
    label(kTcpStatus)->setText(QString::number(s.tcpStatus));

    label(kMarketState)->setText(Q(s.marketStateText));
    const bool open =
        s.marketState == 20 || s.marketState == 30 || s.marketState == 40 || s.marketState == 55;
    setColour(kMarketState, open ? kDarkGreen : palette().color(QPalette::WindowText));
    label(kOpenTime)->setText(Q(s.openTimeText));
    label(kVersionDate)->setText(Q(s.versionDate));
    label(kNotice)->setText(Q(s.noticeText));
    setChangePasswordEnabled(s.changePasswordEnabled);
    // When a dump path is set, the dump file is rewritten on every status refresh.
    writeDump();
}

void MainWindow::alert() {
    // Restored, brought forward, hidden a moment and shown again: the
    // window flashes, and beeps.
    showNormal();
    raise();
    activateWindow();
    // The window is hidden and shown again 100 ms later. The closed_ check keeps a window that was
    // closed in the meantime from coming back, and alertsShown_ counts only the alerts that were
    // completed.
    hide();
    QTimer::singleShot(100, this, [this] {
        if (closed_) return;
        show();
        raise();
        activateWindow();
        QApplication::beep();
        ++alertsShown_;
    });
}

bool MainWindow::askPassword(const std::string& stationId, std::string* password) {
    CLoginDlg dlg(stationId);
    // A cancelled dialog returns false and leaves *password unchanged.
    if (dlg.exec() != QDialog::Accepted) return false;
    *password = dlg.password();
    return true;
}

bool MainWindow::askPasswordChange(const std::string& /*stationId*/, std::string* oldPassword,
                                   std::string* newPassword) {
    ChangePasswordDialog dlg(this);
    if (dlg.exec() != QDialog::Accepted) return false;
    *oldPassword = dlg.oldPassword();
    *newPassword = dlg.newPassword();
    return true;
}

bool MainWindow::openDocument(const std::string& path) {
    // Shown normally by the desktop's program for that kind of file; what
    // it does with it is its own affair.
    if (openDocument_ && !openDocument_(path))
        velk::log("Tavrel", velk::LevelWarn, "桌面环境未能打开文档：%s", path.c_str());
    return true;
}

// --- RichEditDialog ------------------------------------------------------------

velk::RichEditBox* MainWindow::richEditItem(int controlId) {
    // Only the log box is offered to the appender; any other id gives nullptr.
    return controlId == kLogBox ? logBoxControl_.get() : nullptr;
}

void MainWindow::postNotify(int message, void* wParam, intptr_t lParam) {
    // postEvent takes ownership of the event and delivers it later on the window's thread, so a
    // call from another thread does not touch the widgets itself.
    QCoreApplication::postEvent(this, new NotifyEvent(message, wParam, lParam));
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == NotifyEvent::kind()) {
        const auto* n = static_cast<NotifyEvent*>(e);
        // Notifications are consumed whatever their message. Only a flush aimed at the current
        // appender causes any work.
        if (n->message == kFlushMessage && logBox_ && n->wParam == logBox_.get()) logBox_->flush();
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The close is accepted once the logic has marked the window closed, or when no loop is
    // attached. Otherwise it is refused and the loop is asked to decide.
    if (closed_ || loop_ == nullptr) {
        e->accept();
        return;
    }
    // The question and the stop are the window's logic; the window goes
    // when that has closed.
    e->ignore();
    loop_->requestClose();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // A release on the notice label is consumed so that it does not reach the label itself.
    if (watched == control(kNotice) && e->type() == QEvent::MouseButtonRelease) {
        if (presenter_ != nullptr) presenter_->OnNoticeClicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// --- dump ------------------------------------------------------------------------

std::string MainWindow::ControlTexts() const {
    std::string out;
    for (const auto& [id, w] : controls_) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text() + (b->isEnabled() ? "" : " (disabled)");
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            // For example, an empty editor has one block and is shown as "0 lines".
            text = QString::number(e->document()->blockCount() - 1) + " lines";
        }
        out += std::to_string(id) + "=" + text.toStdString() + "\n";
    }
    return out;
}

void MainWindow::writeDump() const {
    if (dumpPath_.empty()) return;
    // QSaveFile writes to a temporary file and replaces the dump only on commit, so a reader never
    // sees a half-written file. If the file cannot be opened, the dump is skipped silently.
    QSaveFile f(Q(dumpPath_));
    if (!f.open(QIODevice::WriteOnly)) return;
    const std::string text = ControlTexts();
    f.write(text.data(), qint64(text.size()));
    f.commit();
}
