/*
 * Drives the file handler one step at a time: each packet goes through putPacket and is then
 * handled by a direct dealPacket call, against a fake clock, a temporary directory, a log capture
 * and a recording host. Only two tests start the worker thread, so most results do not depend on
 * timing. The cases cover where each category lands, the strict chunk order, restarts on a changed
 * length or time, skipped resends, the five-minute sweep across the tick wrap, injected
 * file-operation faults, the list file, queue back-pressure and errors that escape a packet.
 */
#include "files/FileHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "files/FileTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "runtime/Timer.h"

namespace {

using filetest::Bytes;
using filetest::Chunk;
using filetest::Contents;
using filetest::FilePacket;
using filetest::Slice;
using testsupport::ReadFile;

constexpr const char* kModule = "FileHandler";

class FileHandlerTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order. The directory therefore exists before the host
    // reads its path, and the host exists before the handler receives it, so moving the member
    // declarations below would break construction.
    FileHandlerTest()
        : host(new filetest::RecordingHost(dir.path())), handler(new FileHandler(host)) {}

    // One packet through the queue and the worker's step.
    void send(const Chunk& c, const Bytes& data) {
        ASSERT_EQ(0, handler->putPacket(FilePacket(c, data)));
        // Exactly one packet was queued, so a result of 1 proves the step took it and did not find
        // the queue empty.
        ASSERT_EQ(1, handler->dealPacket());
    }
    // A whole file in order, in chunks of at most `chunk` bytes.
    void sendFile(Chunk c, const Bytes& content, size_t chunk = 8011) {
        // The announced length always matches the content, so the last chunk completes the file.
        c.fileLength = int32_t(content.size());
        size_t at = 0;
        // A do-while sends at least one chunk, so an empty file still gets its position-0 packet.
        // For example, 20000 bytes in chunks of 8011 go at positions 0, 8011 and 16022, and the
        // loop stops when at reaches 24033.
        do {
            c.position = int32_t(at);
            send(c, Slice(content, at, chunk));
            at += chunk;
        } while (at < content.size());
    }
    std::string data(const std::string& rel) const { return dir.file("data/" + rel); }
    std::string bulletin(const std::string& rel) const { return dir.file("bulletin/" + rel); }
    int receivingCount() {
        int n = 0;
        // inspectReceiving reports the entries of every channel under the handler's lock, so the
        // count never includes a half-added entry.
        handler->inspectReceiving(
            [&](const std::vector<files::ReceivingFile>& r) { n = int(r.size()); });
        return n;
    }

    // Stale detection reads this fake clock, so the tests move time with advance and setTick
    // instead of sleeping.
    platform::ScopedFakeClock clock;
    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    velk::concurrent::SharedPtr<filetest::RecordingHost> host;
    velk::concurrent::SharedPtr<FileHandler> handler;
};

