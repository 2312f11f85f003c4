/*
 * Tests the name rules on plain file names, sub-directories, upload names, IsInside's boundaries,
 * and a GBK name whose second byte is a backslash.
 */
#include "files/FileNames.h"

#include <gtest/gtest.h>

#include "files/FileHandler.h"
#include "files/FileTestSupport.h"
#include "platform/Text.h"

namespace files {
namespace {

TEST(FileNames, PlainFileNamesOnly) {
    // Dots are refused only as the whole name "." or "..". A colon is not a separator.
    for (const char* ok : {"a.txt", "公告.doc", "..a", "a..", "...", " x ", "C:x"})
        EXPECT_TRUE(IsSafeFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/a", "a\\b", "\\", "a\x01", "\x7f", "tab\t"})
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
}

TEST(FileNames, SubDirectoriesStayBelowTheirBase) {
    struct Case {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"", true, ""},
        {"2017", true, "2017"},
        {"2017\\02", true, "2017/02"},
        {"\\2017\\\\02\\", true, "2017/02"},
        {"./a/./b", true, "a/b"},
        {"a..b", true, "a..b"},
        {"..", false, ""},
        {"a\\..\\..", false, ""},
        {"a/../b", false, ""},
        {"../x", false, ""},
        {"a\nb", false, ""},
    };
    for (const Case& c : cases) {
        // out is checked only for accepted inputs.
        std::string out = "unchanged";
        EXPECT_EQ(c.ok, SafeSubDirectory(c.in, &out)) << c.in;
        if (c.ok) {
            EXPECT_EQ(c.out, out) << c.in;
        }
    }
}

TEST(FileNames, UploadNamesAreRelativeFilesBelowTheBase) {
    std::string out;
    EXPECT_TRUE(SafeRelativeFile("a\\b.txt", &out));
    EXPECT_EQ("a/b.txt", out);
    for (const char* bad :
         {"", "/etc/passwd", "\\x", "a/", "a\\..\\..\\x", "..", "a/./..", "x\x1b"})
        EXPECT_FALSE(SafeRelativeFile(bad, &out)) << bad;
    EXPECT_TRUE(IsInside("/d/data", "/d/data/x"));
    EXPECT_TRUE(IsInside("/", "/x"));
    EXPECT_FALSE(IsInside("/d/data", "/d/data"));
    EXPECT_FALSE(IsInside("/d/data", "/d/database/x"));
    EXPECT_FALSE(IsInside("/d/data", "/d/x"));
}

TEST(FileNames, GbkIsConvertedBeforeItIsCheckedAndShownSafely) {
    // The second byte of this character is the byte of a backslash.
    const std::string gbk = platform::Utf8ToGbk("乗.txt");
    ASSERT_EQ('\\', gbk[1]);
    // After conversion the character is a UTF-8 sequence with no backslash byte in it, so the name
    // is accepted.
    EXPECT_TRUE(IsSafeFileName(NameText(gbk)));
    EXPECT_EQ("乗.txt", NameText(gbk));
    // The newline, the backslash and the escape byte each become \xHH; the printable bytes stay as
    // they are.
    EXPECT_EQ("a\\x0Ab\\x5Cc\\x1B[2J", ShownName("a\nb\\c\x1b[2J"));
}

}  // namespace
}  // namespace files
