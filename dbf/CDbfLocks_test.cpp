// Tables shared with readers in other processes: every write locks the
// bytes it changes, so a reader that locks what it reads (a Linux trading
// system with fcntl, a Windows one through Samba) never sees a torn record
// or a count the data does not back; while a reader holds its lock, our
// write waits it out and gives up after about a second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "dbf/CDbf.h"
#include "dbf/DbfTestSupport.h"
#include "tests/support/ReaderLock.h"

namespace {

using dbftest::MakeSchema;
using dbftest::RawField;
using dbftest::Record;
using platform::FileCause;
using platform::FileOp;

// Record length 16, header length 97.
const std::vector<RawField> kFields = {{"CODE", 'C', 1, 6, 0}, {"PRICE", 'N', 7, 9, 3}};
constexpr int64_t kHeader = 97;
constexpr int64_t kRec = 16;
constexpr uint64_t kFullWaitMs = 61 * 15;

// The fake clock, but its pauses really pass: a reader in another process
// needs real time to let go.
class SleepingClock : public platform::FakeClock {
  public:
    SleepingClock() { platform::InstallClock(this); }
    ~SleepingClock() override { platform::InstallClock(nullptr); }
    void sleep(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        FakeClock::sleep(ms);
    }
};

class LockTest : public dbftest::DbfFixture {
  protected:
    LockTest() : schema(MakeSchema(kFields)) {}
    void SetUp() override {
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF"), &schema));
        const std::string images = Images(0, 6, 'a');
        ASSERT_EQ(0, t.AppendRecord(images.data(), 6));
    }
    std::string Images(int first, int n, char fill) const {
        std::string out;
        for (int i = first; i < first + n; ++i) {
            char code[8];
            std::snprintf(code, sizeof code, "%06d", i);
            out += Record(schema, {code, std::string(9, fill)});
        }
        return out;
    }
    std::string RecordInFile(int n) const {
        return Bytes("T.DBF").substr(size_t(kHeader + kRec * n), size_t(kRec));
    }
    // Holds a reader's lock, or skips the test when python3 is missing.
    bool Hold(testsupport::ReaderLock& reader, int64_t start, int64_t length) {
        return reader.hold(Path("T.DBF"), start, length);
    }

    DbfSchema schema;
    CDbf t;
};

TEST_F(LockTest, WritesBesideAReadersRangeDoNotWait) {
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, kHeader + 3 * kRec, kRec)) << "python3 is needed";
    const uint64_t slept = clock.totalSlept();
    for (int n : {2, 4}) {
        const std::string image = Images(n, 1, 'b');
        EXPECT_EQ(0, t.WriteRecord(uint32_t(n), image.data(), uint32_t(kRec)));
        EXPECT_EQ(image, RecordInFile(n));
    }
    EXPECT_EQ(0, t.WriteRecNum(6));  // the header is not the reader's
    EXPECT_EQ(slept, clock.totalSlept());
    EXPECT_EQ(0, log.count("", "Dbf")) << log.dump();
}

TEST_F(LockTest, AWriteIntoALockedRecordGivesUpAfterSixtyOneTries) {
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, kHeader + 3 * kRec, kRec)) << "python3 is needed";
    const std::string before = Bytes("T.DBF");
    const std::string block = Images(2, 3, 'b');  // records 2 to 4
    const uint64_t slept = clock.totalSlept();
    EXPECT_EQ(EAGAIN, t.WriteRecord(2, block.data(), uint32_t(block.size())));
    EXPECT_EQ(kFullWaitMs, clock.totalSlept() - slept);
    EXPECT_EQ(1, Errors("在模块 WriteRecord()中， " + Path("T.DBF") +
                        " 文件被锁定时间过长！重试 915 毫秒后仍未能写入成功！"))
        << log.dump();
    EXPECT_EQ(1, Errors("锁定文件 " + Path("T.DBF") + " 的数据区时出错，错误码：11"));
    EXPECT_EQ(before, Bytes("T.DBF"));  // nothing of the block went in
    EXPECT_FALSE(t.isOpen());
}

TEST_F(LockTest, ARecordWriteSucceedsOnceTheReaderLetsGo) {
    SleepingClock sleeping;
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, kHeader, kRec)) << "python3 is needed";
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.release();
    });
    const std::string image = Images(0, 1, 'c');
    EXPECT_EQ(0, t.WriteRecord(0, image.data(), uint32_t(kRec)));
    letGo.join();
    // It waited, in pauses of 15 ms, and not to the end.
    EXPECT_GT(sleeping.totalSlept(), 0u);
    EXPECT_LT(sleeping.totalSlept(), kFullWaitMs);
    EXPECT_EQ(0u, sleeping.totalSlept() % 15);
    EXPECT_EQ(image, RecordInFile(0));
    EXPECT_EQ(0, log.count("", "Dbf")) << log.dump();
}