TEST_F(FileHandlerTest, ThreeChunkFileArrivesWholeWithItsTimeCountAndListLine) {
    // 16122 bytes make three chunks at 0, 8011 and 16022, the last one 100 bytes long; the length
    // appears in the start message and twice in the list line.
    const Bytes content = Contents(8011 * 2 + 100);
    Chunk c;
    c.name = "report.txt";
    c.subDir = "20170212";
    c.fileDate = 20170212;
    c.fileLength = int32_t(content.size());
    for (int32_t at : {0, 8011}) {
        c.position = at;
        send(c, Slice(content, size_t(at), 8011));
        // Nothing is counted until the last chunk completes the file.
        EXPECT_EQ(0, handler->receivedFileCount());
    }
    EXPECT_EQ(1, receivingCount());
    c.position = 16022;
    send(c, Slice(content, 16022, 8011));

    const std::string dest = data("20170212/report.txt");
    EXPECT_EQ(filetest::AsString(content), ReadFile(dest));
    EXPECT_FALSE(testsupport::Exists(dest + ".tmp"));
    // The finished file takes the broadcast time and has no execute bits.
    EXPECT_EQ(c.fileTime, filetest::ModifiedTime(dest));
    EXPECT_EQ(0u, filetest::Mode(dest) & 0111);
    EXPECT_EQ(1, handler->receivedFileCount());
    EXPECT_EQ(0, receivingCount());
    // A default Chunk has the category that CategoryName maps to the "other files" name.
    EXPECT_STREQ("其他文件", handler->GetCategoryName());
    EXPECT_EQ(1, log.count("主站开始发送文件 " + dest + "，长度 16122，时间 ", kModule, 300));
    EXPECT_EQ(1, log.count("收到其他文件 " + dest + " ！", kModule, 300));
    const std::string list = ReadFile(host->hostPaths.listFile);
    EXPECT_NE(std::string::npos, list.find("      16122      16122  ")) << list;
    // The path followed by CRLF ends the file: where "  dest\r\n" is found, plus 2 and the path
    // length, gives the size minus the two line-end bytes.
    EXPECT_EQ(list.size() - 2, list.find("  " + dest + "\r\n") + 2 + dest.size());
}

TEST_F(FileHandlerTest, RepeatedChunkEndsTheTransferWithThePositionError) {
    const Bytes content = Contents(8011 * 2 + 100);
    Chunk c;
    c.fileLength = int32_t(content.size());
    // When 16022 is expected, the second chunk at 8011 abandons the transfer; the later chunk at
    // 16022 is not at position 0, so it cannot start a new one.
    for (int32_t at : {0, 8011, 8011, 16022}) {
        c.position = at;
        send(c, Slice(content, size_t(at), 8011));
    }
    const std::string dest = data("a.txt");
    EXPECT_EQ(1, log.count("接收文件 " + dest +
                               " 时数据包位置错，放弃接收！（预期位置：16022，数据包中位置：8011）",
                           kModule, 500))
        << log.dump();
    // Abandoned, and the rest of the transmission does not restart it.
    EXPECT_FALSE(testsupport::Exists(dest));
    EXPECT_FALSE(testsupport::Exists(dest + ".tmp"));
    EXPECT_EQ(0, receivingCount());
    EXPECT_EQ(0, handler->receivedFileCount());
    // The next transmission starts afresh.
    sendFile(c, content);
    EXPECT_EQ(filetest::AsString(content), ReadFile(dest));
}

TEST_F(FileHandlerTest, LateJoinIsDroppedSilentlyUntilTheMasterStartsAgain) {
    const Bytes content = Contents(8011 * 2);
    Chunk c;
    c.fileLength = int32_t(content.size());
    // With no entry, a first chunk at 8011 is dropped before anything is logged or any directory
    // is made, so the tree still holds only the four top directories.
    c.position = 8011;
    log.clear();
    send(c, Slice(content, 8011, 8011));
    EXPECT_EQ(0, log.count("", kModule));
    EXPECT_EQ(std::vector<std::string>({"Log", "bulletin", "data", "prog"}),
              filetest::Tree(dir.path()));
    sendFile(c, content);
    EXPECT_EQ(filetest::AsString(content), ReadFile(data("a.txt")));
}

