// The desktop window for real: `tavrel` on an X server of its own (Xvfb)
// with the xcb platform, fed by `tavrel-master` on loopback multicast. The
// window writes the texts of its controls each second (TAVREL_WINDOW_DUMP),
// so the test reads the packet count the window shows. Beside it, the
// program's choice of front-end: the settings sheet where there is a
// display, the list of what to fix where there is none.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/E2eStation.h"

namespace {

// An Xvfb that chooses a free display number itself and tells it on a pipe.
class XServer {
  public:
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    // The display (":N"), or empty when no server could be started.
    std::string start(std::string* why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            *why = "no pipe";
            return "";
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The read end first: it may be descriptor 3 itself, where the
        // write end must go.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen",  "0",
                              "1024x768x24", "-nolisten",  "tcp", "-noreset", nullptr};
        const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            *why = "Xvfb cannot be started (is the xvfb package installed?)";
            return "";
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            *why = "Xvfb gave no display number within 10 seconds";
            return "";
        }
        return ":" + number;
    }

  private:
    pid_t pid_ = -1;
};

// "id=text" lines of the window's controls.
std::map<int, std::string> ReadControls(const std::string& path) {
    std::map<int, std::string> out;
    std::istringstream in(testsupport::Exists(path) ? testsupport::ReadFile(path) : "");
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[std::atoi(line.substr(0, eq).c_str())] = line.substr(eq + 1);
    }
    return out;
}

long long Packets(const std::string& dump) {
    const auto controls = ReadControls(dump);
    auto it = controls.find(1005);
    return it == controls.end() ? -1 : std::atoll(it->second.c_str());
}

TEST(DesktopE2e, TheWindowOnARealXServerShowsAGrowingPacketCount) {
    XServer x;
    std::string why;
    const std::string display = x.start(&why);
    // Xvfb is one of the station's test packages (scripts/setup.sh): a
    // server that cannot start is a failure, not a reason to skip.
    ASSERT_FALSE(display.empty()) << why;

    testsupport::TempDir dir;
    const e2e::Channels channels = e2e::Channels::ForThisProcess(3);
    e2e::WriteStationConfig(dir.path(), channels);
    const std::string dump = dir.file("window.txt");

    std::vector<std::string> masterArgs{
        e2e::MasterProgram(), "--securities", "300",        "--seed", "3",
        "--round-interval",   "0.5",          "--duration", "40"};
    for (const std::string& a : channels.masterArgs()) masterArgs.push_back(a);
    e2e::Child master;
    ASSERT_TRUE(master.start(masterArgs, dir.file("master.out")));

    // Only the station's own process sees the display.
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("TAVREL_WINDOW_DUMP", dump.c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    // Under the leak checker, what Qt's libraries keep until the process
    // ends is not the station's leak.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string previousLsan = lsan != nullptr ? lsan : "";
    const std::string suppressions =
        std::string("suppressions=") + TAVREL_SOURCE_DIR + "/cmake/lsan-qt.supp";
    ::setenv("LSAN_OPTIONS",
             (previousLsan.empty() ? suppressions : previousLsan + ":" + suppressions).c_str(), 1);
    e2e::Child station;
    const bool started = station.start(
        {e2e::StationProgram(), "--dir", dir.path(), "-platform", "xcb"}, dir.file("station.out"));
    ::unsetenv("DISPLAY");
    ::unsetenv("TAVREL_WINDOW_DUMP");
    if (previousLsan.empty()) {
        ::unsetenv("LSAN_OPTIONS");
    } else {
        ::setenv("LSAN_OPTIONS", previousLsan.c_str(), 1);
    }
    ASSERT_TRUE(started);

    ASSERT_TRUE(e2e::WaitFor([&] { return Packets(dump) > 0; }, 20000))
        << testsupport::ReadFile(dir.file("station.out"));
    const long long first = Packets(dump);
    ASSERT_TRUE(e2e::WaitFor([&] { return Packets(dump) > first; }, 10000))
        << "the count stayed at " << first;
    const auto controls = ReadControls(dump);
    EXPECT_EQ("1", controls.at(1128)) << "multicast alive";
    EXPECT_EQ("20170213", controls.at(1123));
    EXPECT_NE("0", controls.at(1013)) << "NQHQ.DBF records shown";

    station.signal(SIGTERM);
    EXPECT_EQ(0, station.wait(15000)) << testsupport::ReadFile(dir.file("station.out"));
    const std::string log = e2e::LogText(dir.path());
    EXPECT_EQ(1, e2e::CountLines(log, "收到信号 SIGTERM，程序退出。"));
    EXPECT_TRUE(e2e::ParseTotals(log).found);
    EXPECT_EQ(std::string::npos, testsupport::ReadFile(dir.file("station.out")).find("offscreen"))
        << "the xcb platform, not a stand-in";
}

// Sets (or with nullptr, removes) an environment variable for its lifetime:
// what the next child started sees.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_, old_;
    bool had_ = false;
};

