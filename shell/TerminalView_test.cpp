/*
 * Exercises TerminalView through its public calls only: SummaryLine's format, summary pacing on a
 * plain stream, redrawing the compact line around log lines on a terminal, message boxes sent to
 * the log and error stream, and password prompts read from a pipe the test fills beforehand.
 * Capture hands the view a temporary file as a stream and reads back what was written, so each
 * check works on the exact bytes, control sequences included. Views that ask for passwords are
 * installed with platform::SetUiHost, so the boxes they raise reach the recording log appender.
 */
#include "shell/TerminalView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/support/TestSupport.h"

namespace {

// A stream whose contents the test reads back.
class Capture {
  public:
    // std::tmpfile gives an anonymous read-write file that is removed when the destructor closes
    // it.
    Capture() : f_(std::tmpfile()) {}
    ~Capture() { std::fclose(f_); }
    FILE* stream() { return f_; }
    std::string text() {
        std::fflush(f_);
        std::rewind(f_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.append(buf, n);
        // Seeking back to the end makes the view's later writes append after what was just read
        // instead of overwriting it; C also needs a positioning call between a read and a
        // following write on one stream.
        std::fseek(f_, 0, SEEK_END);
        return out;
    }

  private:
    FILE* f_;
};

// Counts non-overlapping matches, because each search resumes past the whole fragment: "aa" in
// "aaaa" counts 2, not 3.
int Count(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + fragment.size()))
        ++n;
    return n;
}

// Three tables are marked as not received; the first test's expected line lists only the received
// ones that SummaryLine shows.
StationStatus SampleStatus() {
    StationStatus s;
    s.packets = 12345;
    s.bytes = 6789012;
    s.lostPackets = 2;
    s.mcastStatus = 1;
    s.marketStateText = "连续竞价";
    s.openTimeText = "09:30-11:30, 13:00-15:00";
    for (int i = 0; i < kQuoteTableCount; ++i) {
        s.tables[i].fileName = kQuoteTables[i].fileName;
        s.tables[i].received = i != kNqzsxx && i != kNqfgksbxx && i != kNqfgkcjxx;
    }
    // The NQHQ time 93105 is shown as 09:31:05, while the NQXX time 9310512 has two more digits,
    // shown as 09:31:05.12.
    s.tables[kNqhq].count = 3456;
    s.tables[kNqhq].time = 93105;
    s.tables[kNqxx].count = 3500;
    s.tables[kNqxx].time = 9310512;
    return s;
}

// Only the hour, minute and second of now are set, and they open the line as 09:31:07; counters
// the sample leaves at zero still appear as 0.
TEST(TerminalView, SummaryLineNamesEveryValueAndLeavesOutTablesSwitchedOff) {
    platform::WallTime now;
    now.hour = 9;
    now.minute = 31;
    now.second = 7;
    const std::string line = TerminalView::SummaryLine(SampleStatus(), now);
    EXPECT_EQ(
        "09:31:07 状态：组播 正常，TCP 不用 | 包 12345，字节 6789012，错包 0，丢包 2，乱序 0，队列 "
        "0 | 股市 连续竞价 09:30-11:30, 13:00-15:00 | NQHQ.DBF 3456 条 09:31:05，NQXX.DBF 3500 条 "
        "09:31:05.12，NQXYXX.DBF 0 条 --:--:-- | 文件 0",
        line);
    // Multicast status 0 is reported as interrupted, a TCP in use shows as not connected, and a
    // notice text adds its own section at the end.
    StationStatus tcp = SampleStatus();
    tcp.tcpInUse = true;
    tcp.mcastStatus = 0;
    tcp.noticeText = "注意";
    const std::string other = TerminalView::SummaryLine(tcp, now);
    EXPECT_NE(std::string::npos, other.find("组播 中断，TCP 未连接"));
    EXPECT_NE(std::string::npos, other.find("| 特别提示：注意"));
}

// Twenty-one refreshes at the default summaryEvery of 10 give three lines, so the first refresh
// writes one and each tenth refresh after it writes another; the indicator text never reaches the
// stream.
TEST(TerminalView, WithoutATerminalASummaryIsWrittenEveryTenSeconds) {
    Capture out, err;
    TerminalView::Options o;
    o.statusOut = out.stream();
    o.logOut = err.stream();
    TerminalView view(o);
    Indicator receiving{"←←　正在接收证券行情...←←", Colour{0, 160, 0}};
    for (int second = 0; second < 21; ++second) {
        view.showIndicator(receiving);
        view.showStatus(SampleStatus());
    }
    const std::string text = out.text();
    EXPECT_EQ(3, Count(text, "状态：组播 正常"));
    EXPECT_EQ(3, Count(text, "\n"));
    EXPECT_EQ(0, Count(text, "\r")) << "a log file gets no terminal controls";
    EXPECT_EQ(0, Count(text, "正在接收"));
    view.alert();
    // A bell is written only when the status goes to a terminal.
    EXPECT_EQ(0, Count(out.text(), "\a"));
}

