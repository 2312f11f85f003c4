/*
 * Tests the logger through its process-wide registry: each test makes an appender, registers it,
 * logs through the free log function, removes it again, and then reads back the file or the
 * captured text. A fake clock fixes the timestamps, while injected file faults and a lowered
 * file-size limit make writes fail the way a full disk would.
 */
#include "runtime/SimpleLogger.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace velk {
namespace {

using testsupport::CaptureAppender;
using testsupport::ReadFile;
using testsupport::TempDir;

// The expected bytes after the colon are the message in GBK, and the stamp comes from the fake
// clock.
TEST(FileAppender, WritesTheExactLineInGbkWithCrLf) {
    TempDir dir;
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 2, 13, 9, 30, 0, 125);
    std::string path = dir.file("NQHQ0213.Log");
    {
        SimpleLogger::FileAppender file(path);
        SimpleLogger::addAppender(&file);
        log("RcvController", 300, "成功登陆行情服务器");
        SimpleLogger::removeAppender(&file);
    }
    EXPECT_EQ(ReadFile(path),
              "2017-02-13 09:30:00.125 RcvController:"
              "\xB3\xC9\xB9\xA6\xB5\xC7\xC2\xBD\xD0\xD0\xC7\xE9\xB7\xFE\xCE\xF1\xC6\xF7\r\n");
}

