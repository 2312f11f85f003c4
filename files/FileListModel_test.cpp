/*
 * Tests what BuildFileList produces in five cases. An absent list file gives nothing. List lines
 * are numbered before the arriving files, and paths are cut at byte 60 of the GBK form. An
 * unreadable list is reported while transfers still show, and the handler overload reads both
 * sources.
 */
#include "files/FileListModel.h"

#include <gtest/gtest.h>

#include "files/FileTestSupport.h"
#include "files/ReceivedFileList.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace files {
namespace {

// Each test gets its own list file in a temporary directory and a fake clock. addLine appends one
// line through the ReceivedFileList functions with a fixed file time.
class FileListModelTest : public ::testing::Test {
  protected:
    std::string list() const { return dir.file("NQHQ0213.Lst"); }
    void addLine(const std::string& path, int32_t length) {
        ASSERT_TRUE(AppendListLine(list(), ListLine(platform::Now(), length, 1486949400, path)));
    }
    platform::ScopedFakeClock clock;
    testsupport::TempDir dir;
};

// A missing list file leaves the error empty.
TEST_F(FileListModelTest, EmptyWithoutListFileOrTransfers) {
    const FileListModel m = BuildFileList(list(), std::vector<ReceivingFile>());
    EXPECT_TRUE(m.lines.empty());
    EXPECT_TRUE(m.error.empty());
    EXPECT_EQ("", m.pathAt(0));
}

TEST_F(FileListModelTest, ListLinesThenTransfersNumberedOnWithTheirPaths) {
    addLine("/s/bulletin/one.txt", 10);
    addLine("/s/data/公告二.txt", 20);
    addLine("/s/data/three.txt", 30);
    // This is one transfer of 16122 bytes with one full 8011-byte chunk received, and it becomes
    // row 4 after the three list lines.
    const std::vector<ReceivingFile> receiving = {{16122, 8011, 1486949400, "/s/data/big.bin.tmp"}};
    const FileListModel m = BuildFileList(list(), receiving);
    ASSERT_EQ(4u, m.lines.size());
    EXPECT_EQ("    1: ", m.lines[0].text.substr(0, 7));
    EXPECT_EQ("/s/bulletin/one.txt", m.pathAt(0));
    // A path containing Chinese characters comes back as UTF-8.
    EXPECT_EQ("/s/data/公告二.txt", m.pathAt(1));
    EXPECT_EQ("    4: 正在接收      16122       8011  " + LocalTimeText(1486949400) +
                  "  /s/data/big.bin.tmp",
              m.lines[3].text);
    EXPECT_EQ("/s/data/big.bin.tmp", m.pathAt(3));
    // The path column counts GBK bytes, as the list box of the original did.
    EXPECT_EQ(60u, platform::Utf8ToGbk(m.lines[3].text).find("/s/data"));
}

TEST_F(FileListModelTest, ShortLinesGiveWhatFollowsColumnSixtyOrNothing) {
    // The file is written raw with CRLF endings. With the seven-byte number in front, the first
    // line's "abc" starts at byte 60. The 53-byte 'y' line is exactly 60 bytes long and has no
    // path.
    testsupport::WriteFile(list(), std::string(53, 'x') + "abc\r\n" + "short line\r\n" +
                                       std::string(53, 'y') + "\r\n");
    const FileListModel m = BuildFileList(list(), std::vector<ReceivingFile>());
    ASSERT_EQ(3u, m.lines.size());
    EXPECT_EQ("abc", m.pathAt(0));
    EXPECT_EQ("", m.pathAt(1));
    EXPECT_EQ("", m.pathAt(2));
    EXPECT_EQ("    2: short line", m.lines[1].text);
}

TEST_F(FileListModelTest, UnreadableListFileIsReportedAndTransfersStillShown) {
    addLine("/s/a", 1);
    platform::faults::ScopedFileFaults faults;
    // Opening the list file fails with access denied, so it exists but cannot be read.
    faults.add({platform::FileOp::Open, 0, 1, platform::FileCause::AccessDenied, EACCES, ".Lst"});
    const FileListModel m = BuildFileList(list(), {{5, 1, 0, "/s/b.tmp"}});
    EXPECT_EQ("不能打开或读取文件列表文件 " + list() + " ！", m.error);
    ASSERT_EQ(1u, m.lines.size());
    EXPECT_EQ("/s/b.tmp", m.pathAt(0));
}

TEST_F(FileListModelTest, HandlersEntriesAreReadTogetherWithTheList) {
    velk::concurrent::SharedPtr<filetest::RecordingHost> host(
        new filetest::RecordingHost(dir.path()));
    host->hostPaths.listFile = list();
    FileHandler handler(host);
    filetest::Chunk done;
    done.name = "done.txt";
    done.fileLength = 3;
    ASSERT_EQ(0, handler.putPacket(filetest::FilePacket(done, {'a', 'b', 'c'})));
    filetest::Chunk part;
    part.name = "part.txt";
    part.fileLength = 10;
    ASSERT_EQ(0, handler.putPacket(filetest::FilePacket(part, {'x', 'y'})));
    // The first packet completes done.txt, which puts it in the list file. The second leaves
    // part.txt at 2 of its 10 bytes, which the handler reports as arriving.
    ASSERT_EQ(1, handler.dealPacket());
    ASSERT_EQ(1, handler.dealPacket());
    const FileListModel m = BuildFileList(list(), &handler);
    ASSERT_EQ(2u, m.lines.size());
    EXPECT_EQ(dir.file("data/done.txt"), m.pathAt(0));
    EXPECT_NE(std::string::npos, m.lines[1].text.find("正在接收         10          2  "));
    EXPECT_EQ(dir.file("data/part.txt.tmp"), m.pathAt(1));
}

}  // namespace
}  // namespace files
