// Broadcast files end to end: the stand-in master station sends its set of
// files (every category, sizes 0, 1, 8011, 8012 and a big one) on both
// multicast channels beside the market data, and the station, a real
// process, must end up with each file where it belongs, byte for byte, with
// its time, and with one line per file in the day's list.
#include <gtest/gtest.h>

#include "tests/E2eStation.h"

namespace {

using e2e::Child;

class FilesE2eTest : public ::testing::Test {
  protected:
    // Writes the configuration before starting the station, because the station reads it from the
    // --dir directory. It then waits up to 20 s for the log line announcing that its communication
    // module has started, so the master's first datagrams are not sent before both groups are
    // joined. On timeout it prints the station's output and log.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        channels_ = e2e::Channels::ForThisProcess(1);
        e2e::WriteStationConfig(dir_.path(), channels_);
        ASSERT_TRUE(station_.start({e2e::StationProgram(), "--headless", "--dir", dir_.path()},
                                   dir_.file("station.out")));
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return log().find("通信模块启动成功") != std::string::npos; }, 20000))
            << testsupport::ReadFile(dir_.file("station.out")) << log();
    }
    void TearDown() override {
        // Tests normally stop the station in settleAndStop. This covers an assertion that returned
        // early and left the process running.
        if (station_.running()) {
            station_.signal(SIGTERM);
            station_.wait(20000);
        }
    }

    std::string log() const { return e2e::LogText(dir_.path()); }
    std::string truthDir() const { return dir_.file("truth"); }

    void runMaster(const std::vector<std::string>& args) {
        // Fixed run of 50 securities at rate 3000 for 3 seconds. The first file goes out at 0.3 s
        // and the next ones 0.2 s apart. The caller's arguments are appended last, after the
        // channel arguments.
        std::vector<std::string> all{e2e::MasterProgram(),
                                     "--truth",
                                     truthDir(),
                                     "--progress",
                                     "0",
                                     "--securities",
                                     "50",
                                     "--rate",
                                     "3000",
                                     "--duration",
                                     "3",
                                     "--files",
                                     "--file-start",
                                     "0.3",
                                     "--file-interval",
                                     "0.2"};
        for (const std::string& a : channels_.masterArgs()) all.push_back(a);
        all.insert(all.end(), args.begin(), args.end());
        Child master;
        ASSERT_TRUE(master.start(all, dir_.file("master.out")));
        // Waits up to 60 s for the master, which must exit with 0. Then reads the truth it wrote,
        // and requires its complete key to be "1" before any value in expect_ is used.
        ASSERT_EQ(master.wait(60000), 0) << testsupport::ReadFile(dir_.file("master.out"));
        expect_ = mastersim::ReadKeyValues(truthDir() + "/expect.txt");
        ASSERT_EQ(expect_["complete"], "1");
    }

    // tavrel-master --compare-files against the station's directories.
    int compareFiles(std::string* report) {
        Child compare;
        const std::string out = dir_.file("compare.out");
        EXPECT_TRUE(compare.start({e2e::MasterProgram(), "--compare-files", truthDir(), dir_.path(),
                                   dir_.file("bulletin"), dir_.file("data")},
                                  out));
        // A status of 0 is the success the callers wait for. The report is read whatever the
        // status, so a failing check can print it.
        const int status = compare.wait(20000);
        *report = testsupport::ReadFile(out);
        return status;
    }

    // Waits until every file is in place, then stops the station.
    void settleAndStop() {
        std::string report;
        // The result of WaitFor is ignored: polling just ends at the first clean comparison or
        // after 20 s. The comparison after the stop is the one that decides.
        e2e::WaitFor([&] { return compareFiles(&report) == 0; }, 20000);
        station_.signal(SIGTERM);
        EXPECT_EQ(station_.wait(20000), 0) << testsupport::ReadFile(dir_.file("station.out"));
        // Compares again once the station has exited, so anything written or changed during
        // shutdown is checked too.
        EXPECT_EQ(0, compareFiles(&report)) << report << log();
    }

    std::string listFile() const {
        std::vector<platform::DirEntry> entries;
        platform::ListDirectory(dir_.file("Log"), &entries);
        // Takes the first entry in Log whose name is longer than four characters and ends in
        // ".Lst". It is converted from GBK so it can be matched against the UTF-8 literals. An
        // empty result makes the count checks fail rather than crash.
        for (const platform::DirEntry& e : entries)
            if (e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".Lst")
                return platform::GbkToUtf8(testsupport::ReadFile(dir_.file("Log/" + e.name)));
        return std::string();
    }

    testsupport::TempDir dir_;
    e2e::Channels channels_;
    Child station_;
    std::map<std::string, std::string> expect_;
};