TEST_F(FileHandlerTest, UnchangedResendIsSkippedWithinThreeSecondsOfTheFileTime) {
    // The existing file is skipped only when its time is within two seconds of the broadcast time
    // and its length is the same; three seconds apart, or a different length, means the file is
    // received.
    struct Case {
        int64_t apart;  // existing file's time minus the broadcast one's
        bool sameSize;
        bool received;
    } cases[] = {{2, true, false}, {-2, true, false}, {0, true, false},
                 {3, true, true},  {-3, true, true},  {0, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "apart " << k.apart << " same size " << k.sameSize);
        // The +10 keeps the value positive for apart values down to -3 and gives each case its own
        // content and name.
        const Bytes content = Contents(100, uint32_t(k.apart + 10));
        Chunk c;
        c.name = "n" + std::to_string(k.apart + 10) + (k.sameSize ? "s" : "d") + ".txt";
        const std::string dest = data(c.name);
        // The existing bytes never equal the broadcast content, so comparing them shows whether
        // the file was replaced.
        testsupport::WriteFile(dest, std::string(k.sameSize ? 100 : 99, 'o'));
        ASSERT_TRUE(platform::SetFileTimes(dest, c.fileTime + k.apart, c.fileTime + k.apart));
        log.clear();
        // 100 bytes in chunks of 60 go at positions 0 and 60.
        sendFile(c, content, 60);  // two chunks: the second is dropped silently when skipped
        EXPECT_EQ(k.received ? 0 : 1,
                  log.count("主站重发文件 " + dest + "，没有更新，不再接收。", kModule, 300));
        if (!k.received) {
            // The skip message is the handler's only line for the file; the chunk at 60 finds no
            // entry and is dropped silently.
            EXPECT_EQ(1, log.count("", kModule));
        }
        EXPECT_EQ(k.received, ReadFile(dest) == filetest::AsString(content));
    }
}

TEST_F(FileHandlerTest, SweepDropsTransfersSilentForFiveMinutesAcrossTheTickWrap) {
    Chunk c;
    c.fileLength = 200;
    send(c, Contents(100));
    const std::string temp = data("a.txt.tmp");
    ASSERT_TRUE(testsupport::Exists(temp));
    // At 299999 ms the entry survives; one more millisecond reaches kStaleAfterMs and the sweep
    // drops it and deletes the temporary file.
    clock.advance(299999);
    handler->sweepStaleFiles();
    EXPECT_EQ(1, receivingCount());
    clock.advance(1);
    log.clear();
    handler->sweepStaleFiles();
    EXPECT_EQ(0, receivingCount());
    EXPECT_FALSE(testsupport::Exists(temp));
    EXPECT_EQ(0, log.count("", kModule));  // a successful removal says nothing

    // A transfer started just before the tick wraps: the wrap restarts its
    // count, so it is dropped five minutes after the wrap.
    clock.setTick(0xFFFFFF00u);
    send(c, Contents(100));
    clock.setTick(0x100);
    handler->sweepStaleFiles();
    EXPECT_EQ(1, receivingCount());
    clock.advance(299999);
    // The tick is now 300255. By unsigned difference that is 300511 ms after the chunk at
    // 0xFFFFFF00, yet the entry is kept; it goes only 300000 ms after the sweep at 0x100.
    handler->sweepStaleFiles();
    EXPECT_EQ(1, receivingCount());
    clock.advance(1);
    handler->sweepStaleFiles();
    EXPECT_EQ(0, receivingCount());
}

TEST_F(FileHandlerTest, FailedRemovalOfAStaleFileIsLoggedAndTheEntryDropped) {
    Chunk c;
    c.fileLength = 200;
    send(c, Contents(100));
    platform::faults::ScopedFileFaults faults;
    // The fault makes removing the .tmp file fail with EACCES, 13 in the log, but the entry is
    // dropped all the same.
    faults.add({platform::FileOp::Remove, 0, 1, platform::FileCause::AccessDenied, EACCES, ".tmp"});
    clock.advance(300000);
    handler->sweepStaleFiles();
    EXPECT_EQ(1,
              log.count("Remove文件 " + data("a.txt.tmp") + " 时出错，错误码：13", kModule, 400));
    EXPECT_EQ(0, receivingCount());
}