// Status and log share one stream, so the order of clearing, log line and redraw can be read from
// the text.
TEST(TerminalView, OnATerminalTheStatusLineIsRedrawnAroundLogLines) {
    Capture out;
    TerminalView::Options o;
    o.statusOut = out.stream();
    o.logOut = out.stream();  // one terminal for both
    o.statusIsTerminal = true;
    TerminalView view(o);
    // Level 300 filters out the 200 message below and keeps the 400 one, which is written with the
    // name Warn.
    view.openLogView(300);
    view.showStatus(SampleStatus());
    view.showIndicator(Indicator{"↑↑　正在接收证券行情...↑↑", Colour{0, 128, 0}});
    velk::log("RcvController", 200, "below the view's level");
    velk::log("RcvController", 400, "警告一行");
    view.closeLogView();
    velk::log("RcvController", 500, "after the view closed");
    const std::string text = out.text();
    EXPECT_EQ(0, Count(text, "below the view's level"));
    EXPECT_EQ(0, Count(text, "after the view closed"));
    // The status line is cleared, the log line written, the status drawn again.
    const size_t logAt = text.find("Warn   RcvController: 警告一行\n");
    ASSERT_NE(std::string::npos, logAt) << text;
    // The erase sequence (carriage return, then ESC [K to clear the line) is 4 bytes and ends 13
    // bytes before the level name, which is where the log line begins.
    EXPECT_EQ("\r\033[K", text.substr(logAt - 13 - 4, 4));
    const std::string after = text.substr(logAt);
    // After the log line the compact line is drawn again from the stored status and indicator, led
    // by the same erase sequence.
    EXPECT_NE(std::string::npos, after.find("\r\033[K组播● TCP- 包 12345 错 0 丢 2 乱 0 队 0 │ "
                                            "连续竞价 │ 行情 3456 09:31:05 信息 3500 │ ↑↑"))
        << after;
    view.alert();
    EXPECT_EQ(1, Count(out.text(), "\a"));
}

// With no log view open, an error box is logged at level 500 and also written to the error stream;
// its one button gives Ok.
TEST(TerminalView, BoxesGoToTheLogAndToTheTerminalUnlessTheLogViewShowsThem) {
    testsupport::CaptureAppender log;
    Capture err;
    TerminalView::Options o;
    o.logOut = err.stream();
    o.statusOut = err.stream();
    TerminalView view(o);
    platform::MessageBoxRequest r;
    r.text = "创建日志路径时出错，程序退出！";
    r.title = "严重错误";
    r.icon = platform::BoxIcon::Error;
    EXPECT_EQ(platform::BoxResult::Ok, view.messageBox(r));
    EXPECT_EQ(1, log.count("[严重错误] 创建日志路径时出错，程序退出！", "Tavrel", 500));
    EXPECT_EQ(1, Count(err.text(), "[严重错误] 创建日志路径时出错，程序退出！\n"));

    // Once a log view is open, the box reaches the stream only through it, logged at 300 for a
    // question, so it is not written twice; the default No is returned without reading any answer.
    view.openLogView(300);
    r.text = "真的要退出本程序吗？";
    r.title = "退出确认";
    r.icon = platform::BoxIcon::Question;
    r.buttons = platform::BoxButtons::YesNo;
    r.defaultResult = platform::BoxResult::No;
    EXPECT_EQ(platform::BoxResult::No, view.messageBox(r));
    // Once, through the log view.
    EXPECT_EQ(1, Count(err.text(), "真的要退出本程序吗？"));
    EXPECT_EQ(1, log.count("[退出确认] 真的要退出本程序吗？", "Tavrel", 300));
}

