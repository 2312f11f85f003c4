/*
 * Reads a password from the first line of a file and gives 0, or gives -1 with the operator's
 * reason through Refuse. The file is opened without following a symlink and must be a regular file
 * with no read bit for group or others. At most 4096 bytes are read and cut at the first CR or LF,
 * and each intermediate copy is wiped with explicit_bzero.
 */
#include "shell/PasswordFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/Util.h"
#include "shell/CChangePWDDlg.h"

namespace {

// More than any first line of a password file needs.
constexpr size_t kMaxRead = 4096;

int Refuse(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return -1;
}

}  // namespace

int ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Refuse(error, "不能打开密码文件 " + path + "：" + velk::util::ErrorText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(error, "密码文件 " + path + " 不是普通文件");
    }
    // Any group or other read bit refuses the file, as with 0640 or 0604; the mode is printed in
    // octal, so 0640 shows as 640.
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
        return Refuse(error, "密码文件 " + path + " 的权限为 " + mode +
                                 "，同组或其他用户可以读取，程序不启动。请执行 chmod 600 " + path +
                                 " 后重新启动");
    }
    char buf[kMaxRead];
    size_t n = 0;
    while (n < sizeof buf) {
        const ssize_t r = ::read(fd, buf + n, sizeof buf - n);
        if (r < 0 && errno == EINTR) continue;
        // End of file, or an error other than EINTR, keeps whatever was read so far.
        if (r <= 0) break;
        n += size_t(r);
    }
    ::close(fd);
    std::string line(buf, n);
    explicit_bzero(buf, sizeof buf);
    const size_t end = line.find_first_of("\r\n");
    std::string first = line.substr(0, end);
    explicit_bzero(line.data(), line.size());
    if (first.empty()) return Refuse(error, "密码文件 " + path + " 的第一行是空的");
    *password = CChangePWDDlg::Limited(first);
    explicit_bzero(first.data(), first.size());
    return 0;
}