// The upgrade ignores name and subDir. Announcements go to the bulletin whatever their date.
// Notices and "other" files dated today go to the bulletin, earlier or zero dates go under data,
// and an unknown category uses its subDir under data. The table also shows that subDir is trimmed
// of spaces and that its backslashes become directory separators.
TEST_F(FileHandlerTest, EachCategoryGoesWhereItBelongs) {
    const int32_t today = 20170213;  // the fake clock's date
    struct Case {
        uint8_t category;
        std::string name, subDir;
        int32_t fileDate;
        std::string dest;     // relative to the test directory
        std::string message;  // the announcement, with the path appended
    } cases[] = {
        {1, "setup-2.0.bin", "ignored", today, "prog/Tavrel_Update.exe", "收到升级软件 "},
        {2, "公告一.txt", "x", 20170101, "bulletin/公告一.txt", "收到公告 "},
        {3, "today.txt", "x", today, "bulletin/today.txt", "收到通知通知 "},
        {3, "older.txt", " 2017\\02\\ \\", 20170101, "data/2017/02/older.txt", "收到通知通知 "},
        {4, "other.dat", "", today, "bulletin/other.dat", "收到其他文件 "},
        {4, "plain.dat", "", 0, "data/plain.dat", "收到其他文件 "},
        {9, "odd.dat", "deep/er", 0, "data/deep/er/odd.dat", "收到文件 "},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dest);
        Chunk c;
        c.category = k.category;
        c.name = k.name;
        c.subDir = k.subDir;
        c.fileDate = k.fileDate;
        // Each case gets a different size and seed, so no file matches an earlier one.
        const Bytes content = Contents(10 + size_t(n), uint32_t(n));
        sendFile(c, content);
        const std::string dest = dir.file(k.dest);
        EXPECT_EQ(filetest::AsString(content), ReadFile(dest));
        EXPECT_EQ(0u, filetest::Mode(dest) & 0111);
        EXPECT_EQ(++n, handler->receivedFileCount());
        EXPECT_EQ(1, log.count(k.message + dest)) << log.dump();
    }
    // The upgrade: received, but no newer version was announced.
    EXPECT_TRUE(handler->upgradeReceived());
    EXPECT_EQ(1, log.count("，与您当前版本相同，不必更新！", kModule, 300));
    handler->setNewVersionAvailable(true);
    Chunk up;
    up.category = 1;
    // The new time and the new length, 5 bytes against the first upgrade's 10, keep the second
    // upgrade from being skipped as a resend.
    up.fileTime += 100;
    sendFile(up, Contents(5));
    EXPECT_EQ(1, log.count("收到升级软件 " + dir.file("prog/Tavrel_Update.exe") +
                           "，程序退出后将会自动升级！"));
    // Notices, and only they, are handed to the window.
    EXPECT_EQ(std::vector<std::string>(
                  {dir.file("bulletin/today.txt"), dir.file("data/2017/02/older.txt")}),
              host->openedDocuments());
}

TEST_F(FileHandlerTest, ChangedLengthOrTimeRestartsAndTheRemnantIsCut) {
    const Bytes first = Contents(300, 1);
    Chunk c;
    c.fileLength = 300;
    // This leaves an entry that has 200 of its 300 bytes.
    send(c, Slice(first, 0, 200));
    // The master station starts over with a shorter file.
    const Bytes second = Contents(120, 2);
    c.fileLength = 120;
    log.clear();
    // A new position-0 chunk with length 120 logs the restart, and the file then holds exactly the
    // 120 new bytes, so the longer remnant was cut.
    sendFile(c, second, 50);
    EXPECT_EQ(1, log.count("正在接收的文件 a.txt 的长度或时间有变化，重新接收！", kModule, 300));
    EXPECT_EQ(filetest::AsString(second), ReadFile(data("a.txt")));

    // A changed time on a chunk after the first: the old entry goes, and the
    // chunk cannot start a new one.
    c.fileLength = 300;
    // The changed time on the position-0 chunk replaces the finished file's state with a new
    // entry; the chunk at 100 with yet another time then removes that entry, and because it is not
    // at position 0 it cannot start another.
    c.fileTime += 60;
    send(c, Slice(first, 0, 100));
    c.fileTime += 1;
    c.position = 100;
    send(c, Slice(first, 100, 100));
    EXPECT_EQ(0, receivingCount());
}

