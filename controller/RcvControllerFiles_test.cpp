// File reception as part of the receive controller: its place in Init,
// Start and Stop, the retention at start-up, file packets through the
// worker's dispatch, the notice handed to the window, the count and the
// upgrade flags the window reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "config/Ipv4Text.h"
#include "controller/RcvController.h"
#include "files/FileHandler.h"
#include "files/FileTestSupport.h"
#include "platform/Clock.h"
#include "platform/WindowMessages.h"
#include "runtime/RunParams.h"
#include "runtime/Timer.h"

namespace {

// Module name under which the controller's log entries are written; the log.count checks below
// filter on it.
constexpr const char* kModule = "RcvController";

// Installs itself as the main window for as long as it lives and records each message it is sent.
// The mutex is there because the notice can be sent from the controller's or handler's threads
// while the test reads the list.
class RecordingWindow : public platform::WindowMessageTarget {
  public:
    RecordingWindow() { platform::SetMainWindow(this); }
    ~RecordingWindow() override { platform::SetMainWindow(nullptr); }
    long sendMessage(int message, const std::string& text) override {
        std::lock_guard<std::mutex> g(m_);
        messages_.emplace_back(message, text);
        return 0;
    }
    std::vector<std::pair<int, std::string>> messages() {
        std::lock_guard<std::mutex> g(m_);
        return messages_;
    }

  private:
    std::mutex m_;
    std::vector<std::pair<int, std::string>> messages_;
};

// Each test starts with RunParams cleared, so no setting from an earlier test carries over.
// Tables, bulletins, data and log all live under a fresh temporary directory, and the three
// subdirectories are made before any controller is created.
class RcvControllerFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        conf.NQHQ_File = dir.file("data/NQHQ.DBF");
        conf.NQXX_File = dir.file("data/NQXX.DBF");
        conf.NQXYXX_File = dir.file("data/NQXYXX.DBF");
        conf.szTYBulletinPath = dir.file("bulletin");
        conf.szDefaultDataPath = dir.file("data");
        conf.szLogPath = dir.file("Log");
        conf.dwFlag = CRcvConf::kFlagBindInterfaces;
        conf.mcNetCard1 = conf.mcNetCard2 = Ipv4FromOctets(127, 0, 0, 1);
        conf.mcRcvAddr1 = Ipv4FromOctets(239, 255, 9, 1);
        conf.mcRcvAddr2 = Ipv4FromOctets(239, 255, 9, 2);
        // The port base depends on the process id, so runs side by side use different ports. For
        // example, pid 1000 gives 1000 % 997 = 3, so port 1 is 30030 and port 2 is 30031.
        conf.mcRcvPort1 = uint16_t(30000 + getpid() % 997 * 10);
        conf.mcRcvPort2 = uint16_t(conf.mcRcvPort1 + 1);
        // The list file sits under Log; the notice test reads it back to find the line written for
        // each received file.
        paths = {dir.path(), dir.file("Tavrel.cfg"), dir.file("Log/NQHQ0213.Lst")};
        std::filesystem::create_directories(dir.file("Log"));
        std::filesystem::create_directories(dir.file("bulletin"));
        std::filesystem::create_directories(dir.file("data"));
    }
    // Stop runs here, before the fixture's fields are destroyed, so the controller's threads have
    // ended before the temporary directory and log capture go.
    void TearDown() override {
        if (controller) controller->Stop();
    }
    // SetFilePaths runs before Init, because the file handler reads the paths through the
    // controller's host.
    RcvController& make() {
        controller = RcvController::Create(conf);
        controller->SetFilePaths(paths);
        return *controller;
    }
    // One file packet through the controller's queue and the worker's step.
    void feed(const filetest::Chunk& c, const filetest::Bytes& data) {
        // No worker thread runs unless Start was called, so the test drives one step itself.
        // EnqueuePacket returns 0 once the packet is queued, and TakePacket returns 1 for the one
        // packet it took and dispatched.
        ASSERT_EQ(0, controller->EnqueuePacket(filetest::FilePacket(c, data)));
        ASSERT_EQ(1, controller->TakePacket());
    }

    // The fake clock fixes "today", which is what the notice's fileDate is matched against.
    platform::ScopedFakeClock clock;
    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    CRcvConf conf;
    FileHostPaths paths;
    RcvController::Ptr controller;
};

TEST_F(RcvControllerFilesTest, FilePacketsReachFileReceptionAndTheCountIsLive) {
    RecordingWindow window;
    RcvController& c = make();
    // Before Init the count is 0 whatever the handler holds, since a missing handler also reads as
    // 0.
    EXPECT_EQ(0, c.GetReceivedFileCount());
    ASSERT_EQ(0, c.Init()) << log.dump();
    EXPECT_EQ(1, log.count("文件处理器初始化成功!", kModule, 200));
    FileHandler* files = c.GetFileHandler();
    ASSERT_NE(nullptr, files);

    filetest::Chunk notice;
    notice.category = 3;
    notice.name = "通知.txt";
    notice.fileDate = 20170213;  // today on the fake clock: the bulletin directory
    notice.fileLength = 4;
    feed(notice, {'n', 'o', 't', 'e'});
    // The controller's step only queues the file packet for file reception; dealPacket is the
    // handler's own step, which writes the file and returns 1 for the one packet handled.
    EXPECT_EQ(1, files->dealPacket());
    EXPECT_EQ(1, c.GetReceivedFileCount());
    EXPECT_STREQ("通知", c.GetLastTypeName());
    const std::string dest = dir.file("bulletin/通知.txt");
    EXPECT_EQ("note", testsupport::ReadFile(dest));
    // The notice goes to the window through the host's OpenDocument, as a single open-document
    // message carrying the destination path.
    const auto m = window.messages();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(platform::kMsgOpenDocument, m[0].first);
    EXPECT_EQ(dest, m[0].second);
    // The list file line is the destination path converted to GBK, led by two spaces and ended
    // with CRLF.
    EXPECT_NE(
        std::string::npos,
        testsupport::ReadFile(paths.listFile).find("  " + platform::Utf8ToGbk(dest) + "\r\n"));

    // An upgrade counts for the close only once a newer version is known.
    filetest::Chunk upgrade;
    upgrade.category = 1;
    upgrade.fileLength = 1;
    feed(upgrade, {'u'});
    EXPECT_EQ(1, files->dealPacket());
    EXPECT_TRUE(testsupport::Exists(dir.file("Tavrel_Update.exe")));
    // IsUpgradeReady needs both flags. The received upgrade supplies the received flag, and
    // SetNewVersionAvailable then supplies the other.
    EXPECT_FALSE(c.IsUpgradeReady());
    c.SetNewVersionAvailable();
    EXPECT_TRUE(files->newVersionAvailable());
    EXPECT_TRUE(c.IsUpgradeReady());
}

