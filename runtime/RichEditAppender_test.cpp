/*
 * Tests the log-box appender against in-memory fakes: FakeBox keeps the lines it is given and
 * counts clears, deleted lines and scrolls, while FakeDialog hands out its box only for control id
 * 1007 and records each notification it is asked to post. Each test builds an appender on a fresh
 * dialog, queues events with append, usually calls flush itself as the window thread would, and
 * then checks the box. Between them the tests cover trimming at the line limit, the drawn line's
 * runs and colours, level filtering with one post per batch, a missing or vanished control,
 * following the end, and the queue bound under several threads.
 */
#include "runtime/RichEditAppender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"

namespace {

using Appender = velk::SimpleLogger::RichEditAppender;

// Stands for the rich-text box; `deleted` and `clears` let a test tell a partial trim from a full
// clear.
class FakeBox : public velk::RichEditBox {
  public:
    bool exists() const override { return alive; }
    int lineCount() const override { return int(lines.size()); }
    void clear() override {
        lines.clear();
        ++clears;
    }
    void deleteFirstLines(int n) override {
        deleted += n;
        // The appender asks for fewer lines than the box holds: it deletes only when n + trimLines
        // < maxLines, so lines + n + trimLines - maxLines is below lines.
        lines.erase(lines.begin(), lines.begin() + n);
    }
    bool endVisible() const override { return atEnd; }
    void appendLine(const velk::RichLine& line) override { lines.push_back(line); }
    void scrollToEnd() override { ++scrolls; }
    // Stands for lines shown before the appender was made; they read "old" so they cannot be
    // mistaken for new events.
    void fill(int n) {
        for (int i = 0; i < n; ++i) lines.push_back(velk::RichLine{{}, {{"old\n", false}}});
    }