TEST_F(FileHandlerTest, LengthsThatCannotBeRightAreRefusedBeforeAnythingIsWritten) {
    Chunk c;
    // A negative length is refused with the position error, expected 0 and got 0, before the
    // subDir "neg" is created.
    c.fileLength = -5;
    c.subDir = "neg";
    send(c, Contents(10));
    EXPECT_EQ(
        1, log.count("时数据包位置错，放弃接收！（预期位置：0，数据包中位置：0）", kModule, 500));
    EXPECT_FALSE(testsupport::Exists(data("neg")));

    // A chunk that runs past the announced length abandons the transfer.
    c.fileLength = 150;
    c.subDir.clear();
    send(c, Contents(100));
    c.position = 100;
    // The two chunks of 100 run past 150, so the transfer is abandoned and its temporary file
    // deleted.
    send(c, Contents(100));
    EXPECT_EQ(1, log.count("（预期位置：100，数据包中位置：100）", kModule, 500));
    EXPECT_FALSE(testsupport::Exists(data("a.txt")));
    EXPECT_FALSE(testsupport::Exists(data("a.txt.tmp")));

    // A first chunk longer than the whole file.
    c.position = 0;
    c.fileLength = 10;
    // 11 bytes against a length of 10 are refused before a temporary file is opened.
    send(c, Contents(11));
    EXPECT_FALSE(testsupport::Exists(data("a.txt.tmp")));
    EXPECT_EQ(0, handler->receivedFileCount());

    // A payload shorter than the file header.
    Bytes runt(20 + 100, 0);
    filetest::PutLe32(runt.data(), kPrimaryChannelId);
    runt[8] = 41;
    runt[10] = runt[12] = runt[14] = 100;
    ASSERT_EQ(0, handler->putPacket(Packet::FromBytes(runt.data(), runt.size())));
    ASSERT_EQ(1, handler->dealPacket());
    EXPECT_EQ(1,
              log.count("的文件数据包长 100 字节，不足文件头的 149 字节，已丢弃！", kModule, 500));
}

TEST_F(FileHandlerTest, EmptyFileIsCompleteWithItsFirstPacket) {
    Chunk c;
    c.fileLength = 0;
    // With length 0, the first chunk completes the file: it exists empty and is counted.
    send(c, {});
    EXPECT_TRUE(testsupport::Exists(data("a.txt")));
    EXPECT_EQ("", ReadFile(data("a.txt")));
    EXPECT_EQ(1, handler->receivedFileCount());
}

TEST_F(FileHandlerTest, WriteAndRenameFailuresLoseOnlyTheFileConcerned) {
    Chunk c;
    c.fileLength = 100;
    {
        platform::faults::ScopedFileFaults faults;
        faults.add(
            {platform::FileOp::Write, 0, 1, platform::FileCause::Other, ENOSPC, "a.txt.tmp"});
        send(c, Contents(50));
    }
    // The failure, errno 28, is logged under the destination name. The temporary file is removed
    // and the entry is gone.
    EXPECT_EQ(1, log.count("写文件 " + data("a.txt") + " 时出错，错误码：28", kModule, 500));
    EXPECT_FALSE(testsupport::Exists(data("a.txt.tmp")));
    EXPECT_EQ(0, receivingCount());

    {
        platform::faults::ScopedFileFaults faults;
        faults.add({platform::FileOp::Rename, 0, 1, platform::FileCause::AccessDenied, EACCES, ""});
        sendFile(c, Contents(100));
    }
    // A failed rename leaves neither the temporary file nor the destination.
    EXPECT_EQ(1, log.count("修改文件 " + data("a.txt") + " 名称时出错，错误码：13", kModule, 500));
    EXPECT_FALSE(testsupport::Exists(data("a.txt.tmp")));
    EXPECT_FALSE(testsupport::Exists(data("a.txt")));
    // A file that did not arrive is neither counted, announced nor listed.
    EXPECT_EQ(0, handler->receivedFileCount());
    EXPECT_EQ(0, log.count("收到其他文件"));
    EXPECT_FALSE(testsupport::Exists(host->hostPaths.listFile));

    // An existing destination that cannot be deleted is logged too.
    testsupport::WriteFile(data("b.txt"), "old");
    c.name = "b.txt";
    {
        platform::faults::ScopedFileFaults faults;
        faults.add(
            {platform::FileOp::Remove, 0, 1, platform::FileCause::AccessDenied, EACCES, "b.txt"});
        sendFile(c, Contents(100));
    }
    // Deleting the existing b.txt fails and is logged, but the rename still replaces its contents.
    EXPECT_EQ(1,
              log.count("DeleteFile文件 " + data("b.txt") + " 时出错，错误码：13", kModule, 500));
    // The rename replaced it all the same.
    EXPECT_EQ(filetest::AsString(Contents(100)), ReadFile(data("b.txt")));
}