// Under the leak checker, what Qt's libraries keep until the process ends
// is not the station's leak.
std::string QtLeakSuppressions() {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string suppressions =
        std::string("suppressions=") + TAVREL_SOURCE_DIR + "/cmake/lsan-qt.supp";
    return lsan != nullptr && lsan[0] != '\0' ? std::string(lsan) + ":" + suppressions
                                              : suppressions;
}

TEST(DesktopE2e, WithADisplayAMissingConfigurationOpensTheSheetAndASignalCancelsIt) {
    testsupport::TempDir dir;
    const std::string lsan = QtLeakSuppressions();
    ScopedEnv leaks("LSAN_OPTIONS", lsan.c_str());
    ScopedEnv noX("DISPLAY", nullptr);
    e2e::Child station;
    ASSERT_TRUE(
        station.start({e2e::StationProgram(), "--dir", dir.path(), "-platform", "offscreen"},
                      dir.file("station.out")));
    // The sheet waits for its operator; a station without one would have
    // listed what to fix and ended at once.
    EXPECT_EQ(-1, station.wait(1500)) << testsupport::ReadFile(dir.file("station.out"));
    station.signal(SIGTERM);
    EXPECT_EQ(2, station.wait(15000)) << testsupport::ReadFile(dir.file("station.out"));
    EXPECT_FALSE(testsupport::Exists(dir.file("Tavrel.cfg"))) << "cancelled: nothing written";
    EXPECT_EQ(std::string::npos,
              testsupport::ReadFile(dir.file("station.out")).find("没有图形界面"));
}

TEST(DesktopE2e, WithoutADisplayTheStationSaysWhatToFixAndTheFileListNeedsNone) {
    testsupport::TempDir dir;
    ScopedEnv noX("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr);
    e2e::Child station;
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--dir", dir.path()}, dir.file("first.out")));
    EXPECT_EQ(2, station.wait(15000));
    const std::string said = testsupport::ReadFile(dir.file("first.out"));
    EXPECT_NE(std::string::npos, said.find("没有图形界面，参数配置窗口无法打开。")) << said;
    EXPECT_FALSE(testsupport::Exists(dir.file("Tavrel.cfg")));

    // An X display that is not there: printing the list never opens it.
    const e2e::Channels channels = e2e::Channels::ForThisProcess(4);
    e2e::WriteStationConfig(dir.path(), channels);
    ScopedEnv absentX("DISPLAY", ":987");
    e2e::Child lister;
    ASSERT_TRUE(lister.start({e2e::StationProgram(), "--list-files", "--dir", dir.path()},
                             dir.file("list.out")));
    EXPECT_EQ(0, lister.wait(15000)) << testsupport::ReadFile(dir.file("list.out"));
    EXPECT_EQ("", testsupport::ReadFile(dir.file("list.out"))) << "no file received today";
}

}  // namespace
