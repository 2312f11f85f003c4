/*
 * Wraps POSIX files and directories and reports failures as a FileError with the operation, errno,
 * path and a coarse FileCause. Each operation first asks faults::Check whether a test has planned
 * a failure for that operation and path; if so it fails with the planned errno without touching
 * the disk. Otherwise it makes the real call, retries on EINTR where it loops, records any error,
 * and reports success to the test observer through faults::Observe. File keeps the descriptor,
 * path and last error together; the free functions write errors to an optional FileError.
 */
#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

// Sorts errno values into the causes callers act on; 0 maps to None and any code not listed maps
// to Other.
FileCause CauseOfErrno(int err) {
    switch (err) {
        case 0:
            return FileCause::None;
        case ENOENT:
        case ENOTDIR:
            return FileCause::NotFound;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EDEADLK:
        case EBUSY:
        case ETXTBSY:
        case ENOLCK:
            return FileCause::LockViolation;
        case ESTALE:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOLINK:
        case ECOMM:
        case EREMOTEIO:
        case ETIMEDOUT:
            return FileCause::NetworkLost;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileCause::AccessDenied;
        default:
            return FileCause::Other;
    }
}

// Only Lock errors qualify. These errno values mean the file system cannot take range locks at
// all, unlike EAGAIN or EACCES, which mean another holder.
bool LocksUnsupported(const FileError& error) {
    if (error.op != FileOp::Lock) return false;
    switch (error.osError) {
        case EINVAL:
        case ENOLCK:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case ENOSYS:
            return true;
        default:
            return false;
    }
}

const char* CauseName(FileCause cause) {
    switch (cause) {
        case FileCause::None:
            return "none";
        case FileCause::NotFound:
            return "not found";
        case FileCause::LockViolation:
            return "lock violation";
        case FileCause::NetworkLost:
            return "network lost";
        case FileCause::AccessDenied:
            return "access denied";
        case FileCause::Other:
            return "other";
    }
    return "other";
}

const char* FileOpName(FileOp op) {
    // Indexed by the enum's numeric value, so the order here must match FileOp's declaration
    // order; any value outside 0..kFileOpKinds-1 gives "?".
    static const char* const names[kFileOpKinds] = {
        "open",   "create", "read", "write",    "seek", "setLength", "flush", "close",
        "remove", "rename", "stat", "setTimes", "list", "makeDir",   "lock",  "unlock"};
    int i = int(op);
    return i >= 0 && i < kFileOpKinds ? names[i] : "?";
}

namespace faults {
namespace {

std::mutex g_lock;
std::vector<FileFault> g_faults;
FileObserver g_observer;
// Kept equal to whether any fault or observer is installed, so Check and Observe can return at
// once without the mutex when a test has installed nothing.
std::atomic<bool> g_active{false};  // fast path: nothing installed

// Must be called with g_lock held after every change to g_faults or g_observer.
void Refresh() {
    g_active.store(!g_faults.empty() || bool(g_observer));
}

// Used when a fault names only a cause: gives an errno that CauseOfErrno maps back to the same
// cause, with EIO for anything else.
int RepresentativeErrno(FileCause cause) {
    switch (cause) {
        case FileCause::NotFound:
            return ENOENT;
        case FileCause::LockViolation:
            return EAGAIN;
        case FileCause::NetworkLost:
            return ESTALE;
        case FileCause::AccessDenied:
            return EACCES;
        default:
            return EIO;
    }
}

}  // namespace

void AddFileFault(const FileFault& fault) {
    std::lock_guard<std::mutex> g(g_lock);
    // A fault with times of zero or less would never fire, so it is not stored.
    if (fault.times > 0) g_faults.push_back(fault);
    Refresh();
}

void ClearFileFaults() {
    std::lock_guard<std::mutex> g(g_lock);
    g_faults.clear();
    g_observer = nullptr;
    Refresh();
}

int PendingFileFaults() {
    std::lock_guard<std::mutex> g(g_lock);
    int n = 0;
    for (auto& f : g_faults) n += f.times;
    return n;
}

void SetFileObserver(FileObserver observer) {
    std::lock_guard<std::mutex> g(g_lock);
    g_observer = std::move(observer);
    Refresh();
}

ScopedFileFaults::~ScopedFileFaults() {
    ClearFileFaults();
}

// Returns the errno to fail with, or 0 when the operation may proceed.
int Check(FileOp op, const std::string& path) {
    if (!g_active.load(std::memory_order_relaxed)) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    // Faults are tried in the order added, and the first match decides. skip counts matching calls
    // to let through before failing, and times counts failures: skip 1 and times 2 lets the first
    // matching call pass, fails the next two, then removes the fault.
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (it->op != op) continue;
        if (!it->pathContains.empty() && path.find(it->pathContains) == std::string::npos) continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // An explicit osError takes precedence over the cause.
        int err = it->osError != 0 ? it->osError : RepresentativeErrno(it->cause);
        // The erase invalidates it, which is harmless only because the function returns right
        // after.
        if (--it->times <= 0) g_faults.erase(it);
        Refresh();
        return err;
    }
    return 0;
}