TEST_F(FileHandlerTest, UnwritableListFileAlertsTheOperatorAndKeepsTheFile) {
    // The list file's directory does not exist, so recording the finished file fails.
    host->hostPaths.listFile = dir.file("no/such/dir/NQHQ0213.Lst");
    Chunk c;
    sendFile(c, Contents(10));
    EXPECT_EQ(1, log.count("不能创建或写入文件列表文件 " + host->hostPaths.listFile + " ！",
                           kModule, 500));
    // The failure sets the host's alert count to 3, while the file itself is still counted and
    // kept.
    EXPECT_EQ(3, host->alertCount.load());
    EXPECT_EQ(1, handler->receivedFileCount());
    EXPECT_TRUE(testsupport::Exists(data("a.txt")));
}

TEST_F(FileHandlerTest, StatFailureOtherThanMissingRefusesTheFile) {
    platform::faults::ScopedFileFaults faults;
    // A Stat failure other than "missing" refuses the file, and no destination is created.
    faults.add({platform::FileOp::Stat, 0, 1, platform::FileCause::AccessDenied, EACCES, "a.txt"});
    Chunk c;
    c.fileLength = 10;
    send(c, Contents(10));
    EXPECT_EQ(1, log.count("用 _stat() 取得文件 " + data("a.txt") + " 的状态时出错，错误码 13 -- ",
                           kModule, 500));
    EXPECT_FALSE(testsupport::Exists(data("a.txt")));
}

TEST_F(FileHandlerTest, TemporaryFileThatCannotBeOpenedDropsThePacket) {
    platform::faults::ScopedFileFaults faults;
    // When the temporary file cannot be created, the packet is dropped and no entry is made.
    faults.add({platform::FileOp::Create, 0, 1, platform::FileCause::AccessDenied, EACCES, ".tmp"});
    Chunk c;
    c.fileLength = 10;
    send(c, Contents(10));
    EXPECT_EQ(1, log.count("打开文件 " + data("a.txt") + " 失败", kModule, 300));
    EXPECT_EQ(0, receivingCount());
}

TEST_F(FileHandlerTest, OtherPacketTypesAndCommandsAreLoggedAndIgnored) {
    Bytes b(20, 0);
    b[8] = 43;
    ASSERT_EQ(0, handler->putPacket(Packet::FromBytes(b.data(), b.size())));
    // Type 43 is neither 41 nor 42; the second call returns 0 because the queue is now empty.
    EXPECT_EQ(1, handler->dealPacket());
    EXPECT_EQ(0, handler->dealPacket());
    EXPECT_EQ(1, log.count("unkown packet type 43", kModule, 400));
    // 12 is not kSweepCommand, so the command is only logged.
    ASSERT_EQ(0, handler->putCommand({12, 0}));
    EXPECT_EQ(1, handler->dealCommand());
    EXPECT_EQ(0, handler->dealCommand());
    EXPECT_EQ(1, log.count("unkown command type 12", kModule, 300));
}

