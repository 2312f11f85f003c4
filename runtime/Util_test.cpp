/*
 * Tests the Util helpers. Text, switch and trim behaviour is checked against tables of cases. File
 * helpers run in a temporary directory. Tick and date logic runs under a fake clock.
 * DeleteOldFiles is driven by file ages set in seconds, an injected removal failure and a
 * read-only file, while a capturing appender counts the messages it logs with their module and
 * level.
 */
#include "runtime/Util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Clock.h"
#include "platform/File.h"
#include "tests/support/TestSupport.h"

namespace velk::util {
namespace {

using testsupport::TempDir;

TEST(Util, TextAndSwitches) {
    struct {
        const char *a, *b;
        int same;
    } texts[] = {{"fileLogLevel", "fileloglevel", 0},
                 {"fileLogLevel", "fileLogLevel1", -1},
                 {"", "", 0},
                 {"abc", "abd", -1}};
    // Case is ignored but length is not: "fileLogLevel1" fails on length alone, and two empty
    // texts match.
    for (auto& c : texts) EXPECT_EQ(SameTextNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;

    struct {
        const char* text;
        bool on;
    } switches[] = {{"1", true},     {"ON", true}, {"On", true}, {"yes", true}, {"YES", true},
                    {"TRUE", false}, {"2", false}, {"", false},  {"0", false},  {"onn", false}};
    // "TRUE" and "onn" show that no other spelling and no longer text beginning with a switch word
    // is accepted.
    for (auto& c : switches) EXPECT_EQ(ParseSwitch(c.text), c.on) << "'" << c.text << "'";
}

TEST(Util, TrimPath) {
    struct {
        const char *in, *out;
    } cases[] = {{"  /data/nq \\\\ ", "/data/nq"},
                 {"/data/nq/", "/data/nq"},
                 {"\t/x\r\n", "/x"},
                 {"rel", "rel"},
                 {"", ""}};
    // The first case ends in a blank, two backslashes and a blank, all stripped in one trailing
    // run.
    for (auto& c : cases) EXPECT_EQ(TrimPath(c.in), c.out) << "'" << c.in << "'";
}

TEST(Util, EnsureDirCreatesOneLevelOnly) {
    TempDir dir;
    EXPECT_EQ(EnsureDir(dir.file("Log") + "\\\\ "), 0);
    EXPECT_TRUE(platform::IsDirectory(dir.file("Log")));
    EXPECT_EQ(EnsureDir(dir.file("Log")), 0);   // already there
    // "a" does not exist, and EnsureDir does not create it.
    EXPECT_EQ(EnsureDir(dir.file("a/b")), -1);  // parents are never created
}

TEST(Util, FileHelpers) {
    TempDir dir;
    std::string f = dir.file("NQHQ0213.Log");
    EXPECT_FALSE(FileExists(f));
    EXPECT_EQ(EnsureFile(f), 0);
    EXPECT_TRUE(FileExists(f));
    EXPECT_EQ(testsupport::ReadFile(f), "");
    testsupport::WriteFile(f, "kept");
    EXPECT_EQ(EnsureFile(f), 0);  // an existing file is left alone
    EXPECT_EQ(testsupport::ReadFile(f), "kept");
    EXPECT_EQ(EnsureFile(dir.file("no/dir/x")), -1);

    // 40000 bytes need three reads of data from the 16384-byte buffer (16384, 16384 and 7232)
    // before the empty read that ends the copy.
    std::string big(40000, 'q');
    testsupport::WriteFile(dir.file("src"), big);
    ASSERT_TRUE(platform::SetFileTimes(dir.file("src"), 1400000000, 1500000000));
    ASSERT_TRUE(CopyFileKeepTimes(dir.file("src"), dir.file("dst")));
    EXPECT_EQ(testsupport::ReadFile(dir.file("dst")), big);
    platform::FileStatus st;
    ASSERT_TRUE(platform::StatFile(dir.file("dst"), &st));
    EXPECT_EQ(st.modified, 1500000000);
    // Open fails on the missing source, so the function returns before creating dst2.
    EXPECT_FALSE(CopyFileKeepTimes(dir.file("missing"), dir.file("dst2")));
}

TEST(Util, ElapsedSinceAZeroOrFutureTickStartsAtNow) {
    platform::ScopedFakeClock clock;
    clock.setTick(5000);
    uint32_t tick = 0;
    EXPECT_EQ(ElapsedSince(tick), 0u);
    EXPECT_EQ(tick, 5000u);
    clock.advance(250);
    EXPECT_EQ(ElapsedSince(tick), 250u);
    uint32_t ahead = 9000;
    EXPECT_EQ(ElapsedSince(ahead), 0u);
    EXPECT_EQ(ahead, 5250u);
    // The tick is set before the wrap and read after it: 0xFFFFFFF0 + 0x20 wraps to 0x10, and 0x10
    // - 0xFFFFFF00 is 0x110 modulo 2^32.
    clock.setTick(0xFFFFFFF0u);
    uint32_t before = 0xFFFFFF00u;
    clock.advance(0x20);  // wrapped
    EXPECT_EQ(ElapsedSince(before), 0x110u);
}

TEST(Util, DatesAndTimes) {
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 3, 9, 10, 0, 0);
    EXPECT_EQ(TodayNumber(), 20170309);
    EXPECT_EQ(FormatHms(93005), "09:30:05");
    EXPECT_EQ(FormatHms(150000), "15:00:00");
    EXPECT_EQ(FormatHmsCs(9300512), "09:30:05.12");
    EXPECT_EQ(ErrorText(0), "");
    EXPECT_FALSE(ErrorText(2).empty());
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

TEST(Util, DeleteOldFilesKeepsYoungFilesAndStopsAtAnUndeletableOne) {
    TempDir dir;
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 3, 20, 12, 0, 0);
    int64_t now = platform::NowMillis() / 1000;
    auto make = [&](const std::string& name, int64_t ageSeconds) {
        testsupport::WriteFile(dir.file(name), "x");
        ASSERT_TRUE(platform::SetFileTimes(dir.file(name), now - ageSeconds, now - ageSeconds));
    };
    // The expectations need the listing to visit these files in name order: b is removed, c fails
    // and ends the sweep, and d is never reached.
    make("a_young.txt", 7 * 86400 + 23 * 3600);  // 7 days 23 hours: stays
    make("b_old.txt", 8 * 86400);                // deleted
    make("c_old.txt", 30 * 86400);               // cannot be deleted
    make("d_old.txt", 9 * 86400);                // left for the next start
    ASSERT_TRUE(platform::MakeDirectory(dir.file("sub")));

    testsupport::CaptureAppender cap;
    platform::faults::ScopedFileFaults faults;
    // Injects an AccessDenied failure into the removal of c_old. The second call below removes
    // that file, so the failure does not recur there.
    faults.add({platform::FileOp::Remove, 0, 1, platform::FileCause::AccessDenied, 0, "c_old"});
    EXPECT_EQ(DeleteOldFiles(dir.path(), 7), -1);
    EXPECT_TRUE(testsupport::Exists(dir.file("a_young.txt")));
    EXPECT_FALSE(testsupport::Exists(dir.file("b_old.txt")));
    EXPECT_TRUE(testsupport::Exists(dir.file("c_old.txt")));
    EXPECT_TRUE(testsupport::Exists(dir.file("d_old.txt")));
    // Directories are skipped rather than aged or removed.
    EXPECT_TRUE(testsupport::Exists(dir.file("sub")));
    EXPECT_EQ(cap.count("文件 " + dir.file("b_old.txt") + " 已删除！", "Util", 200), 1);
    EXPECT_EQ(cap.count("删除文件 " + dir.file("c_old.txt") + " 失败！", "Util", 500), 1);

    // Here c (30 days) and d (9 days) are deleted, while a (7 days) is still kept.
    EXPECT_EQ(DeleteOldFiles(dir.path(), 7), 0);  // the next start goes on
    EXPECT_FALSE(testsupport::Exists(dir.file("c_old.txt")));
    EXPECT_FALSE(testsupport::Exists(dir.file("d_old.txt")));
}

TEST(Util, DeleteOldFilesStopsAtAReadOnlyFileAndKeepsIt) {
    TempDir dir;
    platform::ScopedFakeClock clock;
    clock.setWall(2017, 3, 20, 12, 0, 0);
    // All three files are eight days old, older than the limit of 7.
    const int64_t old = platform::NowMillis() / 1000 - 8 * 86400;
    for (const char* name : {"a_old.txt", "b_kept.txt", "c_old.txt"}) {
        testsupport::WriteFile(dir.file(name), "x");
        ASSERT_TRUE(platform::SetFileTimes(dir.file(name), old, old));
    }
    // DeleteOldFiles tests st.readOnly and does not try to remove such a file; it logs the failure
    // and stops there.
    ASSERT_EQ(::chmod(dir.file("b_kept.txt").c_str(), 0444), 0);
    testsupport::CaptureAppender cap;
    EXPECT_EQ(DeleteOldFiles(dir.path(), 7), -1);
    EXPECT_FALSE(testsupport::Exists(dir.file("a_old.txt")));
    EXPECT_TRUE(testsupport::Exists(dir.file("b_kept.txt")));
    // c is old too, but the sweep ended at b.
    EXPECT_TRUE(testsupport::Exists(dir.file("c_old.txt")));  // after the stop
    EXPECT_EQ(cap.count("删除文件 " + dir.file("b_kept.txt") + " 失败！", "Util", 500), 1);
}

}  // namespace
}  // namespace velk::util
