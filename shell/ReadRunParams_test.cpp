/*
 * Tests ReadRunParams on files written to a temporary directory, with the RunParams singleton
 * cleared around each test and the log captured. The tests cover defaults for a missing file;
 * separators, case and CR LF; 16-bit levels; the first bad line ending the read; 199-character
 * pieces and 79-character keys; and the refusal of FIFOs, devices and oversize files. The
 * appender's level must change only after a clean read.
 */
#include "shell/ReadRunParams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "runtime/RunParams.h"
#include "tests/support/TestSupport.h"

namespace {

using velk::RunParams;

// Drops every event; the tests only read the level that ReadRunParams sets on it.
class NullAppender : public velk::SimpleLogger::ILogAppender {
  public:
    void append(const velk::LogEvent&) override {}
};

class ReadRunParamsTest : public ::testing::Test {
  protected:
    // RunParams::instance() is shared by the whole process, so clearing it before and after each
    // test keeps one test's values out of the next.
    void SetUp() override { RunParams::instance().clear(); }
    void TearDown() override { RunParams::instance().clear(); }
    std::string path() const { return dir.file("runParams.Cfg"); }
    void write(const std::string& text) { testsupport::WriteFile(path(), text); }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    RunParams& p = RunParams::instance();
};

TEST_F(ReadRunParamsTest, MissingFileRestoresTheDefaultsButLeavesTheRoundSwitch) {
    p.DebugNewRoundSw = 1;
    p.savePerRound = 1;
    p.testPerformance = 1;
    NullAppender file;
    // ReadRunParams sets no value of 500 here, so a kept 500 shows that the missing-file path
    // returns before passing fileLogLevel on. SetDefaults also leaves DebugNewRoundSw at 1.
    file.setLevel(500);
    ReadRunParams(path(), &file);
    EXPECT_EQ(200, p.fileLogLevel.load());
    EXPECT_EQ(300, p.viewLogLevel.load());
    EXPECT_EQ(1, p.checkTraffic.load());
    EXPECT_EQ(0, p.savePerRound.load());
    EXPECT_EQ(0, p.testPerformance.load());
    EXPECT_EQ(1, p.DebugNewRoundSw.load());
    // The log file's level follows only a file that was read.
    EXPECT_EQ(500, file.level());
    EXPECT_EQ(0u, log.events().size());
}

TEST_F(ReadRunParamsTest, FilesAreReadLineByLineWithTheirSeparatorsAndCases) {
    struct Case {
        const char* text;
        int16_t fileLogLevel;
        int16_t viewLogLevel;
        int16_t checkTraffic;
        int16_t savePerRound;
    };
    // Space, [, ], comma, =, tab and CR all separate tokens, names match in any case, and a last
    // line without a line end is still read. Levels keep their low 16 bits: 70000 - 65536 = 4464
    // and -40000 + 65536 = 25536. The text 350abc gives 350 and abc gives 0. The cases expect 2
    // and true to leave a switch at 0.
    const Case cases[] = {
        {"checkTraffic = on\n", 0, 0, 1, 0},
        {"", 0, 0, 0, 0},
        {"# log levels\n\nfileLogLevel = 200\nviewLogLevel = 300\ncheckTraffic = YES\n", 200, 300,
         1, 0},
        {"[CHECKTRAFFIC], yes\n\tsaveperround=1", 0, 0, 1, 1},
        {"checkTraffic=YES\r\nfileLogLevel=400\r\n", 400, 0, 1, 0},
        {"checkTraffic=2\nsavePerRound=true\n", 0, 0, 0, 0},
        // Levels are kept in 16 bits, as the record stores them.
        {"fileLogLevel=70000\nviewLogLevel=-40000\n", 4464, 25536, 0, 0},
        {"fileLogLevel=32767\nviewLogLevel=-32768\n", 32767, -32768, 0, 0},
        {"fileLogLevel=350abc\nviewLogLevel=abc\n", 350, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p.clear();
        write(c.text);
        ReadRunParams(path());
        EXPECT_EQ(c.fileLogLevel, p.fileLogLevel.load());
        EXPECT_EQ(c.viewLogLevel, p.viewLogLevel.load());
        EXPECT_EQ(c.checkTraffic, p.checkTraffic.load());
        EXPECT_EQ(c.savePerRound, p.savePerRound.load());
    }
    EXPECT_EQ(0u, log.events().size()) << log.dump();
}

TEST_F(ReadRunParamsTest, TheFirstBadLineStopsTheReadAndKeepsTheLogFileLevel) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"viewLogLevel=250\nfileLogLevel\nsavePerRound=1\n",
         "invalid configure(line 2): no value specified!"},
        {"viewLogLevel=250\nfileLogLevel =\nsavePerRound=1\n",
         "invalid configure(line 2): no value specified!"},
        {"viewLogLevel=250\n#\nbogusKey=1\nsavePerRound=1\n",
         "invalid vonfig(line 3): unknown parameter name 'bogusKey'!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p.clear();
        log.clear();
        write(c.text);
        NullAppender file;
        file.setLevel(123);
        ReadRunParams(path(), &file);
        EXPECT_EQ(1, log.count(c.message, "Tavrel", 300)) << log.dump();
        EXPECT_EQ(250, p.viewLogLevel.load()) << "lines before the error stay set";
        EXPECT_EQ(0, p.savePerRound.load()) << "lines after the error are not read";
        // The appender keeps 123 because an error returns before fileLogLevel would be passed on.
        EXPECT_EQ(123, file.level());
    }
}

