// Creating, opening, checking, closing and copying tables.
#include "dbf/CDbf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "dbf/DbfTestSupport.h"
#include "platform/Text.h"

namespace {

using dbftest::BuildTable;
using dbftest::MakeSchema;
using dbftest::RawField;
using dbftest::Record;
using platform::FileCause;
using platform::FileOp;

// Three descriptors laid end to end: CODE at offset 1 (width 6), PRICE at 7 (width 9, 3 decimals)
// and DAY at 16 (width 8). The record is 1 + 6 + 9 + 8 = 24 bytes and the header is 32 + 3 * 32 +
// 1 = 129 bytes, the numbers the later tests expect.
const std::vector<RawField> kThree = {
    {"CODE", 'C', 1, 6, 0}, {"PRICE", 'N', 7, 9, 3}, {"DAY", 'D', 16, 8, 0}};

// Uses at() so an index past a short file fails the test instead of reading past the end. The cast
// to uint8_t makes bytes of 0x80 and above compare as unsigned values.
uint8_t At(const std::string& bytes, size_t i) {
    return uint8_t(bytes.at(i));
}

// Adds nothing. Path, Bytes, Errors, log, ui, clock, faults, dir and tableWriteFailures all come
// from the shared fixture.
class CDbfTest : public dbftest::DbfFixture {};

// One descriptor gives a header of 32 + 32 + 1 = 65 bytes. The record is 1 leading byte plus the
// width 10, so 11 bytes. The file holds the header alone.
TEST_F(CDbfTest, OneFieldOfWidthTenMakesA65ByteFile) {
    CDbf t(MakeSchema({{"NAME", 'C', 1, 10, 0}}));
    ASSERT_EQ(0, t.CreatDB(Path("T.DBF")));
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(65, t.headerLength());
    EXPECT_EQ(11, t.recordLength());
    // The date is taken from the fixture's fake clock.
    EXPECT_EQ(20170213, t.headerDate());

    std::string b = Bytes("T.DBF");
    ASSERT_EQ(65u, b.size());
    // Version byte 0x03, then the year as 17, month 2 and day 13. Next come a four-byte record
    // count of 0, then the header length 65 and the record length 11, each as two little-endian
    // bytes.
    const uint8_t header[12] = {0x03, 17, 2, 13, 0, 0, 0, 0, 65, 0, 11, 0};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(header[i], At(b, i)) << "header byte " << i;
    for (size_t i = 12; i < 32; ++i) EXPECT_EQ(0, At(b, i)) << "reserved byte " << i;
    // The descriptor starts at 32. The name is zero-padded to 11 bytes, the type is at 43, the
    // four-byte offset at 44, the width at 48 and the decimals at 49. Bytes 50 to 63 are zero and
    // 0x0D at 64 ends the header.
    EXPECT_EQ(std::string("NAME\0\0\0\0\0\0\0", 11), b.substr(32, 11));
    EXPECT_EQ('C', b[43]);
    EXPECT_EQ(1u, velk::bytes::LoadLe<uint32_t>(reinterpret_cast<const uint8_t*>(b.data()) + 44));
    EXPECT_EQ(10, At(b, 48));
    EXPECT_EQ(0, At(b, 49));
    for (size_t i = 50; i < 64; ++i) EXPECT_EQ(0, At(b, i)) << "descriptor byte " << i;
    EXPECT_EQ(0x0D, At(b, 64));
}

// An 11-character name fills its slot with no zero after it. A 12-character name is cut to its
// first 11.
TEST_F(CDbfTest, DescriptorsKeepElevenNameBytesTypeWidthAndDecimals) {
    DbfSchema schema = MakeSchema(
        {{"ELEVENCHARS", 'N', 1, 12, 4}, {"TWELVECHARSX", 'C', 13, 3, 0}, {"D", 'D', 16, 8, 0}});
    CDbf t(schema);
    ASSERT_EQ(0, t.CreatDB(Path("T.DBF")));
    std::string b = Bytes("T.DBF");
    // Three descriptors: 32 + 96 + 1 = 129 bytes.
    ASSERT_EQ(32u + 3 * 32 + 1, b.size());
    EXPECT_EQ("ELEVENCHARS", b.substr(32, 11));  // no terminating zero
    EXPECT_EQ("TWELVECHARS", b.substr(64, 11));  // cut to 11
    EXPECT_EQ(std::string("D\0\0\0\0\0\0\0\0\0\0", 11), b.substr(96, 11));
    EXPECT_EQ(12, At(b, 48));
    EXPECT_EQ(4, At(b, 49));
    EXPECT_EQ('D', b[107]);
    // The third descriptor starts at 96, so its offset sits at 96 + 12 = 108.
    EXPECT_EQ(16u, velk::bytes::LoadLe<uint32_t>(reinterpret_cast<const uint8_t*>(b.data()) + 108));
    EXPECT_EQ(1 + 12 + 3 + 8, t.recordLength());
}

// Offsets are recomputed from the widths in order: A at 1 (width 4) puts B at 5, not 9. B at 5
// (width 2) puts C at 7, which already matches. The record is 1 + 4 + 2 + 3 = 10 bytes.
TEST_F(CDbfTest, WrongOffsetIsCorrectedWithOneErrorLine) {
    DbfSchema schema = MakeSchema({{"A", 'C', 1, 4, 0}, {"B", 'C', 9, 2, 0}, {"C", 'C', 7, 3, 0}});
    CDbf t;
    ASSERT_EQ(0, t.CreatDB(Path("T.DBF"), &schema));
    // B moves to 5, and C follows the corrected B at 7, so C needs no fix.
    EXPECT_EQ(1, t.fields()[0].offset);
    EXPECT_EQ(5, t.fields()[1].offset);
    EXPECT_EQ(7, t.fields()[2].offset);
    EXPECT_EQ(10, t.recordLength());
    // Exactly one level-500 line in the Dbf category names the bad offset. The test expects one,
    // not one per field.
    EXPECT_EQ(1, log.count("位置偏移不对", "Dbf", 500)) << log.dump();
    EXPECT_EQ(
        1, Errors("创建 DBF 库 " + Path("T.DBF") + " 时出错：\n\n字段“B”的位置偏移不对！已修改！"));
    std::string b = Bytes("T.DBF");
    // The second descriptor starts at 64, so its offset is read at 64 + 12 = 76. The file carries
    // the corrected 5.
    EXPECT_EQ(5u,
              velk::bytes::LoadLe<uint32_t>(reinterpret_cast<const uint8_t*>(b.data()) + 64 + 12));
}

TEST_F(CDbfTest, SchemaWithoutFieldsIsRefusedWithTheOperatorsText) {
    CDbf t;
    DbfSchema empty;
    // An empty schema fails with -1 before any file is created.
    EXPECT_EQ(-1, t.CreatDB(Path("T.DBF"), &empty));
    EXPECT_FALSE(testsupport::Exists(Path("T.DBF")));
    // The table describes the problem; showing it is the caller's business.
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(-1, t.problem().code);
    EXPECT_EQ("创建 DBF 库 " + Path("T.DBF") + " 时出错：\n\n库结构至少要有一个字段！",
              t.problem().text);
    // TakeProblem moves the problem out, so a second look finds it empty.
    DbfProblem taken = t.TakeProblem();
    EXPECT_FALSE(taken.empty());
    EXPECT_TRUE(t.problem().empty());
}

// The sizes here sit right at those limits.
TEST_F(CDbfTest, SchemaBeyondTheHeaderFieldsIsRefused) {
    // 16-bit header and record lengths: at most 2046 fields, records of at
    // most 65535 bytes. Anything larger would be written truncated.
    DbfSchema wide(257, CDbfFieldDef("W", 'C', 0, 255, 0));
    // 2047 fields would need 32 + 2047 * 32 + 1 = 65537 header bytes, one more than 16 bits can
    // hold.
    DbfSchema many(2047, CDbfFieldDef("M", 'C', 0, 1, 0));
    // 2046 fields need 32 + 65472 + 1 = 65505 header bytes, which fits.
    DbfSchema fits(2046, CDbfFieldDef("F", 'C', 0, 1, 0));
    // wide is refused because 257 * 255 + 1 = 65536 record bytes. Neither refusal may leave the
    // table open or a file on disk.
    for (auto* schema : {&wide, &many}) {
        CDbf t;
        EXPECT_EQ(-1, t.CreatDB(Path("T.DBF"), schema));
        EXPECT_FALSE(t.isOpen());
    }
    EXPECT_FALSE(testsupport::Exists(Path("T.DBF")));
    EXPECT_TRUE(ui.boxes().empty());
    // The refusal text quotes the field count. The same object can then create a table from the
    // schema that fits, and that success clears the problem.
    CDbf t;
    EXPECT_EQ(-1, t.CreatDB(Path("T.DBF"), &wide));
    EXPECT_NE(std::string::npos, t.problem().text.find("库结构超出 DBF 文件的上限（257 个字段"));
    EXPECT_EQ(0, t.CreatDB(Path("T.DBF"), &fits));
    EXPECT_TRUE(t.problem().empty());
    EXPECT_EQ(65505, t.headerLength());
}

TEST_F(CDbfTest, OpeningAMissingFileCreatesIt) {
    DbfSchema schema = MakeSchema(kThree);
    CDbf t;
    // With a schema and no file on disk, OpenDB creates the file and logs nothing in the Dbf
    // category.
    ASSERT_EQ(0, t.OpenDB(Path("NEW.DBF"), &schema));
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(Path("NEW.DBF"), t.path());
    EXPECT_EQ(32u + 3 * 32 + 1, Bytes("NEW.DBF").size());
    EXPECT_EQ(0, log.count("", "Dbf")) << log.dump();
    // Said once; opening the file that is there now creates nothing.
    EXPECT_TRUE(t.TakeCreated());
    EXPECT_FALSE(t.TakeCreated());
    ASSERT_EQ(0, t.OpenDB(Path("NEW.DBF")));
    EXPECT_FALSE(t.TakeCreated());
}

TEST_F(CDbfTest, YesterdaysTableIsRecreatedTodaysIsKept) {
    DbfSchema schema = MakeSchema(kThree);
    // Record builds one 24-byte record image from the schema. The fields not given are presumably
    // filled by Record itself.
    std::string rec = Record(schema, {"000001", "    1.000", "20170213"});
    {
        CDbf t(schema);
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
        // Appends two records from one buffer of 48 bytes.
        ASSERT_EQ(0, t.AppendRecord((rec + rec).data(), 2));
    }
    {
        CDbf t(schema);
        // Reopening on the same day keeps the file and its two records.
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
        uint32_t n = 0;
        ASSERT_EQ(0, t.ReadRecNum(n));
        EXPECT_EQ(2u, n);
    }
    EXPECT_EQ(0, log.count("不是今天的"));

    // 09:30 plus 15 hours is 00:30 on the next day, so the header date no longer matches the
    // clock.
    clock.advance(15 * 3600 * 1000);  // 2017-02-14 00:30
    CDbf t(schema);
    // The stale table is deleted and created anew at level 400. Only the header remains, dated the
    // 14th, with a record count of 0.
    ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
    EXPECT_EQ(1, log.count(Path("T.DBF") + " 不是今天的，小站将删除并创建新的文件！", "Dbf", 400));
    EXPECT_EQ(20170214, t.headerDate());
    std::string b = Bytes("T.DBF");
    EXPECT_EQ(size_t(t.headerLength()), b.size());
    EXPECT_EQ(14, At(b, 3));
    uint32_t n = 99;
    ASSERT_EQ(0, t.ReadRecNum(n));
    EXPECT_EQ(0u, n);
}

// The files left beside the table by the renaming of a file not ours.
std::vector<std::string> AsideFiles(const std::string& dir) {
    // Keeps only the names containing ".bad-", the suffix an unrecognised file gets when it is
    // moved aside.
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(dir, &entries);
    std::vector<std::string> names;
    for (const platform::DirEntry& e : entries) {
        if (e.name.find(".bad-") != std::string::npos) names.push_back(e.name);
    }
    return names;
}

TEST_F(CDbfTest, AFileThatIsNotATableOfOursIsKeptAsideNeverDestroyed) {
    DbfSchema schema = MakeSchema(kThree);
    // An empty three-field table whose date bytes 17, 2 and 12 put it one day before the fake
    // clock.
    const std::string ours = BuildTable(kThree, 0, "", -1, -1, 17, 2, 12);  // yesterday's
    std::string otherSchema = BuildTable({kThree[0], kThree[1]}, 0, "", -1, -1, 17, 2, 12);
    std::string noTerminator = ours;
    // With no records the last byte is the 0x0D header terminator, so this overwrites it.
    noTerminator.back() = ' ';
    std::string wrongVersion = ours;
    // Changes the version byte from 0x03.
    wrongVersion[0] = '\x83';
    std::string noDate = ours;
    // Sets the month byte to zero.
    noDate[2] = 0;
    struct Case {
        const char* what;
        std::string bytes;
        bool keptAside;
    } cases[] = {
        {"a text file", "CODE,PRICE\n430001,1.5\n", true},
        {"a few bytes", std::string(3, '\x11'), true},
        {"a 31-byte stub", std::string(31, '\x11'), true},
        {"another schema", otherSchema, true},
        {"no header terminator", noTerminator, true},
        {"another version byte", wrongVersion, true},
        {"month 0", noDate, true},
        {"cut inside its header", ours.substr(0, 40), true},
        {"yesterday's table", ours, false},
        {"an empty file", "", false},
    };
    // Counts moved-aside files across iterations. The renamed files stay in the directory, so each
    // kept-aside case adds one more.
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        testsupport::WriteFile(Path("T.DBF"), c.bytes);
        CDbf t(schema);
        // Whatever was there, the open succeeds and leaves a fresh header-only file.
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
        EXPECT_TRUE(t.isOpen());
        EXPECT_EQ(size_t(t.headerLength()), Bytes("T.DBF").size());
        // A stale table of ours, and also an empty file, are recreated with the "not today's"
        // message. Neither adds an aside file.
        if (!c.keptAside) {
            EXPECT_EQ(1, log.count("不是今天的", "Dbf", 400)) << log.dump();
            EXPECT_EQ(kept, int(AsideFiles(dir.path()).size()));
            continue;
        }
        ++kept;
        const std::vector<std::string> aside = AsideFiles(dir.path());
        ASSERT_EQ(size_t(kept), aside.size());
        // 2017-02-13 09:30:00 on the fake clock; the same second again gets
        // a number.
        const std::string expected = kept == 1 ? "T.DBF.bad-20170213093000"
                                               : "T.DBF.bad-20170213093000-" + std::to_string(kept);
        // The clock does not move inside the loop, so every rename gets the same timestamp. The
        // first file has no suffix and the k-th gets -k, up to -8 for the eight kept cases.
        EXPECT_EQ(expected, aside.back());
        // The moved file keeps the original bytes unchanged.
        EXPECT_EQ(c.bytes, Bytes(expected));
        EXPECT_EQ(1, Errors(Path("T.DBF") + " 不是小站的 DBF 库，已改名为 " + Path(expected) +
                            " 保存，小站将创建新的文件！"))
            << log.dump();
        EXPECT_EQ(0, log.count("不是今天的"));
    }
}

