#pragma once
// Files as the station uses them: opened with no lock taken, so trading
// systems can read a table while the station writes it; every failure is a
// FileError with a cause the callers react to (lock held by another
// process, network share gone, ...) and the errno behind it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class FileCause {
    None,
    NotFound,       // ENOENT, ENOTDIR
    LockViolation,  // another process holds a lock on the range
    NetworkLost,    // the network share or its server went away
    AccessDenied,   // EACCES, EPERM, EROFS
    Other,
};

// The one place where errno values are mapped to causes:
//   NotFound       ENOENT ENOTDIR
//   LockViolation  EAGAIN EWOULDBLOCK EDEADLK EBUSY ETXTBSY ENOLCK
//   NetworkLost    ESTALE ENETDOWN ENETUNREACH ENETRESET ECONNABORTED ECONNRESET
//                  ENOTCONN EHOSTDOWN EHOSTUNREACH ENOLINK ECOMM EREMOTEIO
//                  ETIMEDOUT
//   AccessDenied   EACCES EPERM EROFS
//   Other          everything else
FileCause CauseOfErrno(int err);
const char* CauseName(FileCause cause);

enum class FileOp {
    Open,
    Create,
    Read,
    Write,
    Seek,
    SetLength,
    Flush,
    Close,
    Remove,
    Rename,
    Stat,
    SetTimes,
    List,
    MakeDir,
    Lock,    // taking a range lock
    Unlock,  // releasing it
};
constexpr int kFileOpKinds = 16;
const char* FileOpName(FileOp op);

struct FileError {
    FileCause cause = FileCause::None;
    int osError = 0;  // errno
    std::string fileName;
    FileOp op = FileOp::Open;  // the operation that failed

    bool failed() const { return cause != FileCause::None; }
};

// A range lock that failed because the file system keeps no locks at all
// (EINVAL ENOLCK EOPNOTSUPP ENOSYS from a lock call), as opposed to a lock
// another process holds.
bool LocksUnsupported(const FileError& error);

struct FileStatus {
    int64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
    int64_t accessed = 0;
    bool isDirectory = false;
    bool isRegular = false;  // a plain file: not a directory, FIFO, socket or device
    // Nobody may write it (no write permission bit at all).
    bool readOnly = false;
    // Which file this is, and how many names it still has: an open file
    // whose links dropped to 0 was deleted while we held it.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;
};

// One open file. Operations return false on failure and leave the reason in
// error(); a failed operation never throws.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file with no lock (readers and writers may share it).
    bool open(const std::string& path, bool writable = true);
    // Creates the file, or truncates an existing one, for reading and writing.
    bool create(const std::string& path);
    // Opens the file for reading and writing, creating it when missing and
    // keeping what an existing one holds. Never through a symbolic link, and
    // never with execute permission (an existing file loses it): what comes
    // from outside must not become a program by landing on disk.
    bool openOrCreate(const std::string& path);
    bool close();

    bool seek(int64_t offset);  // from the start of the file
    // Reads up to n bytes at the current position; *got is what was read
    // (less than n at the end of the file).
    bool read(void* buf, size_t n, size_t* got);
    // Writes all n bytes at the current position.
    bool write(const void* buf, size_t n);
    // Positioned forms that do not move the current position.
    bool readAt(int64_t offset, void* buf, size_t n, size_t* got);
    bool writeAt(int64_t offset, const void* buf, size_t n);

    bool setLength(int64_t length);
    bool flush();  // forces written data to disk
    bool size(int64_t* out);
    // The open file's own status (fstat), wherever its name went.
    bool status(FileStatus* out);

    // Byte-range locks that belong to this open file (open file description
    // locks): they conflict with the locks other processes take with fcntl
    // or lockf, and with those Samba takes for Windows clients. Never waits:
    // a range another process holds fails with the LockViolation cause.
    // length 0 means "to the end of the file and beyond".
    bool lockRange(int64_t offset, int64_t length, bool exclusive = true);
    bool unlockRange(int64_t offset, int64_t length);

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const FileError& error() const { return error_; }

  private:
    bool fail(FileOp op, int err, FileCause cause = FileCause::None);
    bool injected(FileOp op);

    int fd_ = -1;
    std::string path_;
    FileError error_;
};

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};

// Directory and name operations. The FileError pointer may be null.
bool RemoveFile(const std::string& path, FileError* err = nullptr);
bool RenameFile(const std::string& from, const std::string& to, FileError* err = nullptr);
// The same, but never over an existing file: fails with EEXIST instead.
bool RenameFileKeepingTarget(const std::string& from, const std::string& to,
                             FileError* err = nullptr);
bool StatFile(const std::string& path, FileStatus* out, FileError* err = nullptr);
bool SetFileTimes(const std::string& path, int64_t accessed, int64_t modified,
                  FileError* err = nullptr);
// Lists the entries of a directory, without "." and "..", sorted by name.
bool ListDirectory(const std::string& dir, std::vector<DirEntry>* out, FileError* err = nullptr);
// Creates one directory level; an existing directory is success.
bool MakeDirectory(const std::string& path, FileError* err = nullptr);
bool IsDirectory(const std::string& path);
// The absolute path with every symbolic link, "." and ".." resolved; the
// file must exist.
bool RealPath(const std::string& path, std::string* out, FileError* err = nullptr);

// Fault injection, for tests: the seam through which a test makes the Nth
// file operation of a kind fail with a chosen cause, and watches the
// operations that happen.
namespace faults {

struct FileFault {
    FileOp op = FileOp::Write;
    int skip = 0;   // operations of this kind that still succeed first
    int times = 1;  // consecutive failures after that
    FileCause cause = FileCause::Other;
    int osError = 0;           // 0: a representative errno for the cause
    std::string pathContains;  // only files whose path contains this text
};

void AddFileFault(const FileFault& fault);
void ClearFileFaults();
// Failures still to be delivered by the installed faults.
int PendingFileFaults();

// Called for every operation that reaches the file system (after faults were
// applied), with the number of bytes for reads and writes.
using FileObserver = std::function<void(FileOp op, const std::string& path, size_t bytes)>;
void SetFileObserver(FileObserver observer);

// Clears faults and observer when the test scope ends.
class ScopedFileFaults {
  public:
    ScopedFileFaults() = default;
    ~ScopedFileFaults();
    ScopedFileFaults(const ScopedFileFaults&) = delete;
    ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;
    void add(const FileFault& f) { AddFileFault(f); }
};

}  // namespace faults
}  // namespace platform
