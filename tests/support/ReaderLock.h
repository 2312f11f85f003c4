#pragma once
// A trading system's reader in another process: python3 takes a shared
// fcntl lock (lockf) on a byte range of a table file and holds it until the
// test releases it, the way a Linux reader (or Samba for a Windows client)
// locks the records it reads. Header-only, for the tests of every folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ReaderLock {
  public:
    ReaderLock() = default;
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;
    ~ReaderLock() {
        release();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }

    // Starts the reader and waits until it holds a shared lock on
    // [start, start + length) of path (length 0: to the end and beyond).
    // False when python3 is missing or the lock could not be taken.
    bool hold(const std::string& path, int64_t start, int64_t length) {
        static const char* const kScript =
            "import fcntl, os, sys\n"
            "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
            "start, length = int(sys.argv[2]), int(sys.argv[3])\n"
            "fcntl.lockf(fd, fcntl.LOCK_SH, length, start, 0)\n"
            "sys.stdout.write('locked\\n')\n"
            "sys.stdout.flush()\n"
            "sys.stdin.read()\n"
            "fcntl.lockf(fd, fcntl.LOCK_UN, length, start, 0)\n"
            "sys.stdout.write('released\\n')\n"
            "sys.stdout.flush()\n";
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
        const std::vector<std::string> args = {
            "python3", "-c", kScript, path, std::to_string(start), std::to_string(length)};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        stdin_ = toChild[1];
        stdout_ = fromChild[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        return readLine() == "locked";
    }

    // Lets the reader drop its lock; waits until it has.
    void release() {
        if (stdin_ < 0) return;
        ::close(stdin_);
        stdin_ = -1;
        readLine();  // "released", or nothing when the reader died
        ::close(stdout_);
        stdout_ = -1;
    }

  private:
    std::string readLine() {
        std::string line;
        char c = 0;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

}  // namespace testsupport
