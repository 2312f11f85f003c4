/*
 * Checks MainWindow against a fixed StationStatus: each control found by its number as object
 * name, label text and colours after showStatus, the indicator, the handlers behind buttons and
 * menu, and the About box. The LogBoxTest fixture covers the log box. Its view is opened before
 * each test and closed after. Lines go in through velk::log and are read back from the
 * QPlainTextEdit's blocks once the appender has nothing pending.
 */
#include "shell/qt/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "platform/Clock.h"
#include "settings_ui/CAboutDlg.h"
#include "tests/support/QtTestSupport.h"

namespace {

// Only the foreground role; the background of the two link boxes is read from the Window role
// where needed.
QColor TextColour(QLabel* l) {
    return l->palette().color(QPalette::WindowText);
}

// Values are picked so each colour rule shows both ways: zero error and out-of-order packets,
// three lost packets, multicast up and TCP down, and market state 40. The byte count does not fit
// in 32 bits, so the label must show all twelve digits.
StationStatus SampleStatus() {
    StationStatus s;
    s.versionDate = "20170213";
    s.bytes = 123456789012;
    s.packets = 4567;
    s.errorPackets = 0;
    s.lostPackets = 3;
    s.outOfOrderPackets = 0;
    s.queueLength = 7;
    s.mcastStatus = 1;
    s.tcpStatus = 0;
    s.marketState = 40;
    s.marketStateText = "连续竞价";
    s.openTimeText = "09:30-11:30, 13:00-15:00";
    // Table entries map in order to 1013/1015, 1174/1187, 1178/1188, 1027, 1176/1191 and
    // 1184/1192. Times are HHMMSS integers, so 93005 is shown as "09:30:05". No time label is
    // expected for the fourth table, so its time is not checked.
    const int32_t counts[kQuoteTableCount] = {8001, 120, 33, 8002, 44, 55};
    const int32_t times[kQuoteTableCount] = {93005, 93010, 93020, 9300512, 93030, 93040};
    for (int i = 0; i < kQuoteTableCount; ++i) {
        s.tables[i].count = counts[i];
        s.tables[i].time = times[i];
    }
    s.receivedFiles = 2;
    s.noticeText = "今日下午停牌";
    s.changePasswordEnabled = true;
    return s;
}

// The ids are every value of MainWindow::Control. The lookup is by QString::number(id) because
// each control carries its number as its object name.
TEST(MainWindowTest, EveryControlIsThereByItsNumberWithItsFixedText) {
    MainWindow w;
    const int ids[] = {1123, 1004, 1005, 1006, 1016, 1012, 1034, 1128, 1139, 1029,
                       1024, 1013, 1015, 1174, 1178, 1027, 1176, 1184, 1187, 1188,
                       1191, 1192, 1017, 1025, 1023, 1007, 1144, 1146, 1009, 1008};
    for (int id : ids) {
        SCOPED_TRACE(id);
        EXPECT_NE(nullptr, w.findChild<QWidget*>(QString::number(id)));
    }
    EXPECT_EQ("Tavrel", w.windowTitle());
    EXPECT_EQ("20170213", w.label(1123)->text());
    EXPECT_EQ("尚未开市", w.label(1029)->text());
    const std::pair<int, const char*> buttons[] = {
        {1144, "修改密码"}, {1146, "查看日志"}, {1009, "文件列表"}, {1008, "参数配置"}};
    for (const auto& [id, text] : buttons) EXPECT_EQ(QString::fromUtf8(text), w.button(id)->text());
    EXPECT_FALSE(w.button(1144)->isEnabled()) << "until the master station accepts the log-on";
    EXPECT_TRUE(w.button(1146)->isEnabled());
    EXPECT_FALSE(w.button(1008)->isEnabled()) << "no settings sheet handed in";

    // The system menu's two commands, in the window's menu.
    QMenu* menu = w.menuBar()->findChild<QMenu*>("systemMenu");
    ASSERT_NE(nullptr, menu);
    QStringList texts;
    // Separators are skipped, so the list holds just the commands in menu order.
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ((QStringList{"关于 Tavrel(&A)...", "查看日志(&V)", "退出(&X)"}), texts);
}

TEST(MainWindowTest, CountersTimesAndColoursFollowTheStatus) {
    MainWindow w;
    StationStatus s = SampleStatus();
    w.showStatus(s);
    const std::pair<int, const char*> texts[] = {
        {1004, "123456789012"},
        {1005, "4567"},
        {1006, "0"},
        {1016, "3"},
        {1012, "0"},
        {1034, "7"},
        {1013, "8001"},
        {1015, "09:30:05"},
        {1174, "120"},
        {1187, "09:30:10"},
        {1178, "33"},
        {1188, "09:30:20"},
        {1027, "8002"},
        {1176, "44"},
        {1191, "09:30:30"},
        {1184, "55"},
        {1192, "09:30:40"},
        {1017, "2"},
        {1029, "连续竞价"},
        {1024, "09:30-11:30, 13:00-15:00"},
        {1025, "今日下午停牌"},
        {1123, "20170213"},
    };
    for (const auto& [id, text] : texts) {
        SCOPED_TRACE(id);
        EXPECT_EQ(QString::fromUtf8(text), w.label(id)->text());
    }
    // Every plain counter and every table time is blue, whatever its value.
    for (int id : {1004, 1005, 1013, 1015, 1017, 1027, 1034, 1174, 1176, 1178, 1184, 1187, 1188,
                   1191, 1192}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(QColor(0, 0, 255), TextColour(w.label(id)));
    }
    EXPECT_EQ(QColor(0, 128, 0), TextColour(w.label(1006))) << "no error packets";
    EXPECT_EQ(QColor(255, 0, 0), TextColour(w.label(1016))) << "lost packets";
    EXPECT_EQ(QColor(0, 128, 0), TextColour(w.label(1012)));
    EXPECT_EQ(QColor(192, 0, 192), TextColour(w.label(1025)));
    EXPECT_EQ(QColor(0, 128, 0), TextColour(w.label(1029))) << "state 40 is open";
    // The link boxes fill their background and draw their text in the same colour, so they read as
    // solid blocks: status 1 gives green (0,255,0), status 0 red.
    for (auto [id, colour] :
         {std::pair<int, QColor>{1128, QColor(0, 255, 0)}, {1139, QColor(255, 0, 0)}}) {
        EXPECT_EQ(colour, w.label(id)->palette().color(QPalette::Window));
        EXPECT_EQ(colour, TextColour(w.label(id)));
        EXPECT_TRUE(w.label(id)->autoFillBackground());
    }
    EXPECT_TRUE(w.button(1144)->isEnabled());

    // The opposite of each.
    s.errorPackets = 1;
    // Each value flips its colour case; clearing changePasswordEnabled must disable 1144 again.
    s.lostPackets = 0;
    s.outOfOrderPackets = 9;
    s.mcastStatus = 0;
    s.tcpStatus = 1;
    s.changePasswordEnabled = false;
    // States 20, 30 and 55 count as open as well as 40; state 10 below does not.
    for (int16_t state : {20, 30, 55}) {
        s.marketState = state;
        w.showStatus(s);
        EXPECT_EQ(QColor(0, 128, 0), TextColour(w.label(1029))) << state;
    }
    s.marketState = 10;
    w.showStatus(s);
    EXPECT_EQ(QColor(255, 0, 0), TextColour(w.label(1006)));
    EXPECT_EQ(QColor(0, 128, 0), TextColour(w.label(1016)));
    EXPECT_EQ(QColor(255, 0, 0), TextColour(w.label(1012)));
    EXPECT_EQ(QColor(255, 0, 0), w.label(1128)->palette().color(QPalette::Window));
    EXPECT_EQ(QColor(0, 255, 0), w.label(1139)->palette().color(QPalette::Window));
    EXPECT_NE(QColor(0, 128, 0), TextColour(w.label(1029))) << "state 10 is not open";
    EXPECT_FALSE(w.button(1144)->isEnabled());
}

TEST(MainWindowTest, IndicatorShowsItsTextInItsColour) {
    MainWindow w;
    w.showIndicator(Indicator{"↑↑　正在接收证券行情...↑↑", Colour{0, 160, 0}});
    EXPECT_EQ("↑↑　正在接收证券行情...↑↑", w.label(1023)->text());
    EXPECT_EQ(QColor(0, 160, 0), TextColour(w.label(1023)));
    // An empty text clears the label. The colour is left unchecked.
    w.showIndicator(Indicator{"", Colour{0, 160, 0}});
    EXPECT_EQ("", w.label(1023)->text());
}

// Handing in the handlers enables 1009 and 1008. A click calls the handler once, and the menu item
// calls the About handler in place of the built-in box.
TEST(MainWindowTest, ButtonsAndMenuHandOnWhatTheOperatorAsksFor) {
    MainWindow w;
    std::vector<std::string> opened;
    w.setDocumentOpener([&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    int about = 0, files = 0, settings = 0;
    w.setAboutHandler([&](QWidget*) { ++about; });
    w.setFileListHandler([&](QWidget*) { ++files; });
    w.setSettingsHandler([&](QWidget*) { ++settings; });
    EXPECT_TRUE(w.button(1009)->isEnabled());
    EXPECT_TRUE(w.button(1008)->isEnabled());
    w.button(1009)->click();
    w.button(1008)->click();
    w.findChild<QAction*>("0x10")->trigger();
    EXPECT_EQ(1, about);
    EXPECT_EQ(1, files);
    EXPECT_EQ(1, settings);
    // openDocument goes through the opener handed in, not the desktop's default program.
    EXPECT_TRUE(w.openDocument("/data/公告.txt"));
    EXPECT_EQ(std::vector<std::string>{"/data/公告.txt"}, opened);
}

// Level 100 lets every level used here through. TearDown detaches the box from the logger so it is
// not written to after the window goes.
class LogBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { w.openLogView(100); }
    void TearDown() override { w.closeLogView(); }
    // Lines put straight into the box, as if shown before.
    void fill(int n) {
        w.logEdit()->clear();
        QString text;
        for (int i = 0; i < n; ++i) text += "old\n";
        w.logEdit()->setPlainText(text);
    }
    // Each line ends in a newline, leaving an empty last block, so a box with n lines has n + 1
    // blocks; an empty box gives 0.
    int lines() const { return w.logEdit()->document()->blockCount() - 1; }
    std::string line(int i) const {
        return w.logEdit()->document()->findBlockByNumber(i).text().toStdString();
    }
    void flush() {
        // velk::log only queues a line for the appender. flush waits until nothing is pending, so
        // the box is complete before it is read, and fails the test if WaitUntil gives up.
        ASSERT_TRUE(qttest::WaitUntil([&] { return w.logAppender()->pendingCount() == 0; }));
    }
    MainWindow w;
};

TEST_F(LogBoxTest, TrimRuleHoldsOnTheRealBox) {
    struct Case {
        const char* name;
        int shown;
        int logged;
        int linesAfter;
        const char* firstNew;  // text of the first new line's message
    };
    // First case: 10000 shown plus one makes 10001, over the limit, so the box is cut to its
    // newest 9500 and m0 is still kept. Second case: 1000 + 9500 also passes 10000, and the result
    // is just the 9500 new lines, so the old ones went first. Third case: of 10003 queued only the
    // newest 10000 are shown, m3 to m10002.
    const Case cases[] = {
        {"10000 lines and one more: 9500", 10000, 1, 9500, "m0"},
        {"1000 shown, 9500 queued: cleared first", 1000, 9500, 9500, "m0"},
        {"more than 10000 queued: the newest 10000", 0, 10003, 10000, "m3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.shown);
        ASSERT_EQ(c.shown, lines());
        for (int i = 0; i < c.logged; ++i) velk::log("Tavrel", 300, "m%d", i);
        flush();
        EXPECT_EQ(c.linesAfter, lines());
        // The new lines sit at the end of the box. The first of them is at index lines() minus
        // their count, capped at 10000 as no more can be shown.
        const int shownNew = std::min(c.logged, 10000);
        const std::string first = line(lines() - shownNew);
        // The message is the last space-separated word of the line, after the timestamp and level
        // label.
        EXPECT_EQ(c.firstNew, first.substr(first.rfind(' ') + 1));
        const std::string last = line(lines() - 1);
        EXPECT_EQ("m" + std::to_string(c.logged - 1), last.substr(last.rfind(' ') + 1));
    }
}

TEST_F(LogBoxTest, LinesCarryTheirLevelsColourAndABoldLabel) {
    // A fixed wall clock makes the timestamp prefix exact, to the millisecond.
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 2, 13, 9, 30, 0, 125);
    w.logEdit()->clear();
    velk::log("RcvController", 500, "错误行");
    velk::log("RcvController", 400, "警告行");
    velk::log("RcvController", 300, "成功登陆行情服务器");
    flush();
    ASSERT_EQ(3, lines());
    EXPECT_EQ("09:30:00.125 Info  成功登陆行情服务器", line(2));
    // Backgrounds by level: 500 light red, 400 yellow, 300 white. Every fragment of a line shares
    // its line's colour.
    const QColor expected[] = {QColor(255, 153, 153), QColor(255, 255, 0), QColor(255, 255, 255)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QTextBlock b = w.logEdit()->document()->findBlockByNumber(i);
        int fragments = 0;
        for (auto it = b.begin(); !it.atEnd(); ++it, ++fragments) {
            const QTextFragment f = it.fragment();
            EXPECT_EQ(expected[i], f.charFormat().background().color());
            const bool label = f.text().startsWith("Error") || f.text().startsWith("Warn") ||
                               f.text().startsWith("Info");
            EXPECT_EQ(label ? QFont::Bold : QFont::Normal, f.charFormat().fontWeight())
                << f.text().toStdString();
        }
        // Three fragments per line: timestamp, bold level label, message; only the label is bold.
        EXPECT_EQ(3, fragments);
    }
}

TEST_F(LogBoxTest, FollowsTheEndUnlessTheOperatorScrolledBack) {
    w.resize(800, 600);
    w.show();
    // Two hundred lines overflow an 800x600 window's box, giving the scroll bar a range to follow.
    for (int i = 0; i < 200; ++i) velk::log("Tavrel", 300, "line %d", i);
    flush();
    QScrollBar* sb = w.logEdit()->verticalScrollBar();
    ASSERT_GT(sb->maximum(), 0);
    EXPECT_EQ(sb->maximum(), sb->value());

    // Scrolled away from the end, new lines must leave the position as it is; back at the maximum,
    // following resumes.
    sb->setValue(10);
    for (int i = 0; i < 50; ++i) velk::log("Tavrel", 300, "more %d", i);
    flush();
    EXPECT_EQ(10, sb->value()) << "the operator reads on undisturbed";
    EXPECT_GT(sb->maximum(), 10);

    sb->setValue(sb->maximum());
    velk::log("Tavrel", 300, "last");
    flush();
    EXPECT_EQ(sb->maximum(), sb->value());
}

TEST_F(LogBoxTest, LevelIsTheViewsOwnAndTheBoxLeavesTheLoggerWhenClosed) {
    w.logEdit()->clear();
    // The level belongs to the view: 400 drops the 300 line but keeps the 400 one.
    w.setLogLevel(400);
    velk::log("Tavrel", 300, "info");
    velk::log("Tavrel", 400, "warn");
    flush();
    EXPECT_EQ(1, lines());
    w.closeLogView();
    EXPECT_EQ(nullptr, w.logAppender());
    velk::log("Tavrel", 500, "after");
    // Gives any queued delivery time to arrive; the closed view must still hold its one line.
    QTest::qWait(20);
    EXPECT_EQ(1, lines());
    // Reopened so TearDown's closeLogView acts on an open view.
    w.openLogView(100);
}

TEST(MainWindowTest, TheMenusAboutItemOpensTheAboutBoxAndTheWindowHasItsIcon) {
    MainWindow w;
    EXPECT_FALSE(w.windowIcon().isNull());
    // The About box runs modally, so ModalAnswerer reads it and clicks OK; otherwise trigger would
    // not return.
    qttest::ModalAnswerer op;
    std::string title, version;
    op.then([&](QWidget* box) {
        auto* about = dynamic_cast<CAboutDlg*>(box);
        ASSERT_NE(nullptr, about) << "not the About box: " << box->windowTitle().toStdString();
        title = about->windowTitle().toStdString();
        version = about->versionLine()->text().toStdString();
        about->okButton()->click();
    });
    w.findChild<QAction*>("0x10")->trigger();
    EXPECT_EQ(1, op.windowsSeen());
    EXPECT_EQ("关于 Tavrel", title);
    // The version line carries the same version date as label 1123.
    EXPECT_EQ("版本日期 20170213", version);
}

}  // namespace
