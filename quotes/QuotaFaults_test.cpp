// Snapshot tables under disk and file mishaps: a full disk during a whole
// write must not leave the count in the file wrong for the rest of the day,
// and a file (or its directory) deleted while we run is rebuilt from memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/UiHost.h"
#include "quotes/Quota.h"
#include "quotes/QuoteTestSupport.h"
#include "runtime/RunParams.h"
#include "tests/support/RecordingUiHost.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::FileCause;
using platform::FileOp;
using quotetest::FileOps;
using quotetest::HqSpecial;
using quotetest::MakePacket;
using quotetest::ReadTable;
using quotetest::Security;
using quotetest::SnapshotPayload;

constexpr size_t kHq = 356;  // NQHQ.DBF record length
using Entries = std::vector<std::pair<int32_t, SnapshotRec_t>>;

using testsupport::RecordingUiHost;

std::string HqImage(const SnapshotRec_t& rec, bool special) {
    std::string out(kHq, '\0');
    FormatRecord(rec, special, out.data());
    return out;
}

class SnapshotFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        tableWriteFailures = 0;
    }
    void TearDown() override {
        velk::RunParams::instance().clear();
        tableWriteFailures = 0;
    }

    void Open(const std::string& path) {
        path_ = path;
        ASSERT_EQ(hq_.open(host_.tables[kNqhq], path_), 0);
    }
    void Send(int32_t total, const Entries& entries) {
        hq_.onPacket(*MakePacket(22, SnapshotPayload(total, entries)));
    }
    SnapshotRec_t Sec(int r, int version) {
        SnapshotRec_t rec = Security(r, 1000 * version + r);
        sent_[r] = rec;
        return rec;
    }
    SnapshotRec_t Special(int32_t time) {
        SnapshotRec_t rec = HqSpecial(time);
        sent_[0] = rec;
        return rec;
    }
    // A whole round, four records per packet, the special record last.
    void Round(int32_t total, int version, int32_t time) {
        Entries entries;
        for (int r = 1; r < total; ++r) {
            entries.push_back({r, Sec(r, version)});
            if (entries.size() == 4) {
                Send(total, entries);
                entries.clear();
            }
        }
        entries.push_back({0, Special(time)});
        Send(total, entries);
    }
    quotetest::TableFile File() const { return ReadTable(testsupport::ReadFile(path_), kHq); }
    // The file holds exactly the records last sent, with their count.
    void ExpectFileHoldsSent(uint32_t count) {
        quotetest::TableFile file = File();
        ASSERT_EQ(file.count, count);
        ASSERT_EQ(file.records.size(), count);
        for (uint32_t r = 0; r < count; ++r) {
            EXPECT_EQ(file.records[r], HqImage(sent_[r], r == 0)) << "record " << r;
        }
    }
    int Logged(const std::string& fragment, int level) {
        return log_.count(fragment, nullptr, level);
    }

    platform::ScopedFakeClock clock_;
    testsupport::TempDir dir_;
    testsupport::CaptureAppender log_;
    quotetest::TestQuoteHost host_;
    QuoteContext context_{host_};
    Quota<SnapshotRec_t> hq_{context_};
    std::string path_;
    std::map<int, SnapshotRec_t> sent_;
};