TEST_F(CDbfTest, AFileThatCannotBeMovedAsideIsLeftAlone) {
    testsupport::WriteFile(Path("T.DBF"), "not a table");
    // The injected fault makes the rename fail with access denied.
    faults.add({FileOp::Rename, 0, 1, FileCause::AccessDenied, 0, ""});
    CDbf t(MakeSchema(kThree));
    // OpenDB returns the errno, stays closed and leaves the foreign file exactly as it was. It
    // also logs that it will not overwrite the file.
    EXPECT_EQ(EACCES, t.OpenDB(Path("T.DBF")));
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ("not a table", Bytes("T.DBF"));
    EXPECT_EQ(1, log.count("改名为 ", "Dbf", 500)) << log.dump();
    EXPECT_EQ(1, log.count("小站不会覆盖此文件！")) << log.dump();
}

// Two 24-byte records make 129 + 48 = 177 bytes, and one trailing 0x1A byte is also accepted. So
// 176 and 179 warn while 177 and 178 do not. Either way the open succeeds.
TEST_F(CDbfTest, LengthWarningAllowsExactlyOneExtraByte) {
    DbfSchema schema = MakeSchema(kThree);
    const std::string rec = Record(schema, {"000001"});
    struct Case {
        int extra;
        bool warns;
    } cases[] = {{-1, true}, {0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        log.clear();
        std::string image = BuildTable(kThree, 2, rec + rec);
        if (c.extra < 0) image.pop_back();
        // For extra 1 or 2, appends that many 0x1A bytes. For -1 the last byte was removed just
        // above.
        image += std::string(c.extra > 0 ? size_t(c.extra) : 0, '\x1A');
        testsupport::WriteFile(Path("T.DBF"), image);
        CDbf t(schema);
        EXPECT_EQ(0, t.OpenDB(Path("T.DBF")));
        EXPECT_TRUE(t.isOpen());
        std::string expected = "警告： DBF 库 " + Path("T.DBF") + " 文件长度（" +
                               std::to_string(image.size()) +
                               "）与数据库头（129 + 24 * 2 <+1>）不符！";
        EXPECT_EQ(c.warns ? 1 : 0, Errors(expected)) << log.dump();
        EXPECT_EQ(c.warns ? 1 : 0, log.count("", "Dbf")) << log.dump();
    }
}

// Each case breaks one length in an otherwise valid three-field header. The open fails with -1,
// keeps no file open and logs one line quoting the bad value.
TEST_F(CDbfTest, BadHeaderOrRecordLengthFailsTheOpen) {
    struct Case {
        int headerLength, recordLength;
        std::string message;
    } cases[] = {
        {64, 24, "打开 DBF 库 %s 时出错：\n\n数据库头长度（64）不对！"},
        {0, 24, "打开 DBF 库 %s 时出错：\n\n数据库头长度（0）不对！"},
        {129, 1, "打开 DBF 库 %s 时出错：\n\n记录长度（1）不对！"},
        {129, 0, "打开 DBF 库 %s 时出错：\n\n记录长度（0）不对！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        log.clear();
        testsupport::WriteFile(Path("T.DBF"),
                               BuildTable(kThree, 0, "", c.headerLength, c.recordLength));
        CDbf t(MakeSchema(kThree));
        EXPECT_EQ(-1, t.OpenDB(Path("T.DBF")));
        EXPECT_FALSE(t.isOpen());
        EXPECT_FALSE(t.isFileOpen());
        std::string text = c.message;
        // Fills the %s placeholder with the table's path.
        text.replace(text.find("%s"), 2, Path("T.DBF"));
        EXPECT_EQ(1, Errors(text)) << log.dump();
    }
    EXPECT_TRUE(ui.boxes().empty());
}

// A file with more descriptors than the schema has fields is refused outright and left closed.
TEST_F(CDbfTest, MoreDescriptorsThanTheSchemaFailTheOpen) {
    testsupport::WriteFile(Path("T.DBF"), BuildTable(kThree, 0));
    DbfSchema two = MakeSchema({kThree[0], kThree[1]});
    CDbf t(two);
    EXPECT_EQ(-1, t.OpenDB(Path("T.DBF")));
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.isFileOpen());
    EXPECT_EQ(1, Errors("提示：DBF库" + Path("T.DBF") + " 有3 个字段，本程序只写2 个字段"))
        << log.dump();
    EXPECT_TRUE(ui.boxes().empty());
}

// The file holds only CODE. The missing names are listed together in one text, each separated by
// spaces.
TEST_F(CDbfTest, MissingFieldsAreListedInOneBoxAndLeaveTheTableHalfOpen) {
    testsupport::WriteFile(Path("T.DBF"), BuildTable({kThree[0]}, 0));
    DbfSchema schema = MakeSchema(kThree);
    CDbf t(schema);
    EXPECT_EQ(-1, t.OpenDB(Path("T.DBF")));
    const std::string text = "打开 DBF 库 " + Path("T.DBF") +
                             " 时出错：\n\n库结构缺少字段“ PRICE  DAY ”或者该字段定义与规范不符！";
    EXPECT_EQ(text, t.problem().text);
    EXPECT_EQ(-1, t.problem().code);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_FALSE(t.isOpen());
    // The file stays open while the table itself is not marked open.
    EXPECT_TRUE(t.isFileOpen());
    EXPECT_EQ(7, t.fields()[1].offset);  // offsets recomputed from the widths

    // The next record operation opens (and checks) the table again, and
    // says that it failed.
    t.TakeProblem();
    // A record operation on the half-open table retries the open, fails with -1, leaves n
    // untouched and sets the same problem again.
    uint32_t n = 5;
    EXPECT_EQ(-1, t.ReadRecNum(n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ(text, t.problem().text);

    // A good opening forgets the problem.
    testsupport::WriteFile(Path("T.DBF"), BuildTable(kThree, 0));
    // A successful open clears the problem.
    EXPECT_EQ(0, t.OpenDB(Path("T.DBF")));
    EXPECT_TRUE(t.problem().empty());
}

// Each case changes one attribute of the stored PRICE descriptor, in a file whose record length is
// forced to 24. Any mismatch makes PRICE count as missing.
TEST_F(CDbfTest, AFieldThatDiffersInAnyWayCountsAsMissing) {
    struct Case {
        const char* what;
        RawField stored;  // how the file describes PRICE
    } cases[] = {
        {"width", {"PRICE", 'N', 7, 10, 3}},
        {"type", {"PRICE", 'C', 7, 9, 3}},
        {"decimals", {"PRICE", 'N', 7, 9, 2}},
        {"name", {"PRICF", 'N', 7, 9, 3}},
        {"offset zero", {"PRICE", 'N', 0, 9, 3}},
        {"offset negative", {"PRICE", 'N', -7, 9, 3}},
        {"offset past the record", {"PRICE", 'N', 16, 9, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(Path("T.DBF"),
                               BuildTable({kThree[0], c.stored, kThree[2]}, 0, "", -1, 24));
        CDbf t(MakeSchema(kThree));
        EXPECT_EQ(-1, t.OpenDB(Path("T.DBF")));
        EXPECT_NE(std::string::npos, t.problem().text.find("缺少字段“ PRICE ”"));
    }
}

// The record is a space, DAY at 1 to 8, "WXYZ" at 9 to 12 and "000042" at 13 to 18, making 19
// bytes.
TEST_F(CDbfTest, NamesMatchOnTenCharactersAndOffsetsComeFromTheFile) {
    // The file stores the fields in another order than the schema; the second
    // and third schema fields differ only in their 11th character and both
    // take the one descriptor that agrees in the first ten.
    std::vector<RawField> stored = {
        {"DAY", 'D', 1, 8, 0}, {"ABCDEFGHIJX", 'C', 9, 4, 0}, {"CODE", 'C', 13, 6, 0}};
    std::string rec = " 20170213WXYZ000042";
    testsupport::WriteFile(Path("T.DBF"), BuildTable(stored, 1, rec));
    DbfSchema schema = MakeSchema({{"CODE", 'C', 1, 6, 0},
                                   {"ABCDEFGHIJ1", 'C', 7, 4, 0},
                                   {"ABCDEFGHIJ2", 'C', 11, 4, 0},
                                   {"DAY", 'D', 15, 8, 0}});
    CDbf t(schema);
    ASSERT_EQ(0, t.OpenDB(Path("T.DBF"))) << log.dump();
    // Each schema field takes the offset of its matching descriptor in the file, not the offset
    // written in the schema.
    EXPECT_EQ(13, t.fields()[0].offset);
    EXPECT_EQ(9, t.fields()[1].offset);
    EXPECT_EQ(9, t.fields()[2].offset);
    EXPECT_EQ(1, t.fields()[3].offset);
    char buf[8];
    uint32_t len = sizeof buf;
    // Arguments are record 0 and schema field 0. On entry len is the buffer size; on return it is
    // the number of bytes copied.
    ASSERT_EQ(0, t.ReadField(0, 0, buf, len));
    EXPECT_EQ("000042", std::string(buf, len));
    len = sizeof buf;
    ASSERT_EQ(0, t.ReadField(0, 2, buf, len));
    EXPECT_EQ("WXYZ", std::string(buf, len));

    // A name shorter than ten characters must agree to its end.
    stored[2].name = "CODEX";
    testsupport::WriteFile(Path("T.DBF"), BuildTable(stored, 1, rec));
    CDbf u(schema);
    EXPECT_EQ(-1, u.OpenDB(Path("T.DBF")));
    EXPECT_NE(std::string::npos, u.problem().text.find("“ CODE ”"));
}

// The copy sits beside the table. Only the last extension is removed, "_5.DBF" is added, and a dot
// in a directory name is not taken as an extension.
TEST_F(CDbfTest, SnapshotIsAByteCopyNamedAfterTheTable) {
    DbfSchema schema = MakeSchema(kThree);
    ASSERT_TRUE(platform::MakeDirectory(Path("v1.2")));
    struct Case {
        std::string table, copy;
    } cases[] = {
        {Path("NQXX.DBF"), Path("NQXX_5.DBF")},
        {Path("v1.2/NQHQ"), Path("v1.2/NQHQ_5.DBF")},
        {Path("v1.2/NQHQ.old.dbf"), Path("v1.2/NQHQ.old_5.DBF")},
    };
    // 2000 records make a file of several copy chunks.
    std::string recs;
    // 2000 records of 24 bytes make 48129 bytes with the header. The test checks that this is more
    // than two copy chunks.
    for (int i = 0; i < 2000; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%06d", i);
        recs += Record(schema, {code, "    1.500", "20170213"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CDbf t(schema);
        ASSERT_EQ(0, t.OpenDB(c.table));
        ASSERT_EQ(0, t.AppendRecord(recs.data(), 2000));
        ASSERT_EQ(0, t.SnapshotDB(5));
        std::string original = testsupport::ReadFile(c.table);
        EXPECT_GT(original.size(), 2 * CDbf::kCopyChunk);
        EXPECT_EQ(original, testsupport::ReadFile(c.copy));
        // The table is open again and goes on working.
        EXPECT_TRUE(t.isOpen());
        // After the snapshot the table is open and writable again.
        EXPECT_EQ(0, t.WriteRecNum(10));
    }
    CDbf off(schema);
    // A table never opened has no path, so the snapshot fails and no bare "_5.DBF" appears.
    EXPECT_EQ(-1, off.SnapshotDB(5));
    EXPECT_FALSE(testsupport::Exists("_5.DBF"));
}

TEST_F(CDbfTest, FileErrorsCloseTheTableAndReturnTheErrno) {
    DbfSchema schema = MakeSchema(kThree);
    testsupport::WriteFile(Path("T.DBF"), BuildTable(kThree, 0));
    // The fault makes the next open of T.DBF fail with access denied.
    faults.add({FileOp::Open, 0, 1, FileCause::AccessDenied, 0, "T.DBF"});
    CDbf t(schema);
    EXPECT_EQ(EACCES, t.OpenDB(Path("T.DBF")));
    EXPECT_FALSE(t.isOpen());
    EXPECT_FALSE(t.isFileOpen());
    // A failed open resets the header length to 0. The error line carries the errno and the
    // system's text for it.
    EXPECT_EQ(0, t.headerLength());
    EXPECT_EQ(1, Errors("打开文件 " + Path("T.DBF") + " 失败，错误码：13（Permission denied）"));

    faults.add({FileOp::Create, 0, 1, FileCause::Other, ENOSPC, ""});
    EXPECT_EQ(ENOSPC, t.CreatDB(Path("U.DBF")));
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(1,
              Errors("打开文件 " + Path("U.DBF") + " 失败，错误码：28（No space left on device）"));

    // A failed close in ClearStatus is reported too, and the state is clear.
    ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
    faults.add({FileOp::Close, 0, 1, FileCause::Other, EIO, ""});
    // ClearStatus returns the errno of a failed close, yet the file is no longer held.
    EXPECT_EQ(EIO, t.ClearStatus());
    EXPECT_FALSE(t.isFileOpen());
    EXPECT_EQ(1, Errors("关闭文件 " + Path("T.DBF") + " 时出错，错误码：5（Input/output error）"));
}

TEST_F(CDbfTest, AFileErrorNamesTheOperationThatFailedAndTheSystemsReason) {
    DbfSchema schema = MakeSchema(kThree);
    const std::string image = Record(schema, {"000000"});
    struct Case {
        FileOp op;
        int err;
        const char* message;  // %s: the table's path
        std::function<int(CDbf&)> run;
    } cases[] = {
        {FileOp::Write, ENOSPC, "写文件 %s 时出错，错误码：28（No space left on device）",
         [&](CDbf& t) { return t.WriteRecNum(0); }},
        {FileOp::SetLength, EFBIG, "设置文件 %s 的长度时出错，错误码：27（File too large）",
         [&](CDbf& t) { return t.WriteRecNum(0); }},
        {FileOp::Flush, EIO, "将文件 %s 写入磁盘时出错，错误码：5（Input/output error）",
         [&](CDbf& t) { return t.Flush(); }},
        {FileOp::Read, EIO, "读文件 %s 时出错，错误码：5（Input/output error）",
         [&](CDbf& t) {
             uint32_t n = 0;
             return t.ReadRecNum(n);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::FileOpName(c.op));
        // Sets the fixture's failure counter so that no reopen follows the error. The log is then
        // checked for the absence of any open message.
        tableWriteFailures = CDbf::kWriteRecNumFailures;  // no reopening for the count
        CDbf t(schema);
        ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
        log.clear();
        faults.add({c.op, 0, 1, FileCause::Other, c.err, ""});
        // Each failure comes back as its errno, is logged with the operation's own wording, and
        // leaves the table not open. WriteRecNum fails on both a write fault and a length fault,
        // so it goes through both operations.
        EXPECT_EQ(c.err, c.run(t));
        std::string text = c.message;
        text.replace(text.find("%s"), 2, Path("T.DBF"));
        EXPECT_EQ(1, Errors(text)) << log.dump();
        EXPECT_EQ(0, log.count("打开文件")) << log.dump();
        EXPECT_FALSE(t.isOpen());
    }
}

TEST_F(CDbfTest, ReopeningAfterAFileErrorRestoresTheHeaderAndTheFilesOffsets) {
    // Fields stored in another order than the schema: their offsets come
    // from the file, not from the widths.
    std::vector<RawField> stored = {
        {"DAY", 'D', 1, 8, 0}, {"PRICE", 'N', 9, 9, 3}, {"CODE", 'C', 18, 6, 0}};
    // The record is a space, DAY at 1, PRICE at 9 and CODE at 18. These offsets differ from the
    // schema's.
    testsupport::WriteFile(Path("T.DBF"), BuildTable(stored, 1, " 20170213    1.500430001"));
    CDbf t(MakeSchema(kThree));
    ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
    faults.add({FileOp::Flush, 0, 1, FileCause::Other, EIO, ""});
    EXPECT_EQ(EIO, t.Flush());
    // After the error the header is forgotten and CODE's offset falls back to the width layout,
    // which puts it at 1.
    EXPECT_EQ(0, t.headerLength());
    EXPECT_EQ(1, t.fields()[0].offset);  // from the widths now

    // CloseAndOpen reads the header again and takes the offsets from the file once more, so CODE
    // moves back to 18.
    ASSERT_EQ(0, t.CloseAndOpen());
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(129, t.headerLength());
    EXPECT_EQ(24, t.recordLength());
    EXPECT_EQ(20170213, t.headerDate());
    EXPECT_EQ(18, t.fields()[0].offset);
    char code[6];
    uint32_t len = sizeof code;
    ASSERT_EQ(0, t.ReadField(0, 0, code, len));
    EXPECT_EQ("430001", std::string(code, len));

    // A file that no longer fits the schema is refused as an opening would.
    testsupport::WriteFile(Path("T.DBF"), BuildTable({kThree[0]}, 0));
    faults.add({FileOp::Flush, 0, 1, FileCause::Other, EIO, ""});
    EXPECT_EQ(EIO, t.Flush());
    EXPECT_EQ(-1, t.CloseAndOpen());
    EXPECT_FALSE(t.isOpen());
    EXPECT_NE(std::string::npos, t.problem().text.find("缺少字段“ PRICE  DAY ”"));
}

TEST_F(CDbfTest, ATableKnowsWhenItsFileWasDeletedMovedOrReplaced) {
    DbfSchema schema = MakeSchema(kThree);
    const std::string sub = Path("data");
    const std::string table = sub + "/T.DBF";
    struct Case {
        const char* what;
        std::function<void()> mishap;
    } cases[] = {
        {"deleted", [&] { platform::RemoveFile(table); }},
        {"moved away", [&] { platform::RenameFile(table, Path("MOVED.DBF")); }},
        {"replaced",
         [&] {
             testsupport::WriteFile(sub + "/NEW.DBF", BuildTable(kThree, 0));
             platform::RenameFile(sub + "/NEW.DBF", table);
         }},
        {"directory removed", [&] { std::filesystem::remove_all(sub); }},
        {"directory moved", [&] { platform::RenameFile(sub, Path("old-data")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "directory moved" case leaves old-data behind, so it is removed before each case
        // starts.
        std::filesystem::remove_all(Path("old-data"));
        ASSERT_TRUE(platform::MakeDirectory(sub));
        CDbf t(schema);
        ASSERT_EQ(0, t.OpenDB(table));
        // Deletion, a move, replacement by another file at the same path, and removal or moving of
        // the directory must all be detected.
        EXPECT_TRUE(t.FileStillAtPath());
        c.mishap();
        EXPECT_FALSE(t.FileStillAtPath());
        // After ClearStatus no file is held, so there is nothing left to check.
        t.ClearStatus();
        EXPECT_TRUE(t.FileStillAtPath());  // nothing held, nothing lost
    }
}

TEST_F(CDbfTest, CloseKeepsTheOpenStateAndCloseAndOpenRestoresTheFile) {
    DbfSchema schema = MakeSchema(kThree);
    CDbf t(schema);
    ASSERT_EQ(0, t.OpenDB(Path("T.DBF")));
    EXPECT_EQ(0, t.Flush());
    // Close releases the file but keeps the table marked open. Flush then fails with -1, while
    // WriteToDisk quietly does nothing.
    EXPECT_EQ(0, t.Close());
    EXPECT_TRUE(t.isOpen());
    EXPECT_FALSE(t.isFileOpen());
    EXPECT_EQ(-1, t.Flush());
    t.WriteToDisk();  // nothing to do, and no complaint

    // A write reopens the closed file by itself.
    std::string rec = Record(schema, {"000000"});
    // A record write opens the closed file again on its own.
    EXPECT_EQ(0, t.WriteRecord(0, rec.data(), uint32_t(rec.size())));
    EXPECT_TRUE(t.isFileOpen());

    EXPECT_EQ(0, t.Close());
    EXPECT_EQ(0, t.CloseAndOpen());
    EXPECT_TRUE(t.isOpen());
    EXPECT_TRUE(t.isFileOpen());

    faults.add({FileOp::Flush, 0, 1, FileCause::Other, EIO, ""});
    // A failed flush marks the table not open.
    EXPECT_EQ(EIO, t.Flush());
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(0, log.count("", "Dbf", 400)) << log.dump();
}

// --- an independent reader ---------------------------------------------------

std::string RunPython(const std::string& script, const std::string& arg) {
    // Stderr is merged into the output, so a Python error shows up in the compared text.
    std::string cmd = "/usr/bin/python3 " + script + " " + arg + " 2>&1";
    // The pclose deleter closes the pipe when out of scope. A failed popen returns an empty
    // string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

TEST_F(CDbfTest, TablesWeWriteReadBackWithAnIndependentReader) {
    // Skips the test when the dbfread module cannot be imported.
    if (std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-dbfread is not installed (scripts/setup.sh installs it)";
    }
    DbfSchema schema = MakeSchema({{"ZQDM", 'C', 1, 6, 0},
                                   {"ZQJC", 'C', 7, 8, 0},
                                   {"PRICE", 'N', 15, 9, 3},
                                   {"VOLUME", 'N', 24, 12, 0},
                                   {"LISTED", 'D', 36, 8, 0}});
    // The name is converted to GBK; the assertion confirms the result is 8 bytes, the exact width
    // of ZQJC.
    const std::string name = platform::Utf8ToGbk("浦发银行");
    ASSERT_EQ(8u, name.size());
    std::string images = Record(schema, {"000000", "", "    0.000", "       93000", "20170213"}) +
                         Record(schema, {"430001", name, "   12.345", "     1000000", "20010315"}) +
                         Record(schema, {"430002", "ABC", "   -0.500", "           0", "19991231"});

    CDbf t(schema);
    ASSERT_EQ(0, t.OpenDB(Path("NQTEST.DBF")));
    // Three records are appended. Record 2 is then replaced whole, and field 2 (PRICE) of record 1
    // is set to 13.000.
    ASSERT_EQ(0, t.AppendRecord(images.data(), 3));
    std::string changed =
        Record(schema, {"430003", "XYZ", "    7.000", "          42", "20200229"});
    ASSERT_EQ(0, t.UpdateRecord(2, changed.data()));
    ASSERT_EQ(0, t.UpdateField(1, 2, "   13.000", 9));
    ASSERT_EQ(0, t.Flush());

    // The script prints the descriptors, the header's record count next to the number of records
    // read, and each record's values. Strict GBK decoding makes a bad byte in a name fail the
    // read.
    testsupport::WriteFile(Path("read.py"), R"PY(
import sys, dbfread
sys.stdout.reconfigure(encoding="utf-8")
t = dbfread.DBF(sys.argv[1], encoding="gbk", char_decode_errors="strict")
print("fields", ";".join("%s,%s,%d,%d" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
print("count", t.header.numrecords, len(t))
for r in t:
    print("|".join(v.isoformat() if hasattr(v, "isoformat") else repr(v) for v in r.values()))
)PY");
    std::string out = RunPython(Path("read.py"), Path("NQTEST.DBF"));
    // The output shows record 1 with the updated price, record 2 as its replacement, and the empty
    // ZQJC read back as an empty string.
    EXPECT_EQ(
        "fields ZQDM,C,6,0;ZQJC,C,8,0;PRICE,N,9,3;VOLUME,N,12,0;LISTED,D,8,0\n"
        "count 3 3\n"
        "'000000'|''|0.0|93000|2017-02-13\n"
        "'430001'|'浦发银行'|13.0|1000000|2001-03-15\n"
        "'430003'|'XYZ'|7.0|42|2020-02-29\n",
        out);
}

}  // namespace
