#pragma once
// One DBF table as the station publishes it. Trading systems read the file
// while we write it: the file is opened shared, every write takes a write
// lock on the bytes it changes (the header's bytes for the record count) and
// drops it at once, and every write path is ordered so that a reader never
// sees a record count larger than the data behind it. A reader that takes a
// read lock on what it reads therefore sees whole records and a header that
// matches the data; while it holds its lock our write waits (about a second
// at most) and then gives up.
//
// File layout (little-endian):
//   32-byte header: 0x03, year mod 100, month, day, record count (u32),
//                   header length (u16) = 32 * fields + 33,
//                   record length (u16) = last offset + last width, 20 zeros
//   one 32-byte descriptor per field: name (11 bytes, zero padded), type,
//                   offset in the record (i32), width, decimals, 14 zeros
//   0x0D, then the records at header length, each record length bytes
//   (byte 0 the deletion flag), optionally one 0x1A after the last record.
//
// Results: 0 on success, -1 for a failure the table detected itself, or the
// errno of the file error that ended the operation (the table is then closed
// through HandleFileError and reopened by the next operation that may).
// A table that does not fit its schema is something the operator must be
// told: the table keeps the text in problem() and the caller shows it.
//
// A table is used by one thread at a time (the quote handler's).
#include <atomic>
#include <cstdint>
#include <string>

#include "dbf/CDbfFieldDef.h"
#include "platform/File.h"

// Consecutive failed WriteRecNum attempts, counted over all tables together;
// a successful WriteRecNum sets it back to 0.
extern std::atomic<int> tableWriteFailures;

// What went wrong in a way the operator must see (a table that does not fit
// its schema): the operation's result and the text of the error box.
struct DbfProblem {
    int code = 0;
    std::string text;
    bool empty() const { return text.empty(); }
};

class CDbf {
  public:
    static constexpr uint8_t kVersion = 0x03;
    static constexpr uint8_t kHeaderEnd = 0x0D;
    static constexpr uint8_t kEndOfFile = 0x1A;
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kDescriptorSize = 32;
    static constexpr size_t kNameBytes = 11;        // stored in a descriptor
    static constexpr size_t kMatchChars = 10;       // compared when opening
    static constexpr uint32_t kAppendBlock = 1000;  // records per append write
    static constexpr int kLockRetries = 60;         // a lock is waited out 61 times
    static constexpr int kErrorRetries = 5;
    static constexpr int kAttempts = 5;  // UpdateField, AppendRecord, ReadRecords
    static constexpr int kWriteRecNumFailures = 5;
    static constexpr uint32_t kRetryPauseMs = 15;
    static constexpr size_t kCopyChunk = 16384;

    CDbf() = default;
    explicit CDbf(const DbfSchema& schema) : fields_(schema) {}
    virtual ~CDbf();
    CDbf(const CDbf&) = delete;
    CDbf& operator=(const CDbf&) = delete;

    // --- table lifecycle --------------------------------------------------
    // Opens the table at path and checks it against the schema (the table's
    // own when schema is null). A missing file is created; a file whose
    // header is not dated today is emptied and recreated, and one that is
    // not a table of ours at all is renamed aside first, never destroyed.
    int OpenDB(const std::string& path, const DbfSchema* schema = nullptr);
    // Creates (or truncates) the file and writes a fresh header; offsets
    // that do not follow from the widths are corrected and logged.
    int CreatDB(const std::string& path, const DbfSchema* schema = nullptr);
    // Forgets the open state: closes the file, recomputes the offsets from
    // the widths and clears the header copies.
    int ClearStatus();
    // Closes the file; isOpen is kept, so a write reopens it.
    int Close();
    // Closes and reopens the file (position at the start) and marks it open.
    // A table whose header copies a file error cleared reads them again from
    // the file and checks them, as an opening does (without the new-day rule).
    int CloseAndOpen();
    // Forces written data to disk; -1 when the file is closed.
    int Flush();
    // Flush without a result, for callers that do not care.
    void WriteToDisk();
    // Copies the table byte for byte to "<path without extension>_<n>.DBF".
    int SnapshotDB(int n);
    // The common reaction to a file error: ClearStatus, log what failed and
    // why, return errno.
    int HandleFileError(platform::FileError error);
    // First field at 1, each next one where the previous ends.
    void ResetFieldOffsets();
    // False when the file we hold is no longer the one at our path: deleted
    // (no name left), moved away, or replaced. A closed table has nothing to
    // lose and counts as present. Two system calls; meant for once a second.
    bool FileStillAtPath();