    bool alive = true;
    // Setting this false acts as a reader who has scrolled away from the end.
    bool atEnd = true;
    std::vector<velk::RichLine> lines;
    int clears = 0;
    int deleted = 0;
    int scrolls = 0;
};

class FakeDialog : public velk::RichEditDialog {
  public:
    // Any other id yields nullptr, which gives the appender no control.
    velk::RichEditBox* richEditItem(int id) override { return id == 1007 ? &box : nullptr; }
    void postNotify(int message, void* wParam, intptr_t lParam) override {
        ++posts;
        lastMessage = message;
        lastWParam = wParam;
        lastLParam = lParam;
    }
    FakeBox box;
    // Atomic because the threaded test below posts from four threads at once.
    std::atomic<int> posts{0};
    int lastMessage = 0;
    void* lastWParam = nullptr;
    intptr_t lastLParam = -1;
};

// Every event carries 09:30:05.007 local time, so the time run of a formatted line is known in
// advance.
velk::LogEvent Event(int level, const std::string& text, const std::string& module = "Tavrel") {
    velk::LogEvent e;
    e.module = module;
    e.level = level;
    e.text = text;
    e.seconds = platform::FromLocal(2017, 2, 13, 9, 30, 5);
    e.millis = 7;
    return e;
}

// With the default limits of 10000 and 500: in the first case, 10000 + 1 > 10000 and 1 + 500 <
// 10000, so 10000 + 1 + 500 - 10000 = 501 lines go and 9499 + 1 = 9500 remain. In the third, 9500
// + 500 >= 10000, so the box is cleared. In the fourth, append has already dropped e0..e4, and 0 +
// 10000 does not exceed the limit.
TEST(RichEditAppenderTest, TrimKeepsTheBoxBelowItsLimitWithSpareLinesFreedAtOnce) {
    struct Case {
        const char* name;
        int shown;
        int pending;
        int clears;
        int deleted;
        int linesAfter;
        int firstPending;  // the index of the first event shown
    };
    const Case cases[] = {
        {"a full box and one more line frees 501", 10000, 1, 0, 501, 9500, 0},
        {"a box with room is not touched", 9000, 1000, 0, 0, 10000, 0},
        {"pending and spare lines fill the box: cleared", 1000, 9500, 1, 0, 9500, 0},
        {"more pending than the box holds: the newest only", 0, 10005, 0, 0, 10000, 5},
        {"a shown line and more than the box holds", 3, 10001, 1, 0, 10000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDialog d;
        d.box.fill(c.shown);
        Appender a(&d, 1007, 1124, 0);
        // Level 300 meets the default minimum of 300, so every event is queued.
        for (int i = 0; i < c.pending; ++i) a.append(Event(300, "e" + std::to_string(i)));
        a.flush();
        EXPECT_EQ(c.clears, d.box.clears);
        EXPECT_EQ(c.deleted, d.box.deleted);
        EXPECT_EQ(c.linesAfter, d.box.lineCount());
        // The new events are the last pending - firstPending lines of the box; in the first case
        // 9500 - 1 = 9499.
        const size_t firstShown = size_t(d.box.lineCount() - (c.pending - c.firstPending));
        EXPECT_EQ("e" + std::to_string(c.firstPending) + "\n",
                  d.box.lines[firstShown].runs.back().text);
        EXPECT_EQ("e" + std::to_string(c.pending - 1) + "\n", d.box.lines.back().runs.back().text);
        EXPECT_EQ(0u, a.pendingCount());
    }
}

// A limit of 0 turns trimming off both in append and in flush, so 10000 + 20 lines stay.
TEST(RichEditAppenderTest, NoLimitKeepsEveryLine) {
    FakeDialog d;
    d.box.fill(10000);
    Appender a(&d, 1007, 1124, 0);
    a.setMaxLines(0);
    for (int i = 0; i < 20; ++i) a.append(Event(300, "x"));
    a.flush();
    EXPECT_EQ(10020, d.box.lineCount());
    EXPECT_EQ(0, d.box.deleted);
}

TEST(RichEditAppenderTest, LineShowsTimeBoldLabelOptionalModuleAndBackgroundByLevel) {
    FakeDialog d;
    Appender a(&d, 1007, 1124, 0);
    a.setLevel(100);
    struct Case {
        int level;
        const char* label;
        velk::RichColour background;
    };
    // "%-5s " leaves "Detail", already six characters long, with just its one space, and 250, not
    // a named level, is labelled "Debug"; only 500 and 400 change the background.
    const Case cases[] = {
        {500, "Error ", {255, 153, 153}}, {400, "Warn  ", {255, 255, 0}},
        {300, "Info  ", {255, 255, 255}}, {200, "Detail ", {255, 255, 255}},
        {250, "Debug ", {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const velk::RichLine line = a.Format(Event(c.level, "文件 a.txt 已删除！"));
        EXPECT_EQ(c.background, line.background);
        ASSERT_EQ(3u, line.runs.size());
        EXPECT_EQ("09:30:05.007 ", line.runs[0].text);
        EXPECT_FALSE(line.runs[0].bold);
        EXPECT_EQ(c.label, line.runs[1].text);
        EXPECT_TRUE(line.runs[1].bold);
        EXPECT_EQ("文件 a.txt 已删除！\n", line.runs[2].text);
        EXPECT_FALSE(line.runs[2].bold);
    }

    // The module is right-aligned in 15 columns: "RcvController" has 13 characters, so 2 spaces
    // follow the time's own space; longer names are not cut.
    a.setShowModule(true);
    EXPECT_EQ("09:30:05.007   RcvController:",
              a.Format(Event(300, "t", "RcvController")).runs[0].text);
    EXPECT_EQ("09:30:05.007 AVeryLongModuleName:",
              a.Format(Event(300, "t", "AVeryLongModuleName")).runs[0].text);
}

// The limit counts UTF-8 characters, not bytes: the four 3-byte characters are kept whole, a
// shorter text is untouched, and 0 means no limit.
TEST(RichEditAppenderTest, LongTextsAreCutToWholeCharacters) {
    FakeDialog d;
    Appender a(&d, 1007, 1124, 0);
    a.setMaxLineChars(4);
    EXPECT_EQ("行情数据\n", a.Format(Event(300, "行情数据初始化失败")).runs[2].text);
    EXPECT_EQ("abc\n", a.Format(Event(300, "abc")).runs[2].text);
    a.setMaxLineChars(0);
    const std::string big(20000, 'x');
    EXPECT_EQ(big + "\n", a.Format(Event(300, big)).runs[2].text);
}

// Only the first event into an empty queue posts; the wParam is the appender itself, so the window
// can tell which appender to flush.
TEST(RichEditAppenderTest, AppendQueuesAndPostsOncePerBatchOnlyWhatItsLevelTakes) {
    FakeDialog d;
    Appender a(&d, 1007, 1124, 0);
    a.setLevel(400);
    a.append(Event(300, "info"));
    EXPECT_EQ(0, d.posts.load());
    EXPECT_EQ(0u, a.pendingCount());
    a.append(Event(400, "warn"));
    a.append(Event(500, "error"));
    EXPECT_EQ(1, d.posts.load()) << "the second event joins the batch already announced";
    EXPECT_EQ(1124, d.lastMessage);
    EXPECT_EQ(&a, d.lastWParam);
    EXPECT_EQ(0, d.lastLParam);
    EXPECT_TRUE(d.box.lines.empty()) << "the box is drawn only by flush";
    a.flush();
    EXPECT_EQ(2, d.box.lineCount());
    a.append(Event(500, "again"));
    EXPECT_EQ(2, d.posts.load());
}

// Id 1099 gives no control, so append returns before queuing or posting; with a vanished box,
// flush has already emptied the queue before it finds the box gone.
TEST(RichEditAppenderTest, WithoutTheControlNothingIsQueuedAndAGoneControlDropsThePending) {
    FakeDialog d;
    Appender none(&d, 1099, 1124, 0);
    none.append(Event(500, "x"));
    EXPECT_EQ(0u, none.pendingCount());
    EXPECT_EQ(0, d.posts.load());

    Appender a(&d, 1007, 1124, 0);
    a.append(Event(500, "x"));
    d.box.alive = false;
    a.flush();
    EXPECT_EQ(0u, a.pendingCount());
    EXPECT_TRUE(d.box.lines.empty());
}

// Whether to scroll is read before each line is added, so a reader scrolled away is not pulled
// back.
TEST(RichEditAppenderTest, FollowsTheEndOnlyWhileTheEndIsInView) {
    FakeDialog d;
    Appender a(&d, 1007, 1124, 0);
    for (int i = 0; i < 3; ++i) a.append(Event(300, "x"));
    a.flush();
    EXPECT_EQ(3, d.box.scrolls);

    d.box.atEnd = false;  // the operator scrolled back to read
    for (int i = 0; i < 3; ++i) a.append(Event(300, "y"));
    a.flush();
    EXPECT_EQ(3, d.box.scrolls);
}

// 4000 events reach a queue capped at 100 by append itself; after flush the box holds exactly
// those 100.
TEST(RichEditAppenderTest, AWindowThatStopsFlushingHoldsNoMoreThanTheBoxCouldShow) {
    FakeDialog d;
    Appender a(&d, 1007, 1124, 0);
    a.setMaxLines(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&a, t] {
            for (int i = 0; i < 1000; ++i) a.append(Event(300, std::to_string(t)));
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(100u, a.pendingCount());
    a.flush();
    EXPECT_EQ(100, d.box.lineCount());
}

}  // namespace