void Observe(FileOp op, const std::string& path, size_t bytes) {
    if (!g_active.load(std::memory_order_relaxed)) return;
    // The observer is copied under the lock and called outside it, so it may itself add faults or
    // change the observer without deadlocking.
    FileObserver obs;
    {
        std::lock_guard<std::mutex> g(g_lock);
        obs = g_observer;
    }
    if (obs) obs(op, path, bytes);
}

}  // namespace faults

namespace {

// Does nothing when err is null. An explicit cause wins; otherwise the errno decides, and an errno
// that maps to None, such as 0, is reported as Other so a failure never shows as None.
void SetError(FileError* err, FileOp op, int e, const std::string& path,
              FileCause cause = FileCause::None) {
    if (err == nullptr) return;
    err->cause = cause != FileCause::None ? cause : CauseOfErrno(e);
    if (err->cause == FileCause::None) err->cause = FileCause::Other;
    err->osError = e;
    err->fileName = path;
    err->op = op;
}

// An injected failure or the outcome of the real call; err gets the errno.
bool Injected(FileOp op, const std::string& path, FileError* err) {
    int e = faults::Check(op, path);
    if (e == 0) return false;
    SetError(err, op, e, path);
    return true;
}

void FillStatus(const struct stat& st, FileStatus* out) {
    out->size = int64_t(st.st_size);
    out->modified = int64_t(st.st_mtim.tv_sec);
    out->accessed = int64_t(st.st_atim.tv_sec);
    out->isDirectory = S_ISDIR(st.st_mode);
    out->isRegular = S_ISREG(st.st_mode);
    out->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    out->device = uint64_t(st.st_dev);
    out->inode = uint64_t(st.st_ino);
    out->links = uint64_t(st.st_nlink);
}

// A conflicting range lock is reported as EAGAIN or EACCES, depending on
// the file system; both mean "held by another process" here.
FileCause LockCause(int e) {
    return e == EACCES || e == EAGAIN ? FileCause::LockViolation : FileCause::None;
}

}  // namespace

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// The source's descriptor becomes -1 so its destructor does not close the descriptor now owned
// here.
File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Closes this object's own descriptor before taking over the other, so it is not leaked;
        // the self-check keeps a self-move from closing the descriptor it keeps.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        other.fd_ = -1;
    }
    return *this;
}

bool File::fail(FileOp op, int err, FileCause cause) {
    SetError(&error_, op, err, path_, cause);
    return false;
}

bool File::injected(FileOp op) {
    int e = faults::Check(op, path_);
    if (e == 0) return false;
    fail(op, e);
    return true;
}

bool File::open(const std::string& path, bool writable) {
    // Any earlier descriptor is closed silently, and path_ is set before the fault check so even
    // an injected failure names this path.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_ = path;
    if (injected(FileOp::Open)) return false;
    // Never waits: a FIFO in a file's place opens at once (and reads
    // nothing) instead of holding the station until a writer comes.
    int fd =
        ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(FileOp::Open, errno);
    fd_ = fd;
    faults::Observe(FileOp::Open, path_, 0);
    return true;
}

bool File::create(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_ = path;
    if (injected(FileOp::Create)) return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(FileOp::Create, errno);
    fd_ = fd;
    faults::Observe(FileOp::Create, path_, 0);
    return true;
}

bool File::openOrCreate(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_ = path;
    if (injected(FileOp::Create)) return false;
    // Opens an existing file without truncating it; O_NOFOLLOW makes the open fail when the last
    // path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(FileOp::Create, errno);
    struct stat st {};
    // Clears execute bits and keeps only read and write permission bits: an existing file with
    // mode 0755 becomes 0644. If fchmod fails the descriptor is closed and the open counts as
    // failed.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0111) != 0 && ::fchmod(fd, st.st_mode & 0666) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(FileOp::Create, e);
    }
    fd_ = fd;
    faults::Observe(FileOp::Create, path_, 0);
    return true;
}

