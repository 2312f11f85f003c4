// Names chosen by the network never lead a received file outside the
// directories meant for it: each hostile form is refused with one line that
// names the channel and shows the raw name safely, and nothing is created.
#include <gtest/gtest.h>

#include "files/FileHandler.h"
#include "files/FileTestSupport.h"
#include "platform/Clock.h"

namespace {

using filetest::Chunk;

// The host's root lies one level below the temporary directory. The before-and-after tree
// therefore covers the station and the level above it.
TEST(FileHostileNames, RefusedWithNothingWrittenAnywhere) {
    platform::ScopedFakeClock clock;
    testsupport::TempDir dir;
    velk::concurrent::SharedPtr<filetest::RecordingHost> host(
        new filetest::RecordingHost(dir.path() + "/station"));
    FileHandler handler(host);
    testsupport::CaptureAppender log;
    struct Case {
        std::string name, subDir;
        // 2, 3 and 4 are the announcement, notice and other categories of FileHeader.h; 9 is none
        // of them.
        uint8_t category;
        std::string shown;  // how the name appears in the log line
    } cases[] = {
        {"", "", 4, "“”"},
        {"/tmp/evil", "", 4, "“/tmp/evil”"},
        {"../evil", "", 2, "“../evil”"},
        {"..\\..\\evil", "", 2, "“..\\x5C..\\x5Cevil”"},
        {"a/b", "", 3, "“a/b”"},
        {"..", "", 4, "“..”"},
        {".", "", 4, "“.”"},
        {"bad\x1b[2Jname", "", 4, "“bad\\x1B[2Jname”"},
        {"line\nbreak", "", 4, "“line\\x0Abreak”"},
        {"ok.txt", "..", 4, "（子目录“..”）"},
        {"ok.txt", "a\\..\\..\\..", 4, "（子目录“a\\x5C..\\x5C..\\x5C..”）"},
        {"ok.txt", "x/../../../tmp", 9, "（子目录“x/../../../tmp”）"},
        {"ok.txt", "ctl\x07", 4, "（子目录“ctl\\x07”）"},
    };
    const std::vector<std::string> before = filetest::Tree(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Chunk k;
        k.name = c.name;
        k.subDir = c.subDir;
        k.category = c.category;
        // raw sends the bytes exactly as given, so backslashes and control bytes reach the handler
        // without a GBK conversion.
        k.raw = true;
        k.fileLength = 4;
        log.clear();
        ASSERT_EQ(0, handler.putPacket(filetest::FilePacket(k, {'e', 'v', 'i', 'l'})));
        ASSERT_EQ(1, handler.dealPacket());
        EXPECT_EQ(1, log.count("信道 2000011 发来的文件名", "FileHandler", 500)) << log.dump();
        EXPECT_EQ(1, log.count(c.shown)) << log.dump();
        // This counts every line from the module, so the refusal must be the only line the handler
        // writes for each case.
        EXPECT_EQ(1, log.count("", "FileHandler"));
    }
    // No file or directory appeared below the temporary directory, and none of the thirteen
    // packets counted as received.
    EXPECT_EQ(before, filetest::Tree(dir.path()));
    EXPECT_EQ(0, handler.receivedFileCount());
}

// FilePacket cuts both fields to 64 bytes, so neither is terminated. The file must land in the
// data directory under exactly those 64-byte names, without either field running into the next.
TEST(FileHostileNames, UnterminatedNameIsTakenAsItsSixtyFourBytes) {
    platform::ScopedFakeClock clock;
    testsupport::TempDir dir;
    velk::concurrent::SharedPtr<filetest::RecordingHost> host(
        new filetest::RecordingHost(dir.path()));
    FileHandler handler(host);
    Chunk k;
    k.name = std::string(60, 'n') + ".txt" + "overflow";  // 72 bytes: 64 go out
    k.subDir = std::string(64, 's') + "tail";
    k.raw = true;
    k.fileLength = 2;
    ASSERT_EQ(0, handler.putPacket(filetest::FilePacket(k, {'o', 'k'})));
    ASSERT_EQ(1, handler.dealPacket());
    const std::string dest =
        dir.file("data/" + std::string(64, 's') + "/" + std::string(60, 'n') + ".txt");
    EXPECT_EQ("ok", testsupport::ReadFile(dest));
}

}  // namespace
