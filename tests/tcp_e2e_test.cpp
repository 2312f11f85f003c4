// The station and the stand-in master station over the TCP session, both as
// real processes on 127.0.0.1: TCP mode end to end, the TCP-only tables
// beside multicast, rotation past a dead centre and away from a silent
// server, the trade journal across reconnections, a password change, and
// the master station ending the run. The station runs its session on a
// time scale ten times shorter (pauses of 0.3 s, silence after 3 s).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <termios.h>

#include <fstream>
#include <sstream>

#include "runtime/Util.h"
#include "tests/E2eStation.h"
#include "tests/support/LoopbackTcp.h"

namespace {

using e2e::Child;

// Passed as extra environment on every station start in startStation.
const std::vector<std::string> kTimeScale = {"TAVREL_TCP_TIME_DIVISOR=10"};

// Each field becomes a key of the station's Tavrel.cfg in WriteTcpStationConfig. The default
// rcvMcast of 1 is the TCP-only setup; the multicast test sets 0 and fills channels.
struct StationSetup {
    int rcvMcast = 1;
    bool zs = true, sb = true, cj = true;
    std::string usrId = "ST0001";
    // The sizes become Servers0 and Servers1, and the ports fill ServerInfo0 and ServerInfo1.
    std::vector<uint16_t> centreOne, centreTwo;
    e2e::Channels channels;  // multicast mode only
};

std::string ServerSection(int n, const std::vector<uint16_t>& ports) {
    std::string ids, addrs, portText, comments;
    for (uint16_t p : ports) {
        ids += "|";
        addrs += "127.0.0.1|";
        portText += std::to_string(p) + "|";
        comments += "|";
    }
    return "[ServerInfo" + std::to_string(n) + "]\nStationId=" + ids + "\nServerAddr=" + addrs +
           "\nPort=" + portText + "\nComment=" + comments + "\n";
}

void WriteTcpStationConfig(const std::string& dir, const StationSetup& s) {
    e2e::WriteStationConfig(dir, s.channels);
    std::string cfg = testsupport::ReadFile(dir + "/Tavrel.cfg");
    // A key is matched only at the start of a line and must already exist in the template.
    // ASSERT_NE inside the lambda returns from the lambda alone, so a missing key records a
    // failure while the remaining keys are still set.
    auto set = [&cfg](const std::string& key, const std::string& value) {
        const size_t at = cfg.find("\n" + key + "=");
        ASSERT_NE(std::string::npos, at) << key;
        const size_t end = cfg.find('\n', at + 1);
        cfg.replace(at + 1, end - at - 1, key + "=" + value);
    };
    set("usrId", s.usrId);
    set("rcv_Mcast", std::to_string(s.rcvMcast));
    set("rcvZSXX", s.zs ? "1" : "0");
    set("rcvFGKSBXX", s.sb ? "1" : "0");
    set("rcvFGKCJXX", s.cj ? "1" : "0");
    set("NQZSXX_File", s.zs ? dir + "/data/NQZSXX.DBF" : "");
    set("NQFGKSBXX_File", s.sb ? dir + "/data/NQFGKSBXX.DBF" : "");
    set("NQFGKCJXX_File", s.cj ? dir + "/data/NQFGKCJXX.DBF" : "");
    set("Servers0", std::to_string(s.centreOne.size()));
    set("Servers1", std::to_string(s.centreTwo.size()));
    // The server sections are appended at the end, after the template's own text.
    cfg += ServerSection(0, s.centreOne) + ServerSection(1, s.centreTwo);
    testsupport::WriteFile(dir + "/Tavrel.cfg", cfg);
}

std::vector<uint16_t> ReadPorts(const std::string& path, size_t n) {
    std::vector<uint16_t> ports;
    // The whole file is reread on each poll because the master may not have written every port
    // yet. After 10 s whatever was read is returned, and the caller checks the count.
    e2e::WaitFor(
        [&] {
            ports.clear();
            std::ifstream in(path);
            int p = 0;
            while (in >> p) ports.push_back(uint16_t(p));
            return ports.size() >= n;
        },
        10000);
    return ports;
}

// The attempts of the station's session, as the ports it tried in order.
std::vector<uint16_t> Attempts(const std::string& log) {
    std::vector<uint16_t> ports;
    const std::string marker = "TcpCommHandler:正在连接服务器127.0.0.1:";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        ports.push_back(uint16_t(std::stoi(log.substr(at + marker.size()))));
    return ports;
}

class TcpE2eTest : public ::testing::Test {
  protected:
    // Catches a failed mkdtemp before any process is started in an empty path.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    void TearDown() override {
        // A station still running, for example after a failed assertion, gets SIGTERM and up to 20
        // s to exit.
        if (station_.running()) {
            station_.signal(SIGTERM);
            station_.wait(20000);
        }
    }