TEST_F(SnapshotFaultTest, AFullDiskDuringTheFirstLoadIsMendedOnceWritingWorksAgain) {
    Open(dir_.file("NQHQ.DBF"));
    {
        platform::faults::ScopedFileFaults disk;
        // The first block goes in; from the second write on the disk is full.
        disk.add({FileOp::Write, 1, 1000000, FileCause::Other, ENOSPC, "NQHQ.DBF"});
        Round(10, 1, 93000);
        EXPECT_FALSE(hq_.firstRound());
        EXPECT_TRUE(hq_.rewritePending());
        EXPECT_EQ(File().count, 0u);
        EXPECT_EQ(1,
                  log_.count("写 " + path_ + " 整个表失败，错误码：28（No space left on device）",
                             "Quota", velk::LevelError))
            << log_.dump();
        EXPECT_EQ(0, log_.count("打开文件 " + path_ + " 失败，错误码：")) << log_.dump();
        EXPECT_LE(1,
                  log_.count("写文件 " + path_ + " 时出错，错误码：28（No space left on device）",
                             "Dbf", velk::LevelError));

        // Still full: packets within the second write nothing, and a retry a
        // second later fails without a second message.
        const std::string givenUp = "当前数据将丢失！";
        EXPECT_EQ(1, log_.count(givenUp));
        Send(10, {{3, Sec(3, 2)}});
        EXPECT_EQ(1, log_.count(givenUp));
        clock_.advance(1000);
        Send(10, {{4, Sec(4, 2)}});
        EXPECT_EQ(2, log_.count(givenUp));
        EXPECT_EQ(1, log_.count("整个表失败"));
        EXPECT_TRUE(hq_.rewritePending());
    }
    // Space again. The retry waits for its second, then writes the whole
    // table with every record received meanwhile and the right count.
    Send(10, {{5, Sec(5, 2)}});
    EXPECT_EQ(File().count, 0u);
    clock_.advance(1000);
    Send(10, {{6, Sec(6, 2)}});
    EXPECT_FALSE(hq_.rewritePending());
    ExpectFileHoldsSent(10);
    EXPECT_EQ(1, log_.count("写入已恢复，" + path_ + " 已重写整个表，共 10 条记录", "Quota",
                            velk::LevelWarn))
        << log_.dump();

    // And range writes take over again.
    FileOps ops("NQHQ.DBF");
    Send(10, {{7, Sec(7, 3)}});
    EXPECT_EQ(ops.takeWrites(), std::vector<size_t>{kHq});
    ExpectFileHoldsSent(10);
}

TEST_F(SnapshotFaultTest, AFullDiskDuringAResizeKeepsNoWrongCount) {
    Open(dir_.file("NQHQ.DBF"));
    Round(10, 1, 93000);
    ExpectFileHoldsSent(10);
    {
        platform::faults::ScopedFileFaults disk;
        // Writes past the old end fail: the records in place still go in.
        disk.add({FileOp::Write, 2, 1000000, FileCause::Other, ENOSPC, "NQHQ.DBF"});
        Round(14, 2, 93100);
        EXPECT_TRUE(hq_.rewritePending());
        EXPECT_EQ(File().count, 10u);
    }
    clock_.advance(1000);
    Send(14, {{13, Sec(13, 3)}});
    EXPECT_FALSE(hq_.rewritePending());
    ExpectFileHoldsSent(14);
}

TEST_F(SnapshotFaultTest, ADeletedTableIsRebuiltFromMemory) {
    Open(dir_.file("NQHQ.DBF"));
    Round(10, 1, 93000);
    ASSERT_TRUE(platform::RemoveFile(path_));
    clock_.advance(1000);
    log_.clear();
    Send(10, {{2, Sec(2, 2)}});
    EXPECT_EQ(1, log_.count("表文件 " + path_ + " 已被删除、移走或替换", "Quota", velk::LevelError))
        << log_.dump();
    ExpectFileHoldsSent(10);
    EXPECT_FALSE(hq_.rewritePending());

    // Looked at once a second: a deletion right after is noticed a second
    // later, not at once.
    ASSERT_TRUE(platform::RemoveFile(path_));
    Send(10, {{3, Sec(3, 2)}});
    EXPECT_FALSE(testsupport::Exists(path_));
    clock_.advance(1000);
    Send(10, {{4, Sec(4, 2)}});
    ExpectFileHoldsSent(10);
}

TEST_F(SnapshotFaultTest, ADeletedDirectoryIsCreatedAgainWithTheTable) {
    const std::string data = dir_.file("data");
    ASSERT_TRUE(platform::MakeDirectory(data));
    Open(data + "/NQHQ.DBF");
    Round(6, 1, 93000);
    std::filesystem::remove_all(data);
    clock_.advance(1000);
    Send(6, {{5, Sec(5, 2)}});
    EXPECT_TRUE(platform::IsDirectory(data));
    ExpectFileHoldsSent(6);
}

TEST_F(SnapshotFaultTest, ATableMovedAwayIsRebuiltAndTheMovedFileLeftAlone) {
    Open(dir_.file("NQHQ.DBF"));
    Round(6, 1, 93000);
    const std::string moved = dir_.file("NQHQ.old");
    ASSERT_TRUE(platform::RenameFile(path_, moved));
    const std::string before = testsupport::ReadFile(moved);
    clock_.advance(1000);
    Send(6, {{5, Sec(5, 2)}});
    ExpectFileHoldsSent(6);
    EXPECT_EQ(before, testsupport::ReadFile(moved));
}