// With minimum 200, level 199 is dropped and 250 is kept, since accepts uses >=. The text's three
// line feeds and the line's own ending give four CR LF pairs in a row, with no bare "\n\n".
TEST(FileAppender, FiltersByLevelAndWritesLineFeedsInsideTextAsCrLf) {
    TempDir dir;
    std::string path = dir.file("x.Log");
    SimpleLogger::FileAppender file(path);
    file.setLevel(200);
    SimpleLogger::addAppender(&file);
    log("Dbf", 199, "below");
    log("Dbf", 250, "between");
    log("RcvController", 300, "系统退出！\n\n\n");
    SimpleLogger::removeAppender(&file);
    std::string text = ReadFile(path);
    EXPECT_EQ(text.find("below"), std::string::npos);
    EXPECT_NE(text.find("Dbf:between\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\n\r\n\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// Neither open nor create can succeed in a missing directory, so append returns at once; no
// assertion follows the log call.
TEST(FileAppender, AnUnopenableFileDropsEvents) {
    SimpleLogger::FileAppender file("/nonexistent-dir/x.Log");
    EXPECT_FALSE(file.isOpen());
    SimpleLogger::addAppender(&file);
    log("Tavrel", 500, "nothing happens");
    SimpleLogger::removeAppender(&file);
}

// Every line of a log file, without its CR LF; a torn line shows up as one
// that does not start with its date or is not ended.
std::vector<std::string> LinesOf(const std::string& text, bool* allEnded) {
    std::vector<std::string> lines;
    size_t pos = 0;
    *allEnded = true;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        // A last piece without CR LF is a line that was left unfinished.
        if (end == std::string::npos) {
            *allEnded = false;
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

TEST(FileAppender, LinesLostToAFullDiskAreCountedAndReportedOnceWritingWorksAgain) {
    TempDir dir;
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 2, 13, 10, 0, 0, 0);
    const std::string path = dir.file("NQHQ0213.Log");
    SimpleLogger::FileAppender file(path);
    SimpleLogger::addAppender(&file);
    log("Tavrel", 300, "before");
    {
        platform::faults::ScopedFileFaults faults;
        // While the faults are in scope, the three writes of the loop fail with ENOSPC.
        faults.add({platform::FileOp::Write, 0, 3, platform::FileCause::Other, ENOSPC, "NQHQ0213"});
        for (int i = 0; i < 3; ++i) log("RcvController", 500, "lost %d", i);
        EXPECT_EQ(file.linesLost(), 3);
    }
    // The first write after the outage puts out the report with strerror(ENOSPC) and the count 3,
    // then "after"; "later" is written normally, for four lines in all.
    log("Tavrel", 300, "after");
    log("Tavrel", 300, "later");
    SimpleLogger::removeAppender(&file);
    EXPECT_EQ(file.linesLost(), 0);

    bool ended = false;
    const auto lines = LinesOf(ReadFile(path), &ended);
    EXPECT_TRUE(ended);
    ASSERT_EQ(lines.size(), 4u) << ReadFile(path);
    EXPECT_EQ(lines[0], "2017-02-13 10:00:00.000 Tavrel:before");
    EXPECT_EQ(lines[1],
              "2017-02-13 10:00:00.000 Tavrel:" +
                  platform::Utf8ToGbk("日志文件曾写入失败（" + std::string(std::strerror(ENOSPC)) +
                                      "），3 行未能写入，现已恢复写入"));
    EXPECT_EQ(lines[2], "2017-02-13 10:00:00.000 Tavrel:after");
    EXPECT_EQ(lines[3], "2017-02-13 10:00:00.000 Tavrel:later");
}

TEST(FileAppender, ALineThatOnlyPartlyFitsIsTakenBackWhole) {
    TempDir dir;
    const std::string path = dir.file("part.Log");
    SimpleLogger::FileAppender file(path);
    SimpleLogger::addAppender(&file);
    log("Tavrel", 300, "first");
    const int64_t size = int64_t(ReadFile(path).size());

    // The file may grow by 40 bytes only: the next line of 300 goes out in
    // part before the write fails, as on a disk that fills up mid-line.
    struct sigaction ignore {
    }, before{};
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; when it is
    // ignored, the write fails with an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Room for 40 more bytes, while the next line needs over 300, so the write stops part way.
    small.rlim_cur = rlim_t(size + 40);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log("Tavrel", 500, "%s", std::string(300, 'x').c_str());
    // The limits are restored before any assertion, so that later writes are not limited.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(file.linesLost(), 1);
    EXPECT_EQ(int64_t(ReadFile(path).size()), size) << "the partial line is taken back";

    // This event first writes the report counting 1 lost line, then itself.
    log("Tavrel", 300, "second");
    SimpleLogger::removeAppender(&file);
    bool ended = false;
    const auto lines = LinesOf(ReadFile(path), &ended);
    EXPECT_TRUE(ended);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" Tavrel:first"), std::string::npos);
    EXPECT_NE(lines[1].find(platform::Utf8ToGbk("1 行未能写入")), std::string::npos);
    EXPECT_NE(lines[2].find(" Tavrel:second"), std::string::npos);
    // No 'x' anywhere shows that the partial bytes were cut off.
    EXPECT_EQ(ReadFile(path).find('x'), std::string::npos);
}

// 20000 characters do not fit the 512-byte first pass of format, so the exact-size second pass is
// used.
TEST(Logger, LongMessagesAreWrittenWhole) {
    TempDir dir;
    std::string path = dir.file("long.Log");
    SimpleLogger::FileAppender file(path);
    SimpleLogger::addAppender(&file);
    std::string big(20000, 'x');
    log("Tavrel", 300, "%s|end", big.c_str());
    SimpleLogger::removeAppender(&file);
    std::string text = ReadFile(path);
    EXPECT_NE(text.find(big + "|end\r\n"), std::string::npos);
}

// %lld and %llu, with the largest unsigned 64-bit value, show that no digit is lost on the way to
// the text.
TEST(Logger, SixtyFourBitCountersKeepEveryDigit) {
    CaptureAppender cap;
    log("RcvController", 300, "共收到 %lld 个包，合计 %lld 字节。%d %s %llu", 5000000000LL, -7LL,
        42, "ok", 18446744073709551615ULL);
    ASSERT_EQ(cap.events().size(), 1u);
    EXPECT_EQ(cap.events()[0].text,
              "共收到 5000000000 个包，合计 -7 字节。42 ok 18446744073709551615");
    EXPECT_EQ(cap.events()[0].module, "RcvController");
}

TEST(Logger, LevelLabels) {
    EXPECT_STREQ(LevelLabel(500), "Error");
    EXPECT_STREQ(LevelLabel(400), "Warn");
    EXPECT_STREQ(LevelLabel(300), "Info");
    EXPECT_STREQ(LevelLabel(200), "Detail");
    // 250 is no named level and falls to the default label.
    EXPECT_STREQ(LevelLabel(250), "Debug");
    EXPECT_STREQ(LevelLabel(100), "Debug");
}

// Each thread writes its own letter at its own length, so any line mixed from two threads fails
// the comparison; whole lines rely on deliver holding the registry lock across each append.
TEST(Logger, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    std::string path = dir.file("threads.Log");
    SimpleLogger::FileAppender file(path);
    SimpleLogger::addAppender(&file);
    std::vector<std::thread> threads;
    const int kThreads = 4, kLines = 300;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string body(200 + t * 50, char('a' + t));
            for (int i = 0; i < kLines; ++i) log("T", 300, "%d:%s", t, body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    SimpleLogger::removeAppender(&file);

    std::string text = ReadFile(path);
    int lines = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        size_t colon = line.find("T:");
        ASSERT_NE(colon, std::string::npos);
        // The thread's digit is the first character after "T:".
        int t = line[colon + 2] - '0';
        std::string expected =
            std::string(1, char('0' + t)) + ":" + std::string(200 + t * 50, char('a' + t));
        EXPECT_EQ(line.substr(colon + 2), expected);
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(ConsoleAppender, ShowsTheLevelLabelInUtf8) {
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 2, 13, 9, 30, 0, 5);
    // Zeroed so that the text written by fmemopen ends in a NUL for EXPECT_STREQ.
    char buf[256] = {};
    FILE* mem = fmemopen(buf, sizeof buf, "w");
    SimpleLogger::ConsoleAppender console(mem);
    SimpleLogger::addAppender(&console);
    log("Tavrel", 400, "信道切换");
    // Level 200 is below the default minimum of 300, so this line never appears.
    log("Tavrel", 200, "hidden");
    SimpleLogger::removeAppender(&console);
    fclose(mem);
    EXPECT_STREQ(buf, "09:30:00.005 Warn   Tavrel: 信道切换\n");
}

}  // namespace
}  // namespace velk