// The clean run: every file once, then an unchanged resend of each.
TEST_F(FilesE2eTest, EveryFileArrivesWhereItBelongsWithItsTimeAndItsListLine) {
    // With a repeat of 2, each file is sent twice. The second send is unchanged, so the "no
    // update" line must appear once per file, which gives six.
    runMaster({"--file-repeat", "2"});
    settleAndStop();
    const int files = int(e2e::ExpectValue(expect_, "files"));
    ASSERT_EQ(6, files);
    const std::string text = log();
    EXPECT_EQ(files, e2e::CountLines(text, "没有更新，不再接收")) << text;
    EXPECT_EQ(0, e2e::CountLines(text, "数据包位置错"));
    EXPECT_EQ(1, e2e::CountLines(text, "收到通知通知 " + dir_.file("bulletin/通知")));
    EXPECT_EQ(1, e2e::CountLines(text, "收到升级软件 " + dir_.file("Tavrel_Update.exe") +
                                           "，与您当前版本相同，不必更新！"));
    EXPECT_EQ(1, e2e::CountLines(text, "文档未打开：" + dir_.file("bulletin/通知")));

    // One list line per file, each naming its destination at column 53.
    const std::string list = listFile();
    // Every list line ends in "\r", so counting "\r" counts the lines: one per file, not one per
    // send.
    EXPECT_EQ(files, e2e::CountLines(list, "\r")) << list;
    for (const char* dest : {"Tavrel_Update.exe", "bulletin/交易公告.txt", "data/empty.dat",
                             "data/big/nested/big.bin"}) {
        // The path is preceded by two spaces and followed by "\r". The nested entry checks that
        // missing subdirectories are created.
        EXPECT_EQ(1, e2e::CountLines(list, "  " + dir_.file(dest) + "\r")) << dest << "\n" << list;
    }
    // Exactly one list line carries 3000000 in both of these right-aligned columns.
    EXPECT_EQ(1, e2e::CountLines(list, "    3000000    3000000  "));

    // The terminal's view of the same list.
    Child lister;
    // A separate run of the station with --list-files against the same directory, after the
    // station has stopped. Entries 1 and 6 each appearing once bound the numbering.
    ASSERT_TRUE(lister.start({e2e::StationProgram(), "--list-files", "--dir", dir_.path()},
                             dir_.file("list.out")));
    ASSERT_EQ(0, lister.wait(20000)) << testsupport::ReadFile(dir_.file("list.out"));
    const std::string printed = testsupport::ReadFile(dir_.file("list.out"));
    EXPECT_EQ(1, e2e::CountLines(printed, "    1: "));
    EXPECT_EQ(1, e2e::CountLines(printed, "    6: "));
    EXPECT_EQ(1, e2e::CountLines(printed, dir_.file("data/big/nested/big.bin")));
}

class FaultedFilesE2eTest : public FilesE2eTest,
                            public ::testing::WithParamInterface<const char*> {};

// Faulted first transmissions; the later ones bring every file all the same.
TEST_P(FaultedFilesE2eTest, FilesArriveAfterRepeatedReorderedLostChunksAndALateJoin) {
    const std::string fault = GetParam();
    // The big file is shrunk to 100000 bytes and every file is repeated three times, so the clean
    // later sends can bring what a faulted first send lost.
    std::vector<std::string> args{"--file-big-size", "100000", "--file-repeat", "3"};
    // "late" is not a --file-fault value: it makes the station join after the files have begun.
    // Every other parameter is passed as the fault.
    if (fault == "late") {
        args.push_back("--file-join-late");
    } else {
        args.insert(args.end(), {"--file-fault", fault});
    }
    runMaster(args);
    settleAndStop();
    const std::string text = log();
    const int positionErrors = e2e::CountLines(text, "时数据包位置错，放弃接收！");
    // A late join starts each receipt cleanly, so no position error is logged. Each injected fault
    // must make the station give up at least one receipt on a chunk out of position.
    if (fault == "late") {
        EXPECT_EQ(0, positionErrors) << text;
    } else {
        EXPECT_GE(positionErrors, 1) << text;
    }
    // Still six list lines after three sends and abandoned receipts: one per file.
    EXPECT_EQ(6, e2e::CountLines(listFile(), "\r"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultedFilesE2eTest,
                         ::testing::Values("repeat", "reorder", "loss", "late"));

}  // namespace
