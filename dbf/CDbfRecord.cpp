// Record reads and writes of a table. The tables live on local or network
// disk and trading systems read them (and may lock parts of them) while we
// write, so every write path retries in a fixed, bounded way and logs each
// step. Reads and writes are positioned: one system call per block, no seek.
//
// Every write holds a write lock on the bytes it changes, and the record
// count (with the cut of the file that goes with it) a lock on the header's
// bytes; the lock is dropped as soon as the write is done. A reader's lock
// on the same bytes is waited out, 61 times 15 ms at most.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "dbf/CDbf.h"
#include "platform/Clock.h"
#include "runtime/ByteCodec.h"
#include "runtime/SimpleLogger.h"

std::atomic<int> tableWriteFailures{0};

namespace {

constexpr const char* kModule = "Dbf";
constexpr int64_t kCountOffset = 4;
constexpr uint64_t kMaxRecords = std::numeric_limits<uint32_t>::max();

}  // namespace

int CDbf::EnsureOpen() {
    if (isOpen_) return 0;
    return OpenDB(path_, nullptr);
}

// --- locks -------------------------------------------------------------------

bool CDbf::LockWaiting(int64_t offset, int64_t length, bool waitForReaders) {
    if (unlocked_) return true;
    const uint32_t start = platform::TickCount();
    for (int violations = 0;; ++violations) {
        if (file_.lockRange(offset, length)) return true;
        if (platform::LocksUnsupported(file_.error())) {
            // A file system without range locks (some network or FUSE
            // mounts): the table is written as before, without them, rather
            // than not at all.
            velk::log(kModule, velk::LevelWarn,
                      "文件 %s 所在的文件系统不支持区域锁（错误码：%d），写入时不再加锁",
                      path_.c_str(), file_.error().osError);
            unlocked_ = true;
            return true;
        }
        if (!waitForReaders || file_.error().cause != platform::FileCause::LockViolation ||
            violations > kLockRetries) {
            lockWaitMs_ = platform::TickCount() - start;
            return false;
        }
        platform::SleepMs(kRetryPauseMs);
    }
}

bool CDbf::LockedWrite(int64_t offset, const void* data, size_t length, int64_t lockOffset,
                       int64_t lockLength, bool waitForReaders) {
    if (!LockWaiting(lockOffset, lockLength, waitForReaders)) return false;
    const bool written = file_.writeAt(offset, data, length);
    // A lock we cannot drop would shut readers out until the file is
    // closed, which the failure brings about.
    const bool released = unlocked_ || file_.unlockRange(lockOffset, lockLength);
    return written && released;
}

void CDbf::LogLongLock(const char* operation) {
    velk::log(kModule, velk::LevelError,
              "在模块 %s()中， %s 文件被锁定时间过长！重试 %lu 毫秒后仍未能写入成功！", operation,
              file_.error().fileName.c_str(), static_cast<unsigned long>(lockWaitMs_));
}

// --- record count ------------------------------------------------------------

int CDbf::ReadRecNum(uint32_t& count) {
    // The opening's failure is the caller's answer: a count of 0 from a
    // table that could not be read would look like an empty table.
    if (const int opened = EnsureOpen(); opened != 0) return opened;
    uint8_t bytes[4];
    size_t got = 0;
    if (!file_.readAt(kCountOffset, bytes, sizeof bytes, &got)) {
        return HandleFileError(file_.error());
    }
    if (got != sizeof bytes) {
        // Someone cut the file below its header since we opened it.
        velk::log(kModule, velk::LevelError, "读取 DBF 库 %s 的记录数时出错：文件头不完整！",
                  path_.c_str());
        return -1;
    }
    count = velk::bytes::LoadLe<uint32_t>(bytes);
    return 0;
}

bool CDbf::WriteCountAndCut(uint32_t count) {
    uint8_t bytes[4];
    velk::bytes::StoreLe<uint32_t>(bytes, count);
    if (!LockWaiting(0, headerLength_, true)) return false;
    // The smaller count first, then the cut: a reader never sees a count
    // larger than the data, and one that locks the header sees both or
    // neither.
    const bool done =
        file_.writeAt(kCountOffset, bytes, sizeof bytes) && file_.setLength(RecordOffset(count));
    const bool released = unlocked_ || file_.unlockRange(0, headerLength_);
    return done && released;
}