bool File::close() {
    if (fd_ < 0) return true;
    int fd = fd_;
    // fd_ is cleared first, so whatever happens below the object is closed; an injected failure
    // still closes the real descriptor.
    fd_ = -1;
    if (injected(FileOp::Close)) {
        ::close(fd);
        return false;
    }
    faults::Observe(FileOp::Close, path_, 0);
    // EINTR counts as success because the descriptor is released either way.
    if (::close(fd) != 0 && errno != EINTR) return fail(FileOp::Close, errno);
    return true;
}

bool File::seek(int64_t offset) {
    if (fd_ < 0) return fail(FileOp::Seek, EBADF);
    if (injected(FileOp::Seek)) return false;
    // The fault check runs before the argument check, so an injected failure wins even for a
    // negative offset.
    if (offset < 0) return fail(FileOp::Seek, EINVAL);
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) return fail(FileOp::Seek, errno);
    return true;
}

bool File::read(void* buf, size_t n, size_t* got) {
    if (got != nullptr) *got = 0;
    if (fd_ < 0) return fail(FileOp::Read, EBADF);
    if (injected(FileOp::Read)) return false;
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    // Loops until n bytes or end of file; a short count at end of file is still success, with *got
    // telling how many bytes arrived.
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(FileOp::Read, errno);
        }
        if (r == 0) break;
        done += size_t(r);
    }
    if (got != nullptr) *got = done;
    faults::Observe(FileOp::Read, path_, done);
    return true;
}

bool File::write(const void* buf, size_t n) {
    if (fd_ < 0) return fail(FileOp::Write, EBADF);
    if (injected(FileOp::Write)) return false;
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    // Repeats short writes until all n bytes are written, so the observer is told n only after the
    // whole buffer is out.
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(FileOp::Write, errno);
        }
        done += size_t(r);
    }
    faults::Observe(FileOp::Write, path_, n);
    return true;
}

bool File::readAt(int64_t offset, void* buf, size_t n, size_t* got) {
    if (got != nullptr) *got = 0;
    if (fd_ < 0) return fail(FileOp::Read, EBADF);
    if (injected(FileOp::Read)) return false;
    if (offset < 0) return fail(FileOp::Read, EINVAL);
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        // pread reads at an absolute position and leaves the file offset unchanged, so it can be
        // mixed with seek and read.
        ssize_t r = ::pread(fd_, p + done, n - done, off_t(offset + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(FileOp::Read, errno);
        }
        if (r == 0) break;
        done += size_t(r);
    }
    if (got != nullptr) *got = done;
    faults::Observe(FileOp::Read, path_, done);
    return true;
}

bool File::writeAt(int64_t offset, const void* buf, size_t n) {
    if (fd_ < 0) return fail(FileOp::Write, EBADF);
    if (injected(FileOp::Write)) return false;
    if (offset < 0) return fail(FileOp::Write, EINVAL);
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(offset + int64_t(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(FileOp::Write, errno);
        }
        done += size_t(r);
    }
    faults::Observe(FileOp::Write, path_, n);
    return true;
}

bool File::setLength(int64_t length) {
    if (fd_ < 0) return fail(FileOp::SetLength, EBADF);
    if (injected(FileOp::SetLength)) return false;
    if (length < 0) return fail(FileOp::SetLength, EINVAL);
    if (::ftruncate(fd_, off_t(length)) != 0) return fail(FileOp::SetLength, errno);
    faults::Observe(FileOp::SetLength, path_, size_t(length));
    return true;
}

bool File::flush() {
    if (fd_ < 0) return fail(FileOp::Flush, EBADF);
    if (injected(FileOp::Flush)) return false;
    // fdatasync failing with EINVAL means the file does not support syncing, which is treated as a
    // successful flush.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) return fail(FileOp::Flush, errno);
    faults::Observe(FileOp::Flush, path_, 0);
    return true;
}

bool File::size(int64_t* out) {
    if (fd_ < 0) return fail(FileOp::Stat, EBADF);
    if (injected(FileOp::Stat)) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(FileOp::Stat, errno);
    *out = int64_t(st.st_size);
    return true;
}

bool File::status(FileStatus* out) {
    if (fd_ < 0) return fail(FileOp::Stat, EBADF);
    if (injected(FileOp::Stat)) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(FileOp::Stat, errno);
    FillStatus(st, out);
    return true;
}