TEST_F(ReadRunParamsTest, LongLinesAreReadInPiecesAndKeysAreCutAt79Characters) {
    // A comment line longer than 199 characters: its rest is read as a line
    // of its own, and that is no comment.
    write("#" + std::string(198, 'x') + "savePerRound=1\ncheckTraffic=1\n");
    ReadRunParams(path());
    EXPECT_EQ(1, p.savePerRound.load());
    EXPECT_EQ(1, p.checkTraffic.load());
    EXPECT_EQ(0u, log.events().size()) << log.dump();

    p.clear();
    write("checkTraffic=1\n" + std::string(100, 'k') + "=1\nsavePerRound=1\n");
    ReadRunParams(path());
    EXPECT_EQ(1, log.count("invalid vonfig(line 2): unknown parameter name '" +
                           std::string(79, 'k') + "'!"))
        << log.dump();
    EXPECT_EQ(1, p.checkTraffic.load());
    EXPECT_EQ(0, p.savePerRound.load());
}

TEST_F(ReadRunParamsTest, CleanReadSetsTheLogFileLevelAndAFileInTheWayIsReported) {
    write("fileLogLevel=400\n");
    NullAppender file;
    ReadRunParams(path(), &file);
    EXPECT_EQ(400, file.level());

    // Deleted while running: the defaults come back, the file's level stays.
    testsupport::TempDir other;
    // A path in an empty directory counts as a missing file: the defaults come back with
    // fileLogLevel 200, while the appender keeps the 400 of the last clean read.
    ReadRunParams(other.file("runParams.Cfg"), &file);
    EXPECT_EQ(200, p.fileLogLevel.load());
    EXPECT_EQ(400, file.level());

    // A directory where the file should be cannot be read.
    const std::string blocked = other.file("blocked.Cfg");
    ASSERT_EQ(0, mkdir(blocked.c_str(), 0755));
    p.viewLogLevel = 77;
    ReadRunParams(blocked, &file);
    EXPECT_EQ(1, log.count("unable to open config file('" + blocked + "')!", "Tavrel", 300))
        << log.dump();
    EXPECT_EQ(77, p.viewLogLevel.load());
}

// Whatever stands in the file's place, the read ends at once and changes
// nothing: a FIFO (opening it would wait for a writer), an endless device,
// a file far larger than any run-parameter file.
TEST_F(ReadRunParamsTest, NothingButASmallRegularFileIsRead) {
    const std::string fifo = dir.file("fifo.Cfg");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    const std::string zero = dir.file("zero.Cfg");
    ASSERT_EQ(0, symlink("/dev/zero", zero.c_str()));
    const std::string big = dir.file("big.Cfg");
    // The 15 bytes of checkTraffic=1 and its line end, plus 16384 #'s and a line end, make 16400
    // bytes, 16 over the bound, so no line is applied.
    write("checkTraffic=1\n" + std::string(kMaxRunParamsBytes, '#') + "\n");
    ASSERT_EQ(0, rename(path().c_str(), big.c_str()));
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "is not a regular file!"},
        {zero, "is not a regular file!"},
        {big, "is larger than 16384 bytes!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log.clear();
        p.clear();
        p.viewLogLevel = 77;
        NullAppender file;
        file.setLevel(123);
        // The read runs on its own thread so that a hang shows as a timeout. c and file are
        // captured by reference, and the waits below keep both alive until the read ends.
        auto read = std::async(std::launch::async, [&] { ReadRunParams(c.path, &file); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let a read that waits on the FIFO go, so the test can end.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            read.wait();
            ADD_FAILURE() << "the read hung";
        }
        EXPECT_EQ(1, log.count("unable to open config file('" + c.path + "')!", "Tavrel", 300))
            << log.dump();
        EXPECT_EQ(1, log.count("config file('" + c.path + "') " + c.reason, "Tavrel", 300))
            << log.dump();
        EXPECT_EQ(77, p.viewLogLevel.load());
        EXPECT_EQ(0, p.checkTraffic.load());
        EXPECT_EQ(123, file.level());
    }
    // At its bound a file is read.
    std::string text = "checkTraffic=1\n";
    // The 15 bytes plus 16384 - 15 line feeds make exactly 16384 bytes, which is still read.
    write(text + std::string(kMaxRunParamsBytes - text.size(), '\n'));
    ReadRunParams(path());
    EXPECT_EQ(1, p.checkTraffic.load());
}

}  // namespace