// Without a terminal the password is refused at once, the output is left untouched and the log
// tells the operator to use -p.
TEST(TerminalView, PasswordIsReadFromTheTerminalOrRefusedWithoutOne) {
    testsupport::CaptureAppender log;
    Capture err;
    TerminalView::Options o;
    o.logOut = err.stream();
    o.statusOut = err.stream();
    {
        TerminalView view(o);
        platform::SetUiHost(&view);
        std::string password = "unchanged";
        EXPECT_FALSE(view.askPassword("S0001", &password));
        EXPECT_EQ("unchanged", password);
        EXPECT_EQ(1, log.count("请用 -p 给出密码"));
        // The host is cleared before the view goes out of scope, so nothing keeps a pointer to a
        // destroyed view.
        platform::SetUiHost(nullptr);
    }
    struct Case {
        const char* typed;
        bool given;
        const char* password;
        int emptyAnswers;
    };
    // Each empty line raises one reminder box and is asked again; 26 letters are cut to the
    // field's 20; end of input before a full line refuses with the interrupt box, even after text
    // with no newline.
    const Case cases[] = {
        {"secret\n", true, "secret", 0},
        {"\n\nabcdefghijklmnopqrstuvwxyz\n", true, "abcdefghijklmnopqrst", 2},
        {"", false, "", 0},
        {"\nunfinished", false, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        log.clear();
        int fds[2];
        // Closing the write end lets the reader see end of input once the typed text is used up;
        // the strings are small enough that the write cannot block.
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(ssize_t(strlen(c.typed)), write(fds[1], c.typed, strlen(c.typed)));
        close(fds[1]);
        o.inputFd = fds[0];
        // inputIsTerminal tells the view to read although the descriptor is a pipe.
        o.inputIsTerminal = true;
        TerminalView view(o);
        platform::SetUiHost(&view);
        std::string password;
        EXPECT_EQ(c.given, view.askPassword("S0001", &password));
        EXPECT_EQ(c.password, password);
        EXPECT_EQ(c.emptyAnswers, log.count("请输入系统密码！"));
        EXPECT_EQ(c.given ? 0 : 1, log.count("请输入密码，系统中断!"));
        EXPECT_EQ(0, log.count("secret"));
        platform::SetUiHost(nullptr);
        close(fds[0]);
    }
    // The prompt names the station, and the typed password never reaches the error stream or the
    // log.
    EXPECT_NE(std::string::npos, err.text().find("请输入系统密码（小站号：S0001）："));
    EXPECT_EQ(std::string::npos, err.text().find("secret")) << "the password is not echoed";
}

// Three answers are read, old, new and confirmation, before they are checked; only the missing or
// failing ones are then asked again, each failure logged as one box.
TEST(TerminalView, PasswordChangeIsAskedWithoutEchoAndCheckedAsTheDialogChecks) {
    testsupport::CaptureAppender log;
    Capture err;
    TerminalView::Options o;
    o.logOut = err.stream();
    o.statusOut = err.stream();
    {
        TerminalView view(o);
        std::string oldPw = "x", newPw = "y";
        // Without a terminal nothing is read and the outputs keep their values.
        EXPECT_FALSE(view.askPasswordChange("S0001", &oldPw, &newPw)) << "no terminal";
        EXPECT_EQ("x", oldPw);
    }
    struct Case {
        const char* typed;
        bool given;
        const char* oldPw;
        const char* newPw;
        std::vector<const char*> boxes;
    };
    // In the second case the empty old password is asked again after the new ones; in the fourth
    // the comparison is case-sensitive, so both new fields are asked again; the last ends before a
    // confirmation and is refused.
    const Case cases[] = {
        {"old1\nnew1\nnew1\n", true, "old1", "new1", {}},
        // Empty old password: only it is asked again.
        {"\nnew1\nnew1\nold1\n", true, "old1", "new1", {"请输入旧密码！"}},
        {"old1\nnew1\n\nnew1\n", true, "old1", "new1", {"请再一次输入新密码！"}},
        // A confirmation that differs (in letter case): both asked again.
        {"old1\nnew1\nNEW1\nnew2\nnew2\n", true, "old1", "new2", {"新密码不一致"}},
        {"old1\nnew1\n", false, "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        log.clear();
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(ssize_t(strlen(c.typed)), write(fds[1], c.typed, strlen(c.typed)));
        close(fds[1]);
        o.inputFd = fds[0];
        o.inputIsTerminal = true;
        TerminalView view(o);
        platform::SetUiHost(&view);
        std::string oldPw, newPw;
        EXPECT_EQ(c.given, view.askPasswordChange("S0001", &oldPw, &newPw));
        // The outputs are compared only for accepted cases, since a refusal leaves them
        // unspecified here.
        if (c.given) {
            EXPECT_EQ(c.oldPw, oldPw);
            EXPECT_EQ(c.newPw, newPw);
        }
        for (const char* box : c.boxes) EXPECT_EQ(1, log.count(box)) << log.dump();
        EXPECT_EQ(0, log.count("new1"));
        platform::SetUiHost(nullptr);
        close(fds[0]);
    }
    const std::string shown = err.text();
    EXPECT_NE(std::string::npos, shown.find("修改密码（小站号：S0001）"));
    EXPECT_NE(std::string::npos, shown.find("确认新密码："));
    EXPECT_EQ(std::string::npos, shown.find("new1")) << "nothing typed is echoed";
}

}  // namespace