bool File::lockRange(int64_t offset, int64_t length, bool exclusive) {
    if (fd_ < 0) return fail(FileOp::Lock, EBADF);
    if (offset < 0 || length < 0) return fail(FileOp::Lock, EINVAL);
    // Calls Check directly instead of injected(), so an injected EAGAIN or EACCES is reported as
    // LockViolation just like a real conflict.
    if (int e = faults::Check(FileOp::Lock, path_); e != 0) {
        return fail(FileOp::Lock, e, LockCause(e));
    }
    struct flock fl {};
    fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    // For fcntl, a length of 0 locks from offset to the end of the file, however far it grows.
    fl.l_len = off_t(length);
    fl.l_pid = 0;  // required for open file description locks
    // F_OFD_SETLK never waits: a conflicting lock fails at once. The lock belongs to this open
    // file description, not to the process.
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        return fail(FileOp::Lock, e, LockCause(e));
    }
    faults::Observe(FileOp::Lock, path_, size_t(length));
    return true;
}

bool File::unlockRange(int64_t offset, int64_t length) {
    if (fd_ < 0) return fail(FileOp::Unlock, EBADF);
    if (offset < 0 || length < 0) return fail(FileOp::Unlock, EINVAL);
    if (injected(FileOp::Unlock)) return false;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    fl.l_pid = 0;
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR) continue;
        // Unlock errors get no LockCause mapping, so they are sorted by CauseOfErrno alone.
        return fail(FileOp::Unlock, errno);
    }
    faults::Observe(FileOp::Unlock, path_, size_t(length));
    return true;
}

bool RemoveFile(const std::string& path, FileError* err) {
    if (Injected(FileOp::Remove, path, err)) return false;
    if (::unlink(path.c_str()) != 0) {
        SetError(err, FileOp::Remove, errno, path);
        return false;
    }
    faults::Observe(FileOp::Remove, path, 0);
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, FileError* err) {
    if (Injected(FileOp::Rename, from, err)) return false;
    // rename replaces an existing target; errors and the observer name the source path.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        SetError(err, FileOp::Rename, errno, from);
        return false;
    }
    faults::Observe(FileOp::Rename, from, 0);
    return true;
}

bool RenameFileKeepingTarget(const std::string& from, const std::string& to, FileError* err) {
    if (Injected(FileOp::Rename, from, err)) return false;
    // RENAME_NOREPLACE makes the rename fail with EEXIST instead of replacing an existing target.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        SetError(err, FileOp::Rename, errno, from);
        return false;
    }
    faults::Observe(FileOp::Rename, from, 0);
    return true;
}

bool StatFile(const std::string& path, FileStatus* out, FileError* err) {
    if (Injected(FileOp::Stat, path, err)) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetError(err, FileOp::Stat, errno, path);
        return false;
    }
    FillStatus(st, out);
    return true;
}

bool SetFileTimes(const std::string& path, int64_t accessed, int64_t modified, FileError* err) {
    if (Injected(FileOp::SetTimes, path, err)) return false;
    // Nanoseconds stay zero, so both times are set to whole seconds.
    timespec times[2]{};
    times[0].tv_sec = time_t(accessed);
    times[1].tv_sec = time_t(modified);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        SetError(err, FileOp::SetTimes, errno, path);
        return false;
    }
    return true;
}

bool ListDirectory(const std::string& dir, std::vector<DirEntry>* out, FileError* err) {
    // out is cleared even when listing fails, so callers never see stale entries.
    out->clear();
    if (Injected(FileOp::List, dir, err)) return false;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        SetError(err, FileOp::List, errno, dir);
        return false;
    }
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        entry.name = name;
        if (e->d_type == DT_DIR) {
            entry.isDirectory = true;
        } else if (e->d_type == DT_UNKNOWN) {
            // When the file system reports no entry type, the entry is checked with stat; every
            // other non-directory type counts as not a directory.
            entry.isDirectory = IsDirectory(dir + "/" + name);
        }
        out->push_back(std::move(entry));
    }
    ::closedir(d);
    // Sorted by byte-wise name comparison, so the order does not depend on the file system.
    std::sort(out->begin(), out->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

bool MakeDirectory(const std::string& path, FileError* err) {
    if (Injected(FileOp::MakeDir, path, err)) return false;
    if (::mkdir(path.c_str(), 0755) != 0) {
        int e = errno;
        // An existing directory counts as success; an existing file or other object with that name
        // is still an error.
        if (e == EEXIST && IsDirectory(path)) return true;
        SetError(err, FileOp::MakeDir, e, path);
        return false;
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as one; a stat failure counts
    // as not a directory, and no fault is consulted.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RealPath(const std::string& path, std::string* out, FileError* err) {
    // Fault plans for Stat apply here too.
    if (Injected(FileOp::Stat, path, err)) return false;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        SetError(err, FileOp::Stat, errno, path);
        return false;
    }
    out->assign(resolved);
    ::free(resolved);
    return true;
}

}  // namespace platform
