/*
 * Tests DailyLogName under a fake clock, and PrintFileList on a list file in a temporary
 * directory, including an injected open failure.
 */
#include "shell/ListFiles.h"

#include <gtest/gtest.h>

#include "files/ReceivedFileList.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads the whole file from its start, so each check sees everything written to that stream so
// far.
std::string Contents(FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
}

TEST(ListFiles, DayFilesAreNamedByTheDateInTheLogDirectory) {
    platform::ScopedFakeClock clock;  // 13 February
    CRcvConf conf;
    // The test expects the trailing space and backslash of the log path to be dropped.
    conf.szLogPath = "/srv/station/Log \\";
    EXPECT_EQ("/srv/station/Log/NQHQ0213.Lst", DailyLogName(conf, ".Lst"));
    EXPECT_EQ("/srv/station/Log/NQHQ0213.Log", DailyLogName(conf, ".Log"));
}

TEST(ListFiles, PrintsTheNumberedLinesAndSaysWhenTheListCannotBeRead) {
    testsupport::TempDir dir;
    const std::string list = dir.file("NQHQ0213.Lst");
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // A missing list file is no error: nothing is printed and 0 is returned.
    EXPECT_EQ(0, PrintFileList(list, out, err));  // no list yet: nothing received
    EXPECT_EQ("", Contents(out));
    const platform::WallTime t = platform::ToLocal(platform::FromLocal(2017, 2, 13, 10, 15, 7));
    ASSERT_TRUE(files::AppendListLine(list, files::ListLine(t, 12, 1486949400, "/s/公告.txt")));
    EXPECT_EQ(0, PrintFileList(list, out, err));
    EXPECT_EQ("    1: 10:15:07         12         12  " + files::LocalTimeText(1486949400) +
                  "  /s/公告.txt\n",
              Contents(out));
    platform::faults::ScopedFileFaults faults;
    // The injected EACCES open fault on ".Lst" makes the existing list unreadable, so 1 is
    // returned and the message goes to err.
    faults.add({platform::FileOp::Open, 0, 1, platform::FileCause::AccessDenied, EACCES, ".Lst"});
    EXPECT_EQ(1, PrintFileList(list, out, err));
    EXPECT_EQ("不能打开或读取文件列表文件 " + list + " ！\n", Contents(err));
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
