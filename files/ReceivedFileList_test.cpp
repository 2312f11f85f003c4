/*
 * Checks that a list line has its fixed columns and that appending creates the list file, extends
 * it in GBK with CR LF, and fails when its directory is missing.
 */
#include "files/ReceivedFileList.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace files {
namespace {

TEST(ReceivedFileList, LineOfACompletedFileHasItsColumns) {
    const int64_t fileTime = platform::FromLocal(2024, 3, 1, 9, 30, 0);
    const platform::WallTime done = platform::ToLocal(platform::FromLocal(2024, 3, 2, 10, 15, 7));
    // The file time and the completion time are built with FromLocal, so the expected text holds
    // in any time zone.
    const std::string line = ListLine(done, 1234, int32_t(fileTime), "/srv/bulletin/a.txt");
    EXPECT_EQ("10:15:07       1234       1234  2024-03-01 09:30:00  /srv/bulletin/a.txt\n", line);
    EXPECT_EQ(53u, line.find("/srv"));
}

TEST(ReceivedFileList, AppendCreatesThenExtendsTheFileInGbkWithCrLf) {
    testsupport::TempDir dir;
    const std::string list = dir.file("NQHQ0301.Lst");
    ASSERT_TRUE(AppendListLine(list, "first /a\n"));
    // The second line checks that a non-ASCII name is written as GBK bytes and not as UTF-8.
    ASSERT_TRUE(AppendListLine(list, "second /公告.txt\n"));
    EXPECT_EQ("first /a\r\nsecond /" + platform::Utf8ToGbk("公告.txt") + "\r\n",
              testsupport::ReadFile(list));
    // A missing parent directory is not created, so the append reports failure.
    EXPECT_FALSE(AppendListLine(dir.file("missing/NQHQ0301.Lst"), "x\n"));
}

}  // namespace
}  // namespace files