    // --- record I/O -------------------------------------------------------
    // Record count from the header. A table that cannot be opened leaves
    // count unchanged and gives the opening's failure.
    int ReadRecNum(uint32_t& count);
    // Writes the count, then cuts the file to exactly that many records.
    int WriteRecNum(uint32_t count);
    // Reads at most length bytes (never more than the field's width) of one
    // field; length becomes the number of bytes read.
    int ReadField(uint32_t recordNo, uint16_t fieldIndex, void* buffer, uint32_t& length);
    // Writes length bytes at the start of record recordNo (a whole record or
    // a block of consecutive records); waits out locks held by readers.
    int WriteRecord(uint32_t recordNo, const void* data, uint32_t length);
    // Overwrites an existing record with recordLength bytes.
    int UpdateRecord(uint32_t recordNo, const void* data);
    // Overwrites one field of an existing record (length <= width).
    int UpdateField(uint32_t recordNo, uint16_t fieldIndex, const void* data, uint32_t length);
    // Appends count record images: the records, 0x1A, then the new count.
    int AppendRecord(const void* data, uint32_t count);
    // Reads count records into buffer (count * recordLength bytes).
    int ReadRecords(uint32_t firstRecordNo, uint32_t count, void* buffer);

    // --- state (changed only by the table's own operations) ---------------
    bool isOpen() const { return isOpen_; }
    // The file itself is open (Close keeps isOpen but closes the file; a
    // half-open table has its file open but isOpen false).
    bool isFileOpen() const { return file_.isOpen(); }
    const std::string& path() const { return path_; }
    // The schema, with the offsets of the open file.
    const DbfSchema& fields() const { return fields_; }
    uint16_t headerLength() const { return headerLength_; }
    uint16_t recordLength() const { return recordLength_; }
    int32_t headerDate() const { return headerDate_; }  // yyyymmdd of the open file
    // The operator's message of the last opening or creation that failed on
    // the table's structure; empty otherwise.
    const DbfProblem& problem() const { return problem_; }
    // Hands the problem to the caller who shows it, and forgets it.
    DbfProblem TakeProblem();
    // True once after the file was created afresh (by CreatDB, or by an
    // opening that found no file or one of another day): a record operation
    // that had to open the table again may have started an empty table.
    bool TakeCreated() {
        const bool created = created_;
        created_ = false;
        return created;
    }

  private:
    int64_t RecordOffset(uint32_t recordNo) const {
        return int64_t(headerLength_) + int64_t(recordLength_) * int64_t(recordNo);
    }
    int EnsureOpen();
    int ReadAndVerifyHeader();
    int VerifyStructure(const uint8_t* header);
    void MatchDescriptors(const uint8_t* table, size_t count);
    void ReportMissingFields();
    bool CheckSchemaLimits();
    bool IsTableOfOurs(const uint8_t* header, int64_t fileLength);
    int MoveAside();
    int CopyTableTo(platform::File& copy);
    void SetProblem(int code, std::string text);
    // Writes under a write lock on [lockOffset, lockOffset + lockLength),
    // released right after. waitForReaders: a reader's lock is waited out
    // (61 tries, 15 ms apart) before the write counts as failed.
    bool LockedWrite(int64_t offset, const void* data, size_t length, int64_t lockOffset,
                     int64_t lockLength, bool waitForReaders);
    bool LockWaiting(int64_t offset, int64_t length, bool waitForReaders);
    bool WriteCountAndCut(uint32_t count);
    bool WriteAt(int64_t offset, const void* data, size_t length);
    bool AppendAttempt(const uint8_t* data, uint32_t base, uint32_t count);
    // The give-up line of a lock that a reader held through the whole wait.
    void LogLongLock(const char* operation);
    // The five-attempt shape of UpdateField, AppendRecord and ReadRecords;
    // attempt() returns 0 (done), -1 (failed, no retry) or 1 (file error).
    template <typename Attempt>
    int RetryAttempts(const char* operation, const char* errorMessage, const char* finalMessage,
                      Attempt attempt);

    platform::File file_;
    std::string path_;
    DbfSchema fields_;
    bool isOpen_ = false;
    uint16_t headerLength_ = 0;
    uint16_t recordLength_ = 0;
    int32_t headerDate_ = 0;
    DbfProblem problem_;
    uint32_t lockWaitMs_ = 0;  // how long the last lock that failed was waited for
    bool unlocked_ = false;    // the file system keeps no range locks
    bool created_ = false;
};