TEST_F(LockTest, TheCountWaitsForAReaderOfTheHeader) {
    SleepingClock sleeping;
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, 4, 4)) << "python3 is needed";  // the count alone
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.release();
    });
    EXPECT_EQ(0, t.WriteRecNum(4));
    letGo.join();
    EXPECT_GT(sleeping.totalSlept(), 0u);
    EXPECT_LT(sleeping.totalSlept(), kFullWaitMs);
    EXPECT_EQ(4u, CountInFile("T.DBF"));
    EXPECT_EQ(size_t(kHeader + 4 * kRec), Bytes("T.DBF").size());
}

TEST_F(LockTest, EveryWriteGivesUpOnAReaderThatHoldsTheWholeFile) {
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, 0, 0)) << "python3 is needed";
    const std::string before = Bytes("T.DBF");
    const std::string image = Images(1, 1, 'd');
    struct Case {
        const char* module;
        std::function<int()> write;
    } cases[] = {
        {"WriteRecNum", [&] { return t.WriteRecNum(2); }},
        {"AppendRecord", [&] { return t.AppendRecord(image.data(), 1); }},
        {"UpdateField", [&] { return t.UpdateField(1, 1, "    9.000", 9); }},
        {"WriteRecord", [&] { return t.UpdateRecord(1, image.data()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
        log.clear();
        const uint64_t slept = clock.totalSlept();
        EXPECT_EQ(EAGAIN, c.write());
        // One wait of about a second, not one per attempt.
        EXPECT_EQ(kFullWaitMs, clock.totalSlept() - slept);
        EXPECT_EQ(1, Errors(std::string("在模块 ") + c.module + "()中， " + Path("T.DBF") +
                            " 文件被锁定时间过长！重试 915 毫秒后仍未能写入成功！"))
            << log.dump();
        EXPECT_EQ(before, Bytes("T.DBF"));
        EXPECT_FALSE(t.isOpen());
    }
}

TEST_F(LockTest, ALockThatCannotBeDroppedClosesTheFileAndSoReleasesIt) {
    faults.add({FileOp::Unlock, 0, 1, FileCause::Other, EIO, ""});
    const std::string image = Images(1, 1, 'e');
    // The write is retried on a reopened file: the first descriptor, and
    // its lock, are gone.
    EXPECT_EQ(0, t.WriteRecord(1, image.data(), uint32_t(kRec)));
    EXPECT_EQ(1, Errors("操作第1 次错误，错误码:5")) << log.dump();
    testsupport::ReaderLock reader;
    ASSERT_TRUE(Hold(reader, 0, 0)) << "python3 is needed";
}

TEST_F(LockTest, AFileSystemWithoutRangeLocksIsWrittenWithoutThem) {
    faults.add({FileOp::Lock, 0, 1, FileCause::Other, ENOLCK, ""});
    const std::string image = Images(1, 1, 'f');
    const uint64_t slept = clock.totalSlept();
    EXPECT_EQ(0, t.WriteRecord(1, image.data(), uint32_t(kRec)));
    EXPECT_EQ(0, t.WriteRecNum(6));
    EXPECT_EQ(image, RecordInFile(1));
    EXPECT_EQ(slept, clock.totalSlept());
    EXPECT_EQ(1, log.count("所在的文件系统不支持区域锁（错误码：37），写入时不再加锁", "Dbf",
                           velk::LevelWarn))
        << log.dump();
    EXPECT_EQ(0, Errors(""));
}

// A reader that follows the README takes a shared lock on the whole file,
// reads the header and the records it counts, and lets go. Run against our
// writes, it must never see a count the data does not back, nor a record
// half old and half new.
TEST_F(LockTest, AReaderThatLocksAlwaysSeesAConsistentTable) {
    SleepingClock sleeping;
    testsupport::WriteFile(Path("reader.py"), R"PY(
import fcntl, struct, sys
path, rounds = sys.argv[1], int(sys.argv[2])
bad = 0
with open(path, "rb") as f:
    for _ in range(rounds):
        fcntl.lockf(f, fcntl.LOCK_SH, 0, 0)
        f.seek(0)
        head = f.read(32)
        count, header_len, record_len = struct.unpack_from("<IHH", head, 4)
        f.seek(header_len)
        data = f.read(count * record_len)
        fcntl.lockf(f, fcntl.LOCK_UN, 0, 0)
        if len(data) != count * record_len:
            bad += 1
        for i in range(0, len(data), record_len):
            fill = data[i + 7:i + 16]
            if fill != fill[:1] * 9:
                bad += 1
print("bad", bad)
)PY");
    // Records go back and forth between all "x" and all "y", in blocks of
    // many records, while the count shrinks and grows.
    const std::string xs = Images(0, 200, 'x'), ys = Images(0, 200, 'y');
    ASSERT_EQ(0, t.WriteRecord(0, xs.data(), uint32_t(xs.size())));
    ASSERT_EQ(0, t.WriteRecNum(200));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            const std::string& images = i % 2 ? xs : ys;
            t.WriteRecord(0, images.data(), uint32_t(images.size()));
            t.WriteRecNum(uint32_t(50 + (i * 37) % 150));
            t.WriteRecNum(200);
        }
    });
    const std::string cmd =
        "/usr/bin/python3 " + Path("reader.py") + " " + Path("T.DBF") + " 3000 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    done = true;
    writer.join();
    EXPECT_EQ("bad 0\n", out);
}

}  // namespace
