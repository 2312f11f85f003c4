/*
 * Checks ReadPasswordFile against written files. The first line is taken with its LF or CR LF
 * dropped, and a 26-character line comes back as its first 20. A file readable by group or others,
 * an empty first line, a missing file and a directory are all refused.
 */
#include "shell/PasswordFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestSupport.h"

namespace {

TEST(PasswordFile, TheFirstLineOfAFileOnlyItsOwnerMayRead) {
    testsupport::TempDir dir;
    struct Case {
        const char* bytes;
        mode_t mode;
        int result;
        const char* password;  // or a fragment of the error
    } cases[] = {
        {"secret\nsecond line\n", 0600, 0, "secret"},
        {"secret\r\n", 0400, 0, "secret"},
        {"no line end", 0600, 0, "no line end"},
        {"0123456789abcdefghijKLMNOP\n", 0600, 0, "0123456789abcdefghij"},
        {"secret\n", 0640, -1, "权限为 640，同组或其他用户可以读取"},
        {"secret\n", 0604, -1, "chmod 600"},
        {"\nsecret\n", 0600, -1, "第一行是空的"},
        {"", 0600, -1, "第一行是空的"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = dir.file("pw");
        testsupport::WriteFile(path, c.bytes);
        // The mode is set after each write, so every case reads under exactly its own mode even
        // though the path is reused.
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        std::string password, error;
        EXPECT_EQ(c.result, ReadPasswordFile(path, &password, &error));
        if (c.result == 0) {
            EXPECT_EQ(c.password, password);
        } else {
            // A refused read leaves the password empty.
            EXPECT_TRUE(password.empty());
            EXPECT_NE(std::string::npos, error.find(c.password)) << error;
        }
    }
    std::string password, error;
    EXPECT_EQ(-1, ReadPasswordFile(dir.file("missing"), &password, &error));
    EXPECT_NE(std::string::npos, error.find("不能打开密码文件")) << error;
    EXPECT_EQ(-1, ReadPasswordFile(dir.path(), &password, &error));
}

}  // namespace