TEST_F(SnapshotFaultTest, ATableDeletedWhileLoadingIsCreatedEmptyAndLoadedLater) {
    Open(dir_.file("NQHQ.DBF"));
    Send(5, {{1, Sec(1, 1)}, {2, Sec(2, 1)}});
    ASSERT_TRUE(platform::RemoveFile(path_));
    clock_.advance(1000);
    Send(5, {{3, Sec(3, 1)}});
    EXPECT_TRUE(hq_.firstRound());
    EXPECT_EQ(File().count, 0u);
    Send(5, {{4, Sec(4, 1)}, {0, Special(93000)}});
    ExpectFileHoldsSent(5);
}

TEST_F(SnapshotFaultTest, ADirectoryThatCannotBeCreatedIsTriedAgainEverySecond) {
    const std::string data = dir_.file("data");
    ASSERT_TRUE(platform::MakeDirectory(data));
    Open(data + "/NQHQ.DBF");
    Round(6, 1, 93000);
    std::filesystem::remove_all(data);
    testsupport::WriteFile(data, "a file where the directory was");
    clock_.advance(1000);
    Send(6, {{5, Sec(5, 2)}});
    EXPECT_TRUE(hq_.rewritePending());
    EXPECT_EQ(1, log_.count("整个表失败"));
    Send(6, {{4, Sec(4, 2)}});  // within the second: not tried
    ASSERT_TRUE(platform::RemoveFile(data));
    clock_.advance(1000);
    Send(6, {{3, Sec(3, 2)}});
    EXPECT_FALSE(hq_.rewritePending());
    ExpectFileHoldsSent(6);
}

TEST_F(SnapshotFaultTest, ATableThatNoLongerFitsIsShownInABoxWhenAWriteReopensIt) {
    RecordingUiHost ui;
    Open(dir_.file("NQHQ.DBF"));
    Round(6, 1, 93000);
    {
        // A write that fails for good closes the table.
        platform::faults::ScopedFileFaults faults;
        faults.add({FileOp::Write, 0, CDbf::kErrorRetries + 1, FileCause::Other, EIO, "NQHQ"});
        Send(6, {{2, Sec(2, 2)}});
    }
    // Meanwhile someone rewrote the file with fewer fields.
    DbfSchema fewer(QuoteSchema(kNqhq).begin(), QuoteSchema(kNqhq).end() - 1);
    CDbf maker(fewer);
    ASSERT_EQ(maker.CreatDB(path_), 0);
    maker.ClearStatus();
    EXPECT_TRUE(ui.boxes().empty());

    Send(6, {{3, Sec(3, 2)}});
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(
        ui.boxes()[0].text,
        "打开 DBF 库 " + path_ + " 时出错：\n\n库结构缺少字段“ HQBSL5 ”或者该字段定义与规范不符！");
    EXPECT_EQ(ui.boxes()[0].title, "错误");
    EXPECT_EQ(ui.boxes()[0].icon, platform::BoxIcon::Error);
    EXPECT_EQ(1,
              log_.count("！！！写文件 " + path_ + " 的第 2 条记录到第 3 条记录失败，错误码 = -1",
                         "Quota", velk::LevelError))
        << log_.dump();
}

TEST_F(SnapshotFaultTest, ATableDeletedWhileAnErrorKeptItClosedIsWrittenWholeByTheNextWrite) {
    Open(dir_.file("NQHQ.DBF"));
    Round(6, 1, 93000);
    {
        platform::faults::ScopedFileFaults faults;
        faults.add({FileOp::Write, 0, CDbf::kErrorRetries + 1, FileCause::Other, EIO, "NQHQ"});
        Send(6, {{2, Sec(2, 2)}});
    }
    // Closed by the error, the table does not hold the file: its deletion
    // is met by the next write, which opens (so creates) the table again.
    ASSERT_TRUE(platform::RemoveFile(path_));
    Send(6, {{3, Sec(3, 2)}});
    EXPECT_EQ(1, log_.count(path_ + " 已重新创建，小站将重写整个表", "Quota", velk::LevelWarn))
        << log_.dump();
    ExpectFileHoldsSent(6);
}

}  // namespace