TEST_F(RcvControllerFilesTest, StartRunsTheHandlerAndStopEndsItAfterTheQuoteHandler) {
    RcvController& c = make();
    ASSERT_EQ(0, c.Init()) << log.dump();
    ASSERT_EQ(0, c.Start()) << log.dump();
    FileHandler* files = c.GetFileHandler();
    // Start also starts file reception, which has registered its sweep timer by now.
    EXPECT_NE(velk::util::Timer::invalidId, files->sweepTimerId());
    filetest::Chunk k;
    k.fileLength = 3;
    ASSERT_EQ(0, c.EnqueuePacket(filetest::FilePacket(k, {'a', 'b', 'c'})));
    // The worker and handler threads deliver asynchronously, so the test polls for at most 500 × 5
    // ms = 2.5 s.
    for (int i = 0; i < 500 && c.GetReceivedFileCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, c.GetReceivedFileCount());
    EXPECT_EQ("abc", testsupport::ReadFile(dir.file("data/a.txt")));
    c.Stop();
    // Stop drops the handler, so every accessor falls back to its empty answer: no handler, a
    // count of 0 and no upgrade ready.
    EXPECT_EQ(nullptr, c.GetFileHandler());
    EXPECT_EQ(0, c.GetReceivedFileCount());
    EXPECT_FALSE(c.IsUpgradeReady());
    const char* order[] = {"停止行情处理器!", "停止主工作线程!", "系统退出！"};
    size_t at = 0;
    auto events = log.events();
    // Each text is searched for from where the previous one was found, so a text that is missing
    // or out of order leaves at at the end.
    for (const char* text : order) {
        while (at < events.size() && events[at].text.find(text) == std::string::npos) ++at;
        EXPECT_LT(at, events.size()) << "missing or out of order: " << text;
    }
}

TEST_F(RcvControllerFilesTest, RetentionAtInitDeletesOldBulletinsAndAFailureEndsTheStart) {
    conf.dwKeepFileDays = 7;
    // Times are in seconds, and each file gets both its times set to now minus its age.
    const int64_t now = platform::NowMillis() / 1000;
    auto make_file = [&](const std::string& name, int64_t age) {
        testsupport::WriteFile(dir.file("bulletin/" + name), "x");
        ASSERT_TRUE(platform::SetFileTimes(dir.file("bulletin/" + name), now - age, now - age));
    };
    // With seven days kept, an age of 7 days 23 hours survives and 8 days is deleted, so the cut
    // lies between those two ages.
    make_file("kept.txt", 7 * 86400 + 23 * 3600);
    make_file("old.txt", 8 * 86400);
    ASSERT_EQ(0, make().Init()) << log.dump();
    EXPECT_TRUE(testsupport::Exists(dir.file("bulletin/kept.txt")));
    EXPECT_FALSE(testsupport::Exists(dir.file("bulletin/old.txt")));
    EXPECT_EQ(1, log.count("文件 " + dir.file("bulletin/old.txt") + " 已删除！", "Util", 200));
    controller->Stop();

    make_file("locked.txt", 9 * 86400);
    ASSERT_EQ(0, ::chmod(dir.file("bulletin/locked.txt").c_str(), 0444));
    log.clear();
    // A bulletin that cannot be deleted fails the data initialisation, and with it the whole Init.
    EXPECT_EQ(-1, make().Init());
    EXPECT_EQ(1, log.count("删除文件 " + dir.file("bulletin/locked.txt") + " 失败！", "Util", 500));
    EXPECT_EQ(1, log.count("数据初始化失败", kModule, 500));
    EXPECT_FALSE(controller->IsInitialised());
}

TEST_F(RcvControllerFilesTest, FileReceptionThatCannotPrepareItsDirectoriesFailsTheInit) {
    // The data path lies under a regular file, so its directories cannot be made. The tables move
    // to the temporary root, so the log check pins the failure on file handling.
    conf.szDefaultDataPath = dir.file("plain-file/data");
    testsupport::WriteFile(dir.file("plain-file"), "not a directory");
    conf.NQHQ_File = dir.file("NQHQ.DBF");
    conf.NQXX_File = dir.file("NQXX.DBF");
    conf.NQXYXX_File = dir.file("NQXYXX.DBF");
    EXPECT_EQ(-1, make().Init());
    EXPECT_EQ(1, log.count("文件处理初始化失败", kModule, 500)) << log.dump();
}

}  // namespace
