// The real station writing its tables on a disk that fills up: a small
// tmpfs of its own, mounted in a private mount namespace (so nothing is left
// mounted whatever happens to the test), nearly filled before the station
// starts. The first load of NQHQ.DBF runs out of space; once the space comes
// back the table must be written whole with the right record count, without
// waiting for the count to change. Skips where a tmpfs cannot be mounted.
#include <gtest/gtest.h>

#include "runtime/ByteCodec.h"
#include "tests/E2eStation.h"

namespace {

using e2e::Child;

constexpr int kSecurities = 1500;  // NQHQ.DBF: 1501 records of 356 bytes
constexpr size_t kNqhqRecord = 356;

// Runs a shell command; its exit status.
int Shell(const std::string& command) {
    Child sh;
    if (!sh.start({"/bin/sh", "-c", command}, "/dev/null")) return -1;
    return sh.wait(10000);
}

class FullDiskE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(platform::MakeDirectory(dataDir()));
        if (Shell("/usr/bin/unshare -m --propagation private /bin/sh -c 'mount -t tmpfs -o "
                  "size=64k tavrel-probe " +
                  dataDir() + "'") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace (needs root)";
        }
        channels_ = e2e::Channels::ForThisProcess(3);
        e2e::WriteStationConfig(dir_.path(), channels_);
    }

    void TearDown() override {
        if (station_.running()) {
            station_.signal(SIGTERM);
            station_.wait(20000);
        }
    }

    std::string dataDir() const { return dir_.file("data"); }
    std::string log() const { return e2e::LogText(dir_.path()); }
    // The station's data directory as the station sees it (its tmpfs).
    std::string seen(const std::string& name) const {
        return "/proc/" + std::to_string(station_.pid()) + "/root" + dataDir() + "/" + name;
    }
    // NQHQ.DBF's count, and how many whole records the file holds.
    std::pair<uint32_t, size_t> nqhq() const {
        const std::string bytes = testsupport::ReadFile(seen("NQHQ.DBF"));
        if (bytes.size() < 32) return {0, 0};
        const uint32_t count =
            velk::bytes::LoadLe<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 4);
        const size_t header =
            velk::bytes::LoadLe<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
        return {count, bytes.size() > header ? (bytes.size() - header) / kNqhqRecord : 0};
    }

    testsupport::TempDir dir_;
    e2e::Channels channels_;
    Child station_;
};

TEST_F(FullDiskE2eTest, AFirstLoadThatRanOutOfSpaceIsWrittenWholeWhenSpaceReturns) {
    // 2 MiB with all but 192 KiB taken: the tables are created, but NQHQ.DBF
    // (about 530 KB) cannot be loaded.
    const std::string script = "mount -t tmpfs -o size=2m tavrel-data " + dataDir() +
                               " && head -c 1900544 /dev/zero > " + dataDir() + "/filler && exec " +
                               e2e::StationProgram() + " --headless --dir " + dir_.path();
    ASSERT_TRUE(station_.start(
        {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
        dir_.file("station.out")));
    ASSERT_TRUE(
        e2e::WaitFor([&] { return log().find("通信模块启动成功") != std::string::npos; }, 20000))
        << testsupport::ReadFile(dir_.file("station.out")) << log();

    std::vector<std::string> args{e2e::MasterProgram(),
                                  "--progress",
                                  "0",
                                  "--securities",
                                  std::to_string(kSecurities),
                                  "--start-time",
                                  "093000",
                                  "--day-speed",
                                  "1",
                                  "--round-interval",
                                  "0.3",
                                  "--info-interval",
                                  "2",
                                  "--base-interval",
                                  "3",
                                  "--rate",
                                  "0",
                                  "--duration",
                                  "60"};
    for (const std::string& a : channels_.masterArgs()) args.push_back(a);
    Child master;
    ASSERT_TRUE(master.start(args, dir_.file("master.out")));

    const std::string failed = "NQHQ.DBF 整个表失败，错误码：28（No space left on device）";
    ASSERT_TRUE(e2e::WaitFor([&] { return log().find(failed) != std::string::npos; }, 30000))
        << log();
    // Rounds go on while the disk stays full; the count stays what the
    // file held, and the failure is reported once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(e2e::CountLines(log(), failed), 1);
    EXPECT_NE(nqhq().first, uint32_t(kSecurities + 1));
    EXPECT_EQ(e2e::CountLines(log(), "打开文件", "多次尝试"), 0) << log();

    ASSERT_TRUE(platform::RemoveFile(seen("filler")));
    const std::string recovered = "写入已恢复，" + dataDir() + "/NQHQ.DBF 已重写整个表";
    EXPECT_TRUE(e2e::WaitFor([&] { return log().find(recovered) != std::string::npos; }, 20000))
        << log();
    // The whole table with the count to match, while the rounds go on.
    std::pair<uint32_t, size_t> table;
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            table = nqhq();
            return table.first == uint32_t(kSecurities + 1) && table.second == table.first;
        },
        10000))
        << "count " << table.first << ", records " << table.second;

    master.signal(SIGTERM);
    master.wait(10000);
    station_.signal(SIGTERM);
    EXPECT_EQ(station_.wait(20000), 0) << testsupport::ReadFile(dir_.file("station.out"));
}

}  // namespace
