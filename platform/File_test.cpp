/*
 * Exercises File and the free file-system functions on real files in a fresh TempDir per test, and
 * the fault seam in the faults namespace. Fault tests declare a ScopedFileFaults before adding
 * faults, so its destructor clears faults and observer when the test ends and no fault reaches the
 * next test. Failures are checked through File::error() or a FileError out-parameter right after
 * the failing call, looking at cause, osError, fileName and op. Tests that use the ReaderLock
 * helper also check locks against a second process.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "tests/support/ReaderLock.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

using testsupport::TempDir;

TEST(File, CreateWriteReadSeekAndSetLength) {
    TempDir dir;
    std::string p = dir.file("a.bin");
    File f;
    ASSERT_TRUE(f.create(p));
    ASSERT_TRUE(f.write("hello world", 11));
    ASSERT_TRUE(f.seek(6));
    char buf[16] = {};
    size_t got = 0;
    // Eleven bytes were written and the position moved to 6, so only 5 remain: the 16-byte read
    // succeeds with got 5, not 16.
    ASSERT_TRUE(f.read(buf, sizeof buf, &got));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buf, got), "world");
    // writeAt leaves the position alone and overwrites the lowercase h, so the first five bytes
    // read back as "Jello".
    ASSERT_TRUE(f.writeAt(0, "J", 1));
    ASSERT_TRUE(f.readAt(0, buf, 5, &got));
    EXPECT_EQ(std::string(buf, got), "Jello");
    // Truncating to 4 keeps "Jell", checked once through size() and once by reading the file by
    // name after close.
    ASSERT_TRUE(f.setLength(4));
    int64_t size = 0;
    ASSERT_TRUE(f.size(&size));
    EXPECT_EQ(size, 4);
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.close());
    EXPECT_EQ(testsupport::ReadFile(p), "Jell");
}

TEST(File, TwoHandlesShareOneFileWithoutLocks) {
    TempDir dir;
    std::string p = dir.file("shared.dbf");
    File writer, reader;
    // Both handles are open on one file at once, which only works because neither open takes a
    // lock.
    ASSERT_TRUE(writer.create(p));
    ASSERT_TRUE(reader.open(p, false));
    ASSERT_TRUE(writer.write("abc", 3));
    char buf[4] = {};
    size_t got = 0;
    // No flush comes before this read: bytes written through one descriptor are already visible
    // through another descriptor of the same file.
    ASSERT_TRUE(reader.readAt(0, buf, 3, &got));
    EXPECT_EQ(std::string(buf, got), "abc");
}

TEST(File, FailuresCarryCauseErrnoAndName) {
    TempDir dir;
    File f;
    std::string missing = dir.file("missing.dbf");
    EXPECT_FALSE(f.open(missing));
    EXPECT_EQ(f.error().cause, FileCause::NotFound);
    EXPECT_EQ(f.error().osError, ENOENT);
    EXPECT_EQ(f.error().fileName, missing);
    EXPECT_FALSE(f.isOpen());

    // A File that was never opened has no descriptor; write fails and records an error instead of
    // throwing.
    File closed;
    EXPECT_FALSE(closed.write("x", 1));
    EXPECT_TRUE(closed.error().failed());
}

TEST(File, FailuresNameTheOperation) {
    TempDir dir;
    File f;
    EXPECT_FALSE(f.open(dir.file("missing")));
    EXPECT_EQ(f.error().op, FileOp::Open);
    ASSERT_TRUE(f.create(dir.file("t.bin")));
    // A negative length fails, and the error names SetLength rather than the earlier Open.
    EXPECT_FALSE(f.setLength(-1));
    EXPECT_EQ(f.error().op, FileOp::SetLength);
    FileError err;
    EXPECT_FALSE(RenameFile(dir.file("missing"), dir.file("other"), &err));
    EXPECT_EQ(err.op, FileOp::Rename);
    // The scope starts here so the fault hits only the writeAt below: skip 0, times 1, with an
    // explicit ENOSPC. writeAt counts as a Write, since FileOp has no separate positioned kind.
    faults::ScopedFileFaults scope;
    scope.add({FileOp::Write, 0, 1, FileCause::Other, ENOSPC, ""});
    EXPECT_FALSE(f.writeAt(0, "x", 1));
    EXPECT_EQ(f.error().op, FileOp::Write);
    EXPECT_EQ(f.error().osError, ENOSPC);
}

TEST(File, AnOpenFileKnowsWhenItsNameIsGone) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    File f;
    ASSERT_TRUE(f.create(p));
    FileStatus open, named;
    // status() works on the open descriptor, so it still answers after the name is gone, as the
    // second half shows.
    ASSERT_TRUE(f.status(&open));
    ASSERT_TRUE(StatFile(p, &named));
    EXPECT_EQ(open.links, 1u);
    EXPECT_EQ(open.inode, named.inode);
    EXPECT_EQ(open.device, named.device);

    // After removal the handle reports 0 links, and writes still succeed into a file no name
    // reaches.
    ASSERT_TRUE(RemoveFile(p));
    ASSERT_TRUE(f.status(&open));
    EXPECT_EQ(open.links, 0u);
    EXPECT_TRUE(f.writeAt(0, "still writable", 14));  // into a file nobody sees
}

TEST(File, RangeLocksMeetTheLocksOfAnotherProcess) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    testsupport::WriteFile(p, std::string(100, ' '));
    File f;
    ASSERT_TRUE(f.open(p));
    testsupport::ReaderLock reader;
    // The helper process holds offset 10, length 20, that is bytes 10 to 29; the streamed text
    // explains the failure when the helper cannot start.
    ASSERT_TRUE(reader.hold(p, 10, 20)) << "python3 with fcntl is needed";

    // Bytes 25 to 34 overlap 25 to 29, so the lock fails at once with LockViolation instead of
    // waiting.
    EXPECT_FALSE(f.lockRange(25, 10));  // overlaps the reader's range
    EXPECT_EQ(f.error().cause, FileCause::LockViolation);
    EXPECT_EQ(f.error().op, FileOp::Lock);
    EXPECT_FALSE(f.lockRange(0, 0));  // the whole file
    // Bytes 0 to 9 and 30 to 34 touch the held range without overlapping it, so both succeed.
    EXPECT_TRUE(f.lockRange(0, 10));  // next to it
    EXPECT_TRUE(f.unlockRange(0, 10));
    EXPECT_TRUE(f.lockRange(30, 5));
    EXPECT_TRUE(f.unlockRange(30, 5));
    // A shared lock inside the held range succeeds: the other process's lock leaves room for other
    // readers.
    EXPECT_TRUE(f.lockRange(12, 4, false));  // readers share

    reader.release();
    // With the other process gone the whole file can be locked, even though this File still holds
    // its shared lock on 12 to 15, because locks of the same open file never conflict.
    EXPECT_TRUE(f.lockRange(0, 0));
    EXPECT_TRUE(f.unlockRange(0, 0));
}

TEST(FileSystem, ARenameThatKeepsItsTargetNeverReplacesAFile) {
    TempDir dir;
    testsupport::WriteFile(dir.file("a"), "a");
    testsupport::WriteFile(dir.file("b"), "b");
    FileError err;
    // The target exists, so the rename fails with EEXIST and both files keep their contents; a
    // free target name then works like a move.
    EXPECT_FALSE(RenameFileKeepingTarget(dir.file("a"), dir.file("b"), &err));
    EXPECT_EQ(err.osError, EEXIST);
    EXPECT_EQ(testsupport::ReadFile(dir.file("a")), "a");
    EXPECT_EQ(testsupport::ReadFile(dir.file("b")), "b");
    EXPECT_TRUE(RenameFileKeepingTarget(dir.file("a"), dir.file("c"), &err));
    EXPECT_EQ(testsupport::ReadFile(dir.file("c")), "a");
    EXPECT_FALSE(testsupport::Exists(dir.file("a")));
}

// One or two errnos per cause from the mapping in File.h, plus 0 giving None and EIO and ENOSPC
// falling to Other.
TEST(File, ErrnoToCauseMapping) {
    struct Case {
        int err;
        FileCause cause;
    } cases[] = {
        {0, FileCause::None},
        {ENOENT, FileCause::NotFound},
        {ENOTDIR, FileCause::NotFound},
        {EAGAIN, FileCause::LockViolation},
        {EDEADLK, FileCause::LockViolation},
        {ESTALE, FileCause::NetworkLost},
        {ENETDOWN, FileCause::NetworkLost},
        {EHOSTDOWN, FileCause::NetworkLost},
        {EACCES, FileCause::AccessDenied},
        {EROFS, FileCause::AccessDenied},
        {EIO, FileCause::Other},
        {ENOSPC, FileCause::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(CauseOfErrno(c.err), c.cause) << "errno " << c.err;
}

TEST(FileFaults, NthOperationOfAKindFailsWithTheChosenCause) {
    TempDir dir;
    faults::ScopedFileFaults scope;
    File f;
    ASSERT_TRUE(f.create(dir.file("t.bin")));
    // The 3rd and 4th writes fail with a lock violation, the 5th succeeds.
    scope.add({FileOp::Write, 2, 2, FileCause::LockViolation, 0, ""});
    EXPECT_TRUE(f.write("a", 1));
    EXPECT_TRUE(f.write("b", 1));
    EXPECT_FALSE(f.write("c", 1));
    EXPECT_EQ(f.error().cause, FileCause::LockViolation);
    EXPECT_EQ(f.error().osError, EAGAIN);
    EXPECT_FALSE(f.writeAt(0, "d", 1));
    // The failed writes moved nothing, so "e" lands at offset 2 and the file reads "abe"; both
    // failures were used up, so nothing is pending.
    EXPECT_TRUE(f.write("e", 1));
    EXPECT_EQ(faults::PendingFileFaults(), 0);
    EXPECT_EQ(testsupport::ReadFile(dir.file("t.bin")), "abe");
}

TEST(FileFaults, FaultsCanTargetOnePathAndAnExplicitErrno) {
    TempDir dir;
    faults::ScopedFileFaults scope;
    // pathContains limits the fault to names holding "NQHQ", so the NQXX open neither fails nor
    // uses up the single failure.
    scope.add({FileOp::Open, 0, 1, FileCause::NetworkLost, EHOSTDOWN, "NQHQ"});
    testsupport::WriteFile(dir.file("NQXX.DBF"), "x");
    testsupport::WriteFile(dir.file("NQHQ.DBF"), "x");
    File a, b;
    EXPECT_TRUE(a.open(dir.file("NQXX.DBF")));
    EXPECT_FALSE(b.open(dir.file("NQHQ.DBF")));
    EXPECT_EQ(b.error().cause, FileCause::NetworkLost);
    EXPECT_EQ(b.error().osError, EHOSTDOWN);
    // times was 1, so the second open of the same file succeeds.
    EXPECT_TRUE(b.open(dir.file("NQHQ.DBF")));
}

TEST(FileFaults, ObserverSeesOperationsWithTheirSizes) {
    TempDir dir;
    faults::ScopedFileFaults scope;
    std::vector<std::pair<FileOp, size_t>> seen;
    faults::SetFileObserver([&](FileOp op, const std::string&, size_t n) {
        seen.push_back({op, n});
    });
    File f;
    ASSERT_TRUE(f.create(dir.file("o.bin")));
    ASSERT_TRUE(f.write("12345", 5));
    ASSERT_TRUE(f.setLength(2));
    ASSERT_TRUE(f.close());
    // Four calls reach the file system: create, write, setLength, close. The write reports its 5
    // bytes and setLength its new length 2.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], std::make_pair(FileOp::Write, size_t(5)));
    EXPECT_EQ(seen[2], std::make_pair(FileOp::SetLength, size_t(2)));
}

TEST(FileSystem, DirectoriesRenameRemoveStatAndTimes) {
    TempDir dir;
    std::string sub = dir.file("sub");
    ASSERT_TRUE(MakeDirectory(sub));
    // Creating a directory that exists is success; a missing parent fails with NotFound, since
    // MakeDirectory makes one level only.
    ASSERT_TRUE(MakeDirectory(sub));  // already there
    FileError err;
    EXPECT_FALSE(MakeDirectory(dir.file("no/such/parent"), &err));
    EXPECT_EQ(err.cause, FileCause::NotFound);

    testsupport::WriteFile(sub + "/b.txt", "bb");
    testsupport::WriteFile(sub + "/a.txt", "a");
    ASSERT_TRUE(MakeDirectory(sub + "/inner"));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(sub, &entries));
    // The entries come back sorted by name: a.txt, b.txt, inner, so the directory is last.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_TRUE(entries[2].isDirectory);

    // RenameFile replaces the existing b.txt, which then holds the 1-byte content of a.txt.
    ASSERT_TRUE(RenameFile(sub + "/a.txt", sub + "/b.txt"));  // replaces
    FileStatus st;
    ASSERT_TRUE(StatFile(sub + "/b.txt", &st));
    EXPECT_EQ(st.size, 1);
    // Accessed comes before modified in the argument list, and the two values differ so a swap
    // would show.
    ASSERT_TRUE(SetFileTimes(sub + "/b.txt", 1000000000, 1234567890));
    ASSERT_TRUE(StatFile(sub + "/b.txt", &st));
    EXPECT_EQ(st.modified, 1234567890);
    EXPECT_EQ(st.accessed, 1000000000);

    ASSERT_TRUE(RemoveFile(sub + "/b.txt"));
    // A second removal fails with NotFound.
    EXPECT_FALSE(RemoveFile(sub + "/b.txt", &err));
    EXPECT_EQ(err.cause, FileCause::NotFound);
}

TEST(File, OpenOrCreateKeepsContentRefusesLinksAndDropsExecutePermission) {
    TempDir dir;
    const std::string path = dir.file("t.tmp");
    File f;
    ASSERT_TRUE(f.openOrCreate(path));
    ASSERT_TRUE(f.write("abcdef", 6));
    ASSERT_TRUE(f.close());
    // An existing file is opened as it is, not truncated.
    ASSERT_TRUE(f.openOrCreate(path));
    ASSERT_TRUE(f.writeAt(0, "XY", 2));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(testsupport::ReadFile(path), "XYcdef");

    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    // 0755 without its three execute bits is 0644, which the reopened file must show.
    ASSERT_TRUE(f.openOrCreate(path));
    ASSERT_TRUE(f.close());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A symbolic link is never followed, wherever it points.
    testsupport::WriteFile(dir.file("target"), "keep");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    // The link is refused with ELOOP even though its target exists, and the target keeps its
    // content.
    EXPECT_FALSE(f.openOrCreate(dir.file("link")));
    EXPECT_EQ(f.error().osError, ELOOP);
    EXPECT_EQ(testsupport::ReadFile(dir.file("target")), "keep");
}

TEST(FileSystem, StatTellsRegularAndReadOnlyFilesAndRealPathResolvesLinks) {
    TempDir dir;
    testsupport::WriteFile(dir.file("a"), "x");
    FileStatus st;
    ASSERT_TRUE(StatFile(dir.file("a"), &st));
    EXPECT_TRUE(st.isRegular);
    // Mode 0444 has no write bit at all, so readOnly turns true; a directory is never regular.
    EXPECT_FALSE(st.readOnly);
    ASSERT_EQ(::chmod(dir.file("a").c_str(), 0444), 0);
    ASSERT_TRUE(StatFile(dir.file("a"), &st));
    EXPECT_TRUE(st.readOnly);
    ASSERT_TRUE(StatFile(dir.path(), &st));
    EXPECT_FALSE(st.isRegular);

    ASSERT_TRUE(MakeDirectory(dir.file("sub")));
    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("sub/l").c_str()), 0);
    std::string real, base;
    // The expected path is built from the resolved directory, so a temporary directory reached
    // through a symbolic link still matches.
    ASSERT_TRUE(RealPath(dir.path(), &base));
    ASSERT_TRUE(RealPath(dir.file("sub/../sub/l"), &real));
    EXPECT_EQ(real, base + "/a");
    FileError err;
    EXPECT_FALSE(RealPath(dir.file("missing"), &real, &err));
    EXPECT_EQ(err.cause, FileCause::NotFound);
}

}  // namespace
}  // namespace platform