int CDbf::WriteRecNum(uint32_t count) {
    if (EnsureOpen() != 0) return -1;
    for (;;) {
        if (WriteCountAndCut(count)) {
            tableWriteFailures = 0;
            return 0;
        }
        platform::FileError error = file_.error();
        if (error.cause == platform::FileCause::LockViolation) {
            // A reader held the header for the whole wait; reopening would
            // not make it let go.
            LogLongLock("WriteRecNum");
            return HandleFileError(error);
        }
        if (tableWriteFailures >= kWriteRecNumFailures) return HandleFileError(error);

        file_.close();
        platform::FileError openError = error;
        bool reopened = false;
        while (tableWriteFailures < kWriteRecNumFailures) {
            ++tableWriteFailures;
            if (file_.open(path_)) {
                reopened = true;
                break;
            }
            openError = file_.error();
        }
        if (!reopened) return HandleFileError(openError);
        velk::log(kModule, velk::LevelError,
                  "在模块 WriteRecNum()中发生文件：%s 操作第%d 次错误，错误码:%d ,将尝试继续写数据",
                  path_.c_str(), tableWriteFailures.load(), error.osError);
    }
}

// --- single fields and records -------------------------------------------------

int CDbf::ReadField(uint32_t recordNo, uint16_t fieldIndex, void* buffer, uint32_t& length) {
    if (EnsureOpen() != 0) return -1;
    if (fieldIndex >= fields_.size() || (buffer == nullptr && length > 0)) {
        velk::log(kModule, velk::LevelError, "在模块 ReadField()中，输入参数错误");
        return -1;
    }
    const CDbfFieldDef& f = fields_[fieldIndex];
    uint32_t wanted = std::min<uint32_t>(length, f.width);
    size_t got = 0;
    if (!file_.readAt(RecordOffset(recordNo) + f.offset, buffer, wanted, &got)) {
        return HandleFileError(file_.error());
    }
    length = uint32_t(got);
    return 0;
}

bool CDbf::WriteAt(int64_t offset, const void* data, size_t length) {
    // After an error the file was closed: the retry opens it again, without
    // checking the table again.
    if (!file_.isOpen() && !file_.open(path_)) return false;
    // The caller's loop waits out a reader's lock.
    return LockedWrite(offset, data, length, offset, int64_t(length), false);
}

int CDbf::WriteRecord(uint32_t recordNo, const void* data, uint32_t length) {
    if (EnsureOpen() != 0) return -1;
    if (data == nullptr && length > 0) {
        velk::log(kModule, velk::LevelError, "在模块 WriteRecord()中，输入参数错误");
        return -1;
    }
    uint32_t start = platform::TickCount();
    int lockRetries = 0;
    int errorRetries = 0;
    for (;;) {
        if (WriteAt(RecordOffset(recordNo), data, length)) return 0;
        platform::FileError error = file_.error();

        if (error.cause == platform::FileCause::NetworkLost) {
            velk::log(kModule, velk::LevelError,
                      "在WriteRecord()模块中，文件操作失败，指定网络名 %s "
                      "不再可用，请检查网络是否有故障",
                      error.fileName.c_str());
            return HandleFileError(error);
        }
        if (error.cause == platform::FileCause::LockViolation) {
            if (lockRetries++ <= kLockRetries) {
                platform::SleepMs(kRetryPauseMs);
                continue;
            }
            velk::log(kModule, velk::LevelError,
                      "在模块 WriteRecord()中， %s 文件被锁定时间过长！重试 %lu "
                      "毫秒后仍未能写入成功！",
                      error.fileName.c_str(),
                      static_cast<unsigned long>(platform::TickCount() - start));
            return HandleFileError(error);
        }
        if (errorRetries >= kErrorRetries) {
            velk::log(kModule, velk::LevelError,
                      "在模块 WriteRecord()中发生文件操作错误，多次尝试打开文件 %s "
                      "失败，错误码为： %d ，当前数据将丢失！",
                      path_.c_str(), error.osError);
            return HandleFileError(error);
        }
        file_.close();
        ++errorRetries;
        velk::log(kModule, velk::LevelError,
                  "在模块 WriteRecord()中发生文件：%s 操作第%d 次错误，错误码:%d ,将尝试继续写数据",
                  path_.c_str(), errorRetries, error.osError);
        platform::SleepMs(kRetryPauseMs);
    }
}

int CDbf::UpdateRecord(uint32_t recordNo, const void* data) {
    // A table that cannot be opened is a failure of its own (-1), not a
    // file error of this call.
    if (EnsureOpen() != 0) return -1;
    uint32_t count = 0;
    int result = ReadRecNum(count);
    if (result != 0) return result;
    if (recordNo < count) return WriteRecord(recordNo, data, recordLength_);
    velk::log(kModule, velk::LevelError,
              "在模块 UpdateRecord()中，recordNo=%u, 超出DBF文件现有的总条数%u，记录无法更新。",
              recordNo, count);
    return -1;
}

// --- operations with five attempts ---------------------------------------------

