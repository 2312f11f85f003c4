/*
 * Tests that ReadSmallFile reads a file within the bound, and a link to it, and refuses a file one
 * byte over, a directory, a FIFO, a link to /dev/zero, a missing name and a dangling link. Each
 * read runs on its own thread under a time limit, so a read that blocks shows as a failure instead
 * of hanging the test run.
 */
#include "platform/SmallFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/support/TestSupport.h"

namespace platform {
namespace {

TEST(SmallFile, OnlyARegularFileWithinTheBoundIsRead) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("ok"), "0123456789");
    // Eleven bytes, one past the bound of 10 used below.
    testsupport::WriteFile(dir.file("big"), std::string(11, 'x'));
    ASSERT_EQ(0, mkdir(dir.file("dir").c_str(), 0755));
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0644));
    // The link is followed, so the device behind it is what gets checked, and it is not a regular
    // file.
    ASSERT_EQ(0, symlink("/dev/zero", dir.file("zero").c_str()));
    ASSERT_EQ(0, symlink(dir.file("ok").c_str(), dir.file("link").c_str()));
    // A link whose target is gone counts as nothing by that name.
    ASSERT_EQ(0, symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()));
    struct Case {
        const char* name;
        SmallFileResult result;
        const char* problem;
    };
    const Case cases[] = {
        {"ok", SmallFileResult::Ok, ""},
        {"link", SmallFileResult::Ok, ""},
        {"big", SmallFileResult::TooLarge, "文件超过 10 字节"},
        {"dir", SmallFileResult::NotRegular, "不是普通文件"},
        {"fifo", SmallFileResult::NotRegular, "不是普通文件"},
        {"zero", SmallFileResult::NotRegular, "不是普通文件"},
        {"missing", SmallFileResult::NotFound, "文件不存在"},
        {"dangling", SmallFileResult::NotFound, "文件不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text starts non-empty so that the check below sees *out emptied for every result but
        // Ok.
        std::string text = "old";
        FileError err;
        // Never waits, whatever the name stands for.
        auto read = std::async(std::launch::async,
                               [&] { return ReadSmallFile(dir.file(c.name), 10, &text, &err); });
        ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(5)));
        const SmallFileResult result = read.get();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result == SmallFileResult::Ok ? "0123456789" : "", text);
        EXPECT_EQ(c.problem, SmallFileProblem(result, 10, err));
        // err carries NotFound exactly for the NotFound results.
        EXPECT_EQ(c.result == SmallFileResult::NotFound, err.cause == FileCause::NotFound);
    }
}

TEST(SmallFile, AReadFailureNamesItsCause) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("a.cfg"), "[a]\nk=1\n");
    faults::ScopedFileFaults faults;
    faults.add({FileOp::Read, 0, 1, FileCause::NetworkLost, 0, "a.cfg"});
    std::string text;
    FileError err;
    EXPECT_EQ(SmallFileResult::Failed, ReadSmallFile(dir.file("a.cfg"), 100, &text, &err));
    EXPECT_EQ(FileCause::NetworkLost, err.cause);
    EXPECT_FALSE(SmallFileProblem(SmallFileResult::Failed, 100, err).empty());
}

TEST(SmallFile, OpeningAFifoNeverWaitsForAWriter) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    auto opened = std::async(std::launch::async, [&] {
        File f;
        return f.open(fifo, false);
    });
    ASSERT_EQ(std::future_status::ready, opened.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(opened.get());
}

}  // namespace
}  // namespace platform