TEST_F(FileHandlerTest, WorkerTakesQueuedPacketsAndTheSweepTimerRunsUntilStopped) {
    // init makes the directories, and start creates the worker and a valid sweep timer id.
    ASSERT_EQ(0, handler->init());
    ASSERT_EQ(0, handler->start());
    EXPECT_NE(velk::util::Timer::invalidId, handler->sweepTimerId());
    const Bytes content = Contents(20000);
    Chunk c;
    c.fileLength = int32_t(content.size());
    // Three chunks of the 20000-byte file are queued at once for the worker; the loops below poll
    // for at most 2.5 s.
    for (size_t at = 0; at < content.size(); at += 8011) {
        c.position = int32_t(at);
        ASSERT_EQ(0, handler->putPacket(FilePacket(c, Slice(content, at, 8011))));
    }
    for (int i = 0; i < 500 && handler->receivedFileCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, handler->receivedFileCount());

    // A stalled transfer is gone after the timer's next sweep.
    c.name = "stalled.txt";
    c.position = 0;
    ASSERT_EQ(0, handler->putPacket(FilePacket(c, Slice(content, 0, 100))));
    for (int i = 0; i < 500 && receivingCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, receivingCount());
    clock.advance(300000);
    // After the clock passes five minutes, only the timer's own sweep can drop the entry; the wait
    // of up to 5 s is longer than the 3 s interval.
    for (int i = 0; i < 1000 && receivingCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, receivingCount());

    handler->stop();
    handler->join();
    // After stop and join, the sweep timer is cancelled.
    EXPECT_EQ(velk::util::Timer::invalidId, handler->sweepTimerId());
    EXPECT_TRUE(handler->stopRequested());
}

TEST_F(FileHandlerTest, FullQueueHoldsTheProducerUntilTheStop) {
    Chunk c;
    for (size_t i = 0; i < FileHandler::kQueueLimit; ++i)
        ASSERT_EQ(0, handler->putPacket(FilePacket(c, {})));
    std::atomic<bool> done{false};
    std::thread producer([&] {
        handler->putPacket(FilePacket(c, {}));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(1, handler->dealPacket());  // one taken: room for the waiting one
    producer.join();
    // The waiting packet took the freed slot, so the queue is back at the limit.
    EXPECT_EQ(int(FileHandler::kQueueLimit), handler->queueLength());

    std::thread second([&] { handler->putPacket(FilePacket(c, {})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The second producer is blocked on a full queue; stop wakes it so that join returns.
    handler->stop();  // releases it
    second.join();
}

TEST_F(FileHandlerTest, WorkerLogsWhatEscapesAPacketAndGoesOn) {
    std::atomic<int> calls{0};
    // The first FindChannel call throws a system_error with EIO and the second a runtime_error;
    // the third packet goes through.
    host->onFindChannel = [&] {
        const int n = calls++;
        if (n == 0) throw std::system_error(EIO, std::system_category());
        if (n == 1) throw std::runtime_error("unexpected");
    };
    ASSERT_EQ(0, handler->start());
    Chunk c;
    c.fileLength = 2;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, handler->putPacket(FilePacket(c, {'o', 'k'})));
    for (int i = 0; i < 500 && handler->receivedFileCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handler->stop();
    handler->join();
    // The system_error is logged with errno 5, the other exception with the unknown-error message,
    // and the worker keeps going, so the third packet alone makes the file.
    EXPECT_EQ(1, log.count("FileHandler处理文件出错，错误码：5", kModule, 400));
    EXPECT_EQ(1, log.count("FileHandler出现未知错误", kModule, 400));
    EXPECT_EQ(1, handler->receivedFileCount());
    EXPECT_EQ("ok", ReadFile(data("a.txt")));
}

}  // namespace