    std::string log() const { return e2e::LogText(dir_.path()); }
    std::string truthDir() const { return dir_.file("truth"); }
    std::string dataDir() const { return dir_.file("data"); }
    std::string stationOut() const { return testsupport::ReadFile(dir_.file("station.out")); }
    std::string masterOut() const { return testsupport::ReadFile(dir_.file("master.out")); }

    // Starts tavrel-master with n TCP servers; their ports.
    std::vector<uint16_t> startMaster(size_t servers, std::vector<std::string> args,
                                      const e2e::Channels* channels = nullptr) {
        // Each "--tcp-port 0" lets the system pick a free port; the master writes the chosen ports
        // to ports.txt, which ReadPorts waits for.
        std::vector<std::string> all{e2e::MasterProgram(),  "--truth", truthDir(),
                                     "--progress",          "0",       "--tcp-port-file",
                                     dir_.file("ports.txt")};
        for (size_t i = 0; i < servers; ++i) {
            all.push_back("--tcp-port");
            all.push_back("0");
        }
        if (channels != nullptr) {
            for (const std::string& a : channels->masterArgs()) all.push_back(a);
        } else {
            // Without channels the master is told to send nothing by multicast.
            all.push_back("--no-multicast");
        }
        all.insert(all.end(), args.begin(), args.end());
        // EXPECT rather than ASSERT because this function returns a value.
        EXPECT_TRUE(master_.start(all, dir_.file("master.out")));
        const std::vector<uint16_t> ports = ReadPorts(dir_.file("ports.txt"), servers);
        EXPECT_EQ(servers, ports.size()) << masterOut();
        return ports;
    }
    void startStation(const StationSetup& s, std::vector<std::string> extra = {},
                      int stdinFd = -1) {
        WriteTcpStationConfig(dir_.path(), s);
        std::vector<std::string> args{e2e::StationProgram(), "--headless", "--dir", dir_.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        // stdinFd is -1 except in the password test, which passes a terminal.
        ASSERT_TRUE(station_.start(args, dir_.file("station.out"), kTimeScale, stdinFd));
    }
    void waitMaster() {
        // The master must exit with status 0 within 90 s, and its expect.txt must mark the run
        // complete before any expected value is read.
        ASSERT_EQ(0, master_.wait(90000)) << masterOut();
        expect_ = mastersim::ReadKeyValues(truthDir() + "/expect.txt");
        ASSERT_EQ("1", expect_["complete"]) << masterOut();
    }
    // Waits for the tables to reach the truth, then stops the station.
    e2e::TablesVersusTruth settleAndStop(mastersim::CompareMode mode) {
        // Polls for up to 15 s until the tables match, then stops the station and compares again.
        // The result returned is the comparison taken after the station has exited.
        e2e::TablesVersusTruth r;
        e2e::WaitFor(
            [&] {
                r = e2e::CompareTables(truthDir(), dataDir(), mode);
                return r.equal;
            },
            15000);
        station_.signal(SIGTERM);
        EXPECT_EQ(0, station_.wait(20000)) << stationOut();
        return e2e::CompareTables(truthDir(), dataDir(), mode);
    }
    long long expect(const std::string& key) { return e2e::ExpectValue(expect_, key); }

    // A short compressed day with every table and every encoding.
    std::vector<std::string> day(std::vector<std::string> more = {}) {
        std::vector<std::string> a{"--securities",
                                   "150",
                                   "--seed",
                                   "5",
                                   "--day-speed",
                                   "2000",
                                   "--round-interval",
                                   "0.25",
                                   "--info-interval",
                                   "1",
                                   "--base-interval",
                                   "1.5",
                                   "--status-interval",
                                   "0.5",
                                   "--rate",
                                   "0",
                                   "--zsxx",
                                   "--fgksbxx",
                                   "--fgkcjxx",
                                   "--trade-rate",
                                   "150",
                                   "--tcp-idle",
                                   "0.5",
                                   "--tcp-wait",
                                   "30"};
        // Extra options go after the defaults.
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    testsupport::TempDir dir_;
    Child master_;
    Child station_;
    std::map<std::string, std::string> expect_;
};

TEST_F(TcpE2eTest, TcpModeEndToEndEveryTableEqualToTheTruth) {
    const auto ports = startMaster(
        1, day({"--tcp-event", "notice@1=今日有特别提示", "--tcp-event", "version-query@2"}));
    StationSetup s;
    s.centreOne = {ports[0]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    // Exact comparison: nothing in this run interrupts the session.
    const e2e::TablesVersusTruth tables = settleAndStop(mastersim::CompareMode::Exact);
    EXPECT_TRUE(tables.equal) << tables.report << masterOut();
    EXPECT_NE(std::string::npos, tables.report.find("NQFGKCJXX.DBF equal")) << tables.report;
    EXPECT_GT(expect("trades"), 100);

    const std::string text = log();
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:成功登陆行情服务器"));
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:特别提示：今日有特别提示"));
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:已向主站发送版本信息"));
    // The password given with -p must not appear anywhere in the log.
    EXPECT_EQ(0, e2e::CountLines(text, "pw"));
    EXPECT_EQ(1, expect("tcp.subscriptions"));
    EXPECT_EQ("0", expect_["tcp.resumed_from"]);
    EXPECT_EQ(1, expect("tcp.version_reports"));
    EXPECT_EQ(1, expect("tcp.logons.code.0"));
    // The same line reads 0x7 in the multicast test, where only three tables are asked for over
    // the session.
    EXPECT_NE(std::string::npos, masterOut().find("bits 0xF, trades held 0")) << masterOut();
    const e2e::Totals totals = e2e::ParseTotals(text);
    ASSERT_TRUE(totals.found) << text;
    EXPECT_EQ(0, totals.errors);
    // The station's own packet and byte totals must equal what the master counted as sent over
    // TCP.
    EXPECT_EQ(expect("tcp.packets"), totals.packets);
    EXPECT_EQ(expect("tcp.bytes"), totals.bytes);
}

TEST_F(TcpE2eTest, AFileRequestIsAnsweredWithAnUploadOverTheSession) {
    const std::string uploads = dir_.file("uploads");
    ASSERT_EQ(0, velk::util::EnsureDir(uploads));
    const auto ports = startMaster(
        1, {"--securities", "20", "--duration", "3", "--rate", "0", "--tcp-wait", "30",
            "--tcp-idle", "0.5", "--tcp-event", "upload@0.5=#CfgFile", "--upload-dir", uploads});
    StationSetup s;
    // No table is received, so only the session's requests and answers take place.
    s.zs = s.sb = s.cj = false;
    s.centreOne = {ports[0]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    EXPECT_EQ(1, expect("tcp.uploads.complete")) << masterOut();
    std::vector<platform::DirEntry> files;
    platform::ListDirectory(uploads, &files);
    ASSERT_EQ(1u, files.size()) << masterOut();
    EXPECT_EQ(testsupport::ReadFile(dir_.file("Tavrel.cfg")),
              testsupport::ReadFile(uploads + "/" + files[0].name));
    station_.signal(SIGTERM);
    EXPECT_EQ(0, station_.wait(20000));
}

TEST_F(TcpE2eTest, MulticastStationTakesTheTcpOnlyTablesOverTheSession) {
    const e2e::Channels channels = e2e::Channels::ForThisProcess(5);
    const auto ports = startMaster(1, day(), &channels);
    StationSetup s;
    s.rcvMcast = 0;
    s.channels = channels;
    s.centreOne = {ports[0]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    const e2e::TablesVersusTruth tables = settleAndStop(mastersim::CompareMode::Exact);
    EXPECT_TRUE(tables.equal) << tables.report;
    for (const char* t :
         {"NQZSXX.DBF equal", "NQFGKSBXX.DBF equal", "NQFGKCJXX.DBF equal", "NQHQ.DBF equal"})
        EXPECT_NE(std::string::npos, tables.report.find(t)) << tables.report;
    // Only the three tables were asked for; the snapshots came by multicast.
    EXPECT_NE(std::string::npos, masterOut().find("bits 0x7, trades held 0")) << masterOut();
    // Both paths must have carried data: type-24 packets over the session and datagrams on a
    // multicast channel.
    EXPECT_GT(expect("packets.type.24"), 0);
    EXPECT_GT(expect("channel.2000011.datagrams"), 0);
    EXPECT_EQ(0, e2e::CountLines(log(), "收不到数据"));
}

TEST_F(TcpE2eTest, ADeadCentreOneAndASilentServerAreLeftBehind) {
    // Server 1 of centre two falls silent a second into the day.
    const auto ports = startMaster(2, day({"--tcp-fault", "stall-send@1+60:1"}));
    // Ports on which nothing listens, so every connection attempt to centre one fails.
    const uint16_t dead1 = testsupport::ClosedLoopbackPort(),
                   dead2 = testsupport::ClosedLoopbackPort();
    StationSetup s;
    s.centreOne = {dead1, dead2};
    s.centreTwo = {ports[0], ports[1]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    const e2e::TablesVersusTruth tables = settleAndStop(mastersim::CompareMode::Converged);
    EXPECT_TRUE(tables.equal) << tables.report;

    const std::string text = log();
    const std::vector<uint16_t> attempts = Attempts(text);
    ASSERT_GE(attempts.size(), 5u) << text;
    // The first five attempts are both dead ports, the first dead port once more, then centre
    // two's servers in order.
    EXPECT_EQ(std::vector<uint16_t>({dead1, dead2, dead1, ports[0], ports[1]}),
              std::vector<uint16_t>(attempts.begin(), attempts.begin() + 5));
    // Each message must appear exactly once.
    EXPECT_EQ(1, e2e::CountLines(text, "i did not recieve packet for 3 second, maybe peer quit!"));
    EXPECT_EQ(1, e2e::CountLines(text, "TcpCommHandler:检查心跳失败"));
    // Two subscriptions, one for each session that was set up with centre two.
    EXPECT_EQ(2, expect("tcp.subscriptions"));
}

TEST_F(TcpE2eTest, TheTradeJournalResumesExactlyAcrossReconnections) {
    // Out-of-order trades at 1, 3.5 and 7 s, a cut connection at 2 s, and a restart at 5 s.
    const auto ports = startMaster(
        2, day({"--tcp-fault", "disorder@1", "--tcp-fault", "cut@2", "--tcp-fault", "disorder@3.5",
                "--tcp-fault", "restart@5+1:1", "--tcp-fault", "disorder@7"}));
    StationSetup s;
    s.centreOne = {ports[0], ports[1]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    // The snapshot tables only need to converge, but the check that follows compares the journal
    // exactly.
    const e2e::TablesVersusTruth tables = settleAndStop(mastersim::CompareMode::Converged);
    EXPECT_TRUE(tables.equal) << tables.report << masterOut();
    // The journal itself compares exactly: every trade once, in its place.
    const e2e::TablesVersusTruth exact =
        e2e::CompareTables(truthDir(), dataDir(), mastersim::CompareMode::Exact);
    EXPECT_NE(std::string::npos, exact.report.find("NQFGKCJXX.DBF equal")) << exact.report;

    const std::string text = log();
    // At least one logged rejection for each of the three disorder faults.
    EXPECT_GE(e2e::CountLines(text, "收到错误的成交序号"), 3) << text;
    EXPECT_GE(expect("tcp.disorders"), 3);
    EXPECT_GE(expect("tcp.cuts"), 1);
    // Each new connection asked for the trades after those already held.
    std::vector<long long> resumed;
    // A comma-separated list of the trade numbers each subscription resumed from, for example
    // "0,120,340,…". The first is 0, the list never decreases, and the last is above 0.
    std::stringstream ss(expect_["tcp.resumed_from"]);
    for (std::string n; std::getline(ss, n, ',');) resumed.push_back(std::stoll(n));
    ASSERT_GE(resumed.size(), 5u) << expect_["tcp.resumed_from"];
    EXPECT_EQ(0, resumed.front());
    for (size_t i = 1; i < resumed.size(); ++i) EXPECT_GE(resumed[i], resumed[i - 1]);
    EXPECT_GT(resumed.back(), 0);
    // More trades were sent than exist, so the journal being exact shows the duplicates were
    // dropped.
    EXPECT_GT(expect("tcp.trades_sent"), expect("trades")) << "some trades went twice";
}

TEST_F(TcpE2eTest, AnInitialPasswordIsChangedOnTheTerminalAndUsedAtTheNextLogon) {
    const auto ports = startMaster(1, {"--securities", "50", "--day-speed", "1000", "--duration",
                                       "8", "--rate", "0", "--tcp-idle", "0.5", "--tcp-wait", "30",
                                       "--station", "ST0001:first:TEST0000000001:initial"});
    StationSetup s;
    s.zs = s.sb = s.cj = false;
    s.centreOne = {ports[0]};
    // A terminal for the password prompts.
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(0, grantpt(pty));
    ASSERT_EQ(0, unlockpt(pty));
    const int tty = ::open(ptsname(pty), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "first"}, tty));
    ::close(tty);
    // Waits up to 15 s for the nth line of station.out containing the prompt, then types the
    // answer.
    auto answer = [&](const char* prompt, int nth, const char* typed) {
        ASSERT_TRUE(
            e2e::WaitFor([&] { return e2e::CountLines(stationOut(), prompt) >= nth; }, 15000))
            << stationOut();
        ASSERT_EQ(ssize_t(strlen(typed)), ::write(pty, typed, strlen(typed)));
    };
    // "新密码：" is also part of "确认新密码：": count its own lines.
    answer("旧密码：", 1, "first\n");
    answer("新密码：", 1, "second\n");
    answer("确认新密码：", 1, "second\n");
    ASSERT_NO_FATAL_FAILURE(waitMaster());
    ::close(pty);

    const std::string text = log();
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:成功修改密码！")) << text;
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:成功登陆行情服务器"));
    // One logon answered with code 7, then one accepted with the new password.
    EXPECT_EQ(1, expect("tcp.logons.code.7"));
    EXPECT_EQ(1, expect("tcp.logons.code.0")) << "the next log-on with the new password";
    EXPECT_EQ(1, expect("tcp.password_changes"));
    EXPECT_EQ(0, e2e::CountLines(text, "second"));
    // Neither the log nor the station's output may show the new password.
    EXPECT_EQ(std::string::npos, stationOut().find("second")) << "nothing typed is echoed";
    station_.signal(SIGTERM);
    EXPECT_EQ(0, station_.wait(20000));
}

TEST_F(TcpE2eTest, WithoutATerminalTheInitialPasswordEndsTheRun) {
    const auto ports =
        startMaster(1, {"--securities", "20", "--duration", "3", "--rate", "0", "--tcp-wait", "30",
                        "--station", "ST0001:first:TEST0000000001:initial"});
    StationSetup s;
    s.zs = s.sb = s.cj = false;
    s.centreOne = {ports[0]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "first"}));
    // With no terminal to prompt on, the station must exit by itself with status 3.
    EXPECT_EQ(3, station_.wait(20000)) << stationOut();
    EXPECT_EQ(1, e2e::CountLines(log(), "小站尚未修改原始密码,请重新设置新的密码!")) << log();
    EXPECT_EQ(1, e2e::CountLines(log(), "小站初次登陆时放弃修改密码，系统将要退出！"));
    // The master's exit status is not checked here.
    master_.wait(30000);
}

struct EndingMessage {
    const char* name;
    const char* event;  // the --tcp-event that ends the run
    const char* line;   // what the station logs
};

// Runs the same test for each EndingMessage, using TcpE2eTest's setup and teardown.
class EndedByMasterTest : public TcpE2eTest, public ::testing::WithParamInterface<EndingMessage> {};

TEST_P(EndedByMasterTest, EndsTheStationWithStatus3) {
    const char* event = GetParam().event;
    const char* line = GetParam().line;
    const auto ports = startMaster(1, {"--securities", "20", "--duration", "3", "--rate", "0",
                                       "--tcp-wait", "30", "--tcp-event", event});
    StationSetup s;
    s.zs = s.sb = s.cj = false;
    s.centreOne = {ports[0]};
    ASSERT_NO_FATAL_FAILURE(startStation(s, {"-p", "pw"}));
    // Either ending message must make the station exit with status 3 within 20 s.
    EXPECT_EQ(3, station_.wait(20000)) << stationOut();
    const std::string text = log();
    EXPECT_EQ(1, e2e::CountLines(text, line)) << text;
    // The same console line is expected for both ending messages.
    EXPECT_NE(std::string::npos, stationOut().find("行情授权ID被禁用，程序退出"));
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:系统退出！"));
    master_.wait(30000);
}

// The name field becomes the suffix of each instantiated test's name.
INSTANTIATE_TEST_SUITE_P(
    MasterStation, EndedByMasterTest,
    ::testing::Values(
        EndingMessage{"DisabledId", "disable@0.5=OTHER000000001,TEST0000000001",
                      "RcvController:行情授权ID : TEST0000000001已被禁用！系统退出！"},
        EndingMessage{"ExitNotice", "exit@0.5=12:服务结束", "RcvController:系统退出：“服务结束” "}),
    [](const ::testing::TestParamInfo<EndingMessage>& info) { return info.param.name; });

}  // namespace