template <typename Attempt>
int CDbf::RetryAttempts(const char* operation, const char* errorMessage, const char* finalMessage,
                        Attempt attempt) {
    for (int n = 0; n < kAttempts; ++n) {
        // A half-open table (fields missing) has its file open but is not
        // usable: it is opened and checked again, never written blindly.
        if (!isOpen_ || !file_.isOpen()) {
            if (OpenDB(path_, nullptr) != 0) {
                velk::log(kModule, velk::LevelError, "打开%s失败,第%d次尝试...", path_.c_str(), n);
                continue;
            }
        }
        int result = attempt();
        if (result <= 0) return result;
        platform::FileError error = file_.error();
        velk::log(kModule, velk::LevelError, errorMessage, error.osError);
        if (error.cause == platform::FileCause::LockViolation) {
            // The lock was waited out already; another attempt would only
            // wait as long again.
            LogLongLock(operation);
            return HandleFileError(error);
        }
        HandleFileError(error);
    }
    velk::log(kModule, velk::LevelError, "%s", finalMessage);
    return -1;
}

int CDbf::UpdateField(uint32_t recordNo, uint16_t fieldIndex, const void* data, uint32_t length) {
    if (!isOpen_) return -1;
    uint32_t count = 0;
    int result = ReadRecNum(count);
    if (result != 0) return result;
    if (recordNo >= count || fieldIndex >= fields_.size() || length > fields_[fieldIndex].width ||
        (data == nullptr && length > 0)) {
        velk::log(kModule, velk::LevelError, "在模块 UpdateField()中，输入参数错误");
        return -1;
    }
    return RetryAttempts("UpdateField", "在模块 UpdateField()中，文件操作错误，错误码是%d",
                         "在模块 UpdateField()中，多次尝试写入失败", [&] {
                             // The whole record is locked: a reader that
                             // locks records sees it before or after.
                             const int64_t record = RecordOffset(recordNo);
                             const int64_t at = record + fields_[fieldIndex].offset;
                             return LockedWrite(at, data, length, record, recordLength_, true) ? 0
                                                                                               : 1;
                         });
}

int CDbf::AppendRecord(const void* data, uint32_t count) {
    if (!isOpen_) return -1;
    uint32_t base = 0;
    // Without the count we do not know where the table ends; appending at a
    // guess would overwrite records.
    int result = ReadRecNum(base);
    if (result != 0) return result;
    if (uint64_t(base) + count > kMaxRecords || (data == nullptr && count > 0)) {
        velk::log(kModule, velk::LevelError, "在模块 AppendRecord()中，输入参数错误");
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Every attempt starts again from the same base: a retried append writes
    // the same records at the same place and the same new count.
    return RetryAttempts("AppendRecord", "在模块 AppendRecord()中，文件操作错误，错误码是%d",
                         "在模块 AppendRecord()中，多次尝试写入失败",
                         [&] { return AppendAttempt(bytes, base, count) ? 0 : 1; });
}

bool CDbf::AppendAttempt(const uint8_t* data, uint32_t base, uint32_t count) {
    const size_t stride = recordLength_;
    int64_t at = RecordOffset(base);
    for (uint32_t done = 0; done < count;) {
        uint32_t block = std::min(count - done, kAppendBlock);
        size_t bytes = stride * block;
        if (!LockedWrite(at, data + stride * done, bytes, at, int64_t(bytes), true)) return false;
        at += int64_t(bytes);
        done += block;
    }
    // Records and end mark first, the count last: a reader that sees the new
    // count finds the records behind it.
    const uint8_t eof = kEndOfFile;
    if (!LockedWrite(at, &eof, 1, at, 1, true)) return false;
    uint8_t newCount[4];
    velk::bytes::StoreLe<uint32_t>(newCount, base + count);
    return LockedWrite(kCountOffset, newCount, sizeof newCount, 0, headerLength_, true);
}

int CDbf::ReadRecords(uint32_t firstRecordNo, uint32_t count, void* buffer) {
    if (!isOpen_) return -1;
    uint32_t total = 0;
    int result = ReadRecNum(total);
    if (result != 0) return result;
    if (uint64_t(firstRecordNo) + count > total || (buffer == nullptr && count > 0)) {
        velk::log(kModule, velk::LevelError, "在模块 ReadRecords()中，输入参数错误");
        return -1;
    }
    const size_t wanted = size_t(recordLength_) * count;
    return RetryAttempts("ReadRecords", "在模块 ReadRecords()中，文件操作错误，错误码是%d",
                         "在模块 ReadRecords()中，多次尝试读取失败", [&] {
                             size_t got = 0;
                             if (!file_.readAt(RecordOffset(firstRecordNo), buffer, wanted, &got)) {
                                 return 1;
                             }
                             if (got == wanted) return 0;
                             // The header counts records the file does not
                             // hold: the caller must not take stale bytes for
                             // them.
                             velk::log(kModule, velk::LevelError,
                                       "在模块 ReadRecords()中，文件 %s 的数据不足：应读 %zu "
                                       "字节，实读 %zu 字节！",
                                       path_.c_str(), wanted, got);
                             return -1;
                         });
}
