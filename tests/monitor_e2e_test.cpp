// The monitor port of the real station: `tavrel --headless` fed by
// `tavrel-master` over loopback multicast, watched by clients over
// 127.0.0.1 as operators' tools watch it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/Ipv4Text.h"
#include "monitor/QueryClient.h"
#include "platform/StreamSocket.h"
#include "tests/E2eStation.h"

namespace {

using e2e::Child;
using Fields = std::map<std::string, std::string>;

// Host-order value of 127.0.0.1. It is used both for the clients' connects and, cast to int32_t,
// as the configuration's listen address.
const uint32_t kLoopback = Ipv4FromOctets(127, 0, 0, 1);

std::string MonitorProgram() {
    return std::string(TAVREL_BUILD_DIR) + "/tools/tavrel-monitor";
}

// The station's configuration with the monitor on 127.0.0.1 and a port of
// the system's choosing (the log tells which).
void EnableMonitor(const std::string& dir) {
    const std::string path = dir + "/Tavrel.cfg";
    std::string text = testsupport::ReadFile(path);
    const std::string off = "enableQuerySupport=0\nqueryLsnAddr=0\nqueryLsnPort=0\n";
    const size_t at = text.find(off);
    ASSERT_NE(std::string::npos, at) << text;
    // The listen address is written as the signed decimal of that 32-bit value. Port 0 lets the
    // system choose the port, which SetUp then reads back from the log.
    text.replace(at, off.size(),
                 "enableQuerySupport=1\nqueryLsnAddr=" + std::to_string(int32_t(kLoopback)) +
                     "\nqueryLsnPort=0\n");
    testsupport::WriteFile(path, text);
}

int ListeningPort(const std::string& log) {
    // Returns 0 when no listening line is logged yet, which SetUp asserts against.
    static const std::regex re("开始在 127\\.0\\.0\\.1 : (\\d+) 地址监听");
    std::smatch m;
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : 0;
}

Fields AsMap(const std::string& reply) {
    Fields f;
    // If a field name repeats in the reply, the later value wins.
    for (const auto& [name, value] : QueryClient::Fields(reply)) f[name] = value;
    return f;
}

long long Number(const Fields& f, const std::string& name) {
    auto it = f.find(name);
    // Gives -1 for a missing field, an empty value or a single space; the station reports unset
    // fields such as serverAddress as a single space. Any other non-numeric text makes std::stoll
    // throw.
    return it == f.end() || it->second.empty() || it->second == " " ? -1 : std::stoll(it->second);
}

class MonitorE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        channels_ = e2e::Channels::ForThisProcess(5);
        e2e::WriteStationConfig(dir_.path(), channels_);
        EnableMonitor(dir_.path());
        ASSERT_TRUE(station_.start({e2e::StationProgram(), "--headless", "--dir", dir_.path()},
                                   dir_.file("station.out")));
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return log().find("通信模块启动成功") != std::string::npos; }, 20000))
            << testsupport::ReadFile(dir_.file("station.out")) << log();
        // Read only after the startup line. Because the configured port is 0, the log is the only
        // place the real port appears.
        port_ = ListeningPort(log());
        ASSERT_GT(port_, 0) << log();
    }
    void TearDown() override {
        if (station_.running()) {
            station_.signal(SIGTERM);
            station_.wait(20000);
        }
    }

    std::string log() const { return e2e::LogText(dir_.path()); }

    Fields runStatus(QueryClient& c) {
        std::string reply;
        // An empty map stands for "no answer": the send failed or no reply came within 10 s. The
        // poller stops on it.
        if (!c.request("QUERYRUNSTATUS") || !c.readReply(&reply, 10000)) return Fields();
        return AsMap(reply);
    }

    bool heartbeatAnswered(QueryClient& c) {
        std::string reply;
        return c.request("HEARTBEAT") && c.readReply(&reply, 10000) &&
               reply == "type=HeartBeat\r\n\r\n";
    }

    void runMaster(const std::vector<std::string>& args) {
        // Unlike the other fixtures, this does not require complete=1, so expect() may read a
        // partial truth.
        std::vector<std::string> all{e2e::MasterProgram(), "--truth", dir_.file("truth"),
                                     "--progress", "0"};
        for (const std::string& a : channels_.masterArgs()) all.push_back(a);
        all.insert(all.end(), args.begin(), args.end());
        Child master;
        ASSERT_TRUE(master.start(all, dir_.file("master.out")));
        ASSERT_EQ(master.wait(60000), 0) << testsupport::ReadFile(dir_.file("master.out"));
        expect_ = mastersim::ReadKeyValues(dir_.file("truth") + "/expect.txt");
    }
    long long expect(const std::string& key) { return e2e::ExpectValue(expect_, key); }

    testsupport::TempDir dir_;
    e2e::Channels channels_;
    Child station_;
    int port_ = 0;
    std::map<std::string, std::string> expect_;
};

TEST_F(MonitorE2eTest, APollingClientSeesTheStationGrowAndEndAtItsOwnTotals) {
    QueryClient client;
    ASSERT_TRUE(client.connect(kLoopback, uint16_t(port_), 5000));
    // Before any datagram: zero packets, TCP status BAD and a blank serverAddress. The UDP fields
    // echo what WriteStationConfig put in the configuration.
    const Fields before = runStatus(client);
    ASSERT_EQ("RunStatus", before.at("type"));
    EXPECT_EQ("0", before.at("numOfPkts"));
    EXPECT_EQ("BAD", before.at("tcpCommStatus"));
    EXPECT_EQ(" ", before.at("serverAddress"));
    EXPECT_EQ("2000011", before.at("udpChannel"));
    EXPECT_EQ(channels_.group1, before.at("udpAddress"));
    EXPECT_EQ(std::to_string(channels_.port1), before.at("udpPort"));
    EXPECT_EQ("127.0.0.1", before.at("udpBindInf"));
    EXPECT_EQ(channels_.group2, before.at("udpAddress2"));

    // Once a second while the stand-in sends a whole compressed day and its
    // files (at a rate that a station under a sanitizer takes without loss).
    std::atomic<bool> polling{true};
    // The poller appends under samplesLock. The main thread reads samples only after join, so it
    // needs no lock there.
    std::mutex samplesLock;
    std::vector<Fields> samples;
    std::thread poller([&] {
        while (polling.load()) {
            Fields f = runStatus(client);
            if (f.empty()) break;
            {
                std::lock_guard<std::mutex> g(samplesLock);
                samples.push_back(std::move(f));
            }
            // Sleeps in 100 ms slices, so clearing polling ends the thread within about 100 ms
            // instead of a full second.
            for (int i = 0; i < 10 && polling.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::vector<std::string> day = {"--securities",
                                          "300",
                                          "--seed",
                                          "11",
                                          "--day-speed",
                                          "4000",
                                          "--round-interval",
                                          "0.25",
                                          "--info-interval",
                                          "1",
                                          "--base-interval",
                                          "2",
                                          "--status-interval",
                                          "0.5",
                                          "--rate",
                                          "3000",
                                          "--files",
                                          "--file-big-size",
                                          "200000",
                                          "--file-start",
                                          "0.3",
                                          "--file-interval",
                                          "0.2"};
    runMaster(day);
    e2e::TablesVersusTruth tables;
    // The result is ignored here. The tables.equal check after the poller is joined is what
    // decides.
    e2e::WaitFor(
        [&] {
            tables = e2e::CompareTables(dir_.file("truth"), dir_.file("data"),
                                        mastersim::CompareMode::Exact);
            return tables.equal;
        },
        15000);
    // Stops and joins the poller before samples is read, so nothing is appended during the checks.
    polling.store(false);
    poller.join();
    EXPECT_TRUE(tables.equal) << tables.report;

    ASSERT_GE(samples.size(), 3u);
    // numOfPkts may never fall between polls, and must strictly rise at least twice. For example,
    // samples 0, 120, 120, 480 give rises 2. A missing field reads as -1 and fails the check.
    long long last = 0;
    int rises = 0;
    for (const Fields& f : samples) {
        const long long n = Number(f, "numOfPkts");
        EXPECT_GE(n, last);
        rises += n > last ? 1 : 0;
        last = n;
    }
    EXPECT_GE(rises, 2) << "the counters should grow while the day runs";

    // Settled: what the client sees now is what the station logs at its stop.
    const long long files = expect("files");
    ASSERT_GT(files, 0);
    Fields end;
    // The file counter lags the tables, so this waits up to 15 s for numOfTyFile to equal the
    // number of files the master sent.
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            end = runStatus(client);
            return Number(end, "numOfTyFile") == files;
        },
        15000))
        << "numOfTyFile=" << Number(end, "numOfTyFile") << ", files sent " << files;
    // 301 records for 300 securities, the same count the table comparison in the master test
    // expects.
    EXPECT_EQ("301", end.at("numOf_NQHQ"));
    EXPECT_EQ("301", end.at("numOf_NQXX"));
    EXPECT_EQ("成交完毕", end.at("marketStatus"));
    EXPECT_EQ("OK", end.at("ucpCommStatus"));
    EXPECT_EQ("0", end.at("numOfToDealPkts"));
    // Packets from both channels are counted together.
    EXPECT_EQ(expect("channel.2000011.datagrams") + expect("channel.2100011.datagrams"),
              Number(end, "numOfPkts"));

    // The operator's tool shows the same.
    Child tool;
    // The tool is given host:port and must exit with 0. Its aligned output must show the same
    // packet count the client read.
    ASSERT_TRUE(tool.start({MonitorProgram(), "127.0.0.1:" + std::to_string(port_)},
                           dir_.file("tool.out")));
    ASSERT_EQ(0, tool.wait(20000)) << testsupport::ReadFile(dir_.file("tool.out"));
    const std::string shown = testsupport::ReadFile(dir_.file("tool.out"));
    EXPECT_NE(std::string::npos,
              shown.find("收到包数        numOfPkts           " + end.at("numOfPkts") + "\n"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("NQHQ.DBF               301   ")) << shown;

    // After the stop, the totals the log reports must match the last sample, so nothing arrived
    // after the client's reading.
    station_.signal(SIGTERM);
    ASSERT_EQ(0, station_.wait(20000));
    const std::string text = log();
    const e2e::Totals totals = e2e::ParseTotals(text);
    ASSERT_TRUE(totals.found) << text;
    EXPECT_EQ(totals.packets, Number(end, "numOfPkts"));
    EXPECT_EQ(totals.bytes, Number(end, "numOfBytes"));
    EXPECT_EQ(totals.errors, Number(end, "numOfErrPkts"));
    EXPECT_EQ(totals.lost, Number(end, "numOfLostPkts"));
    EXPECT_EQ(totals.outOfOrder, Number(end, "numOfSeqErrPkts"));
    // The stop closes the monitor in order, the client with it.
    const size_t a = text.find("小站关闭"), b = text.find("所有监控连接关闭"),
                 c = text.find("监控线程退出");
    // a and c are each checked against npos, and b is bounded by b < c, so all three lines must be
    // present and in this order.
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << text;
    std::string reply;
    // The stop closes the connection, so no reply comes and the client sees the close.
    EXPECT_FALSE(client.readReply(&reply, 5000));
    EXPECT_TRUE(client.closed());
}

TEST_F(MonitorE2eTest, AClientThatNeverReadsIsCutOffWhileTheStationKeepsReceiving) {
    QueryClient watcher;
    ASSERT_TRUE(watcher.connect(kLoopback, uint16_t(port_), 5000));
    QueryClient flooder;
    ASSERT_TRUE(flooder.connect(kLoopback, uint16_t(port_), 5000));
    // Built from the flooder's local port so it matches the peer name in the station's close line.
    const std::string flooderName =
        "127.0.0.1 : " + std::to_string(platform::LocalPort(flooder.socket()));

    // Requests as fast as the station takes them, replies never read.
    std::string burst;
    // Each burst holds 400 requests. Up to 5000 bursts are sent, stopping at the first failed
    // send.
    for (int i = 0; i < 400; ++i) burst += "type=QUERYRUNSTATUS\n\n";
    std::thread flood([&] {
        for (int i = 0; i < 5000 && flooder.sendRaw(burst); ++i) {
        }
    });
    // A day of about 16 seconds meanwhile, and a client polling each second.
    std::atomic<bool> masterDone{false};
    // The master runs on its own thread so the main thread can poll the watcher once a second
    // meanwhile.
    std::thread master([&] {
        runMaster({"--securities", "300", "--seed", "7", "--day-speed", "1500", "--round-interval",
                   "0.25", "--info-interval", "1", "--base-interval", "2", "--status-interval",
                   "0.5", "--rate", "0"});
        masterDone.store(true);
    });
    bool cutWhileSending = false;
    int served = 0;
    while (!masterDone.load()) {
        if (runStatus(watcher).count("numOfPkts") != 0) ++served;
        // cutWhileSending is set true only if the slow-client warning appears while the master is
        // still sending.
        if (!cutWhileSending && log().find("警告，client端接收速度过慢") != std::string::npos)
            cutWhileSending = !masterDone.load();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    master.join();
    // The flooder is cut by now; make sure its thread ends in any case.
    ::shutdown(flooder.socket(), SHUT_RDWR);
    flood.join();
    e2e::TablesVersusTruth tables;
    e2e::WaitFor(
        [&] {
            tables = e2e::CompareTables(dir_.file("truth"), dir_.file("data"),
                                        mastersim::CompareMode::Exact);
            return tables.equal;
        },
        15000);
    EXPECT_TRUE(tables.equal) << tables.report;
    // About 16 one-second polls; at least 10 answered shows the watcher kept being served during
    // the flood.
    EXPECT_GE(served, 10);
    EXPECT_TRUE(heartbeatAnswered(watcher));

    station_.signal(SIGTERM);
    ASSERT_EQ(0, station_.wait(20000));
    const std::string text = log();
    EXPECT_TRUE(cutWhileSending) << text;
    EXPECT_EQ(1, e2e::CountLines(text, "警告，client端接收速度过慢"));
    // Exactly one warning and one abnormal close, both for the flooder; the watcher is not cut.
    EXPECT_EQ(1, e2e::CountLines(text, "从" + flooderName + "发起的连接 非正常关闭")) << text;
    // Nothing the master station sent was lost or late meanwhile.
    const e2e::Totals totals = e2e::ParseTotals(text);
    ASSERT_TRUE(totals.found) << text;
    EXPECT_EQ(totals.packets,
              expect("channel.2000011.datagrams") + expect("channel.2100011.datagrams"));
    EXPECT_EQ(totals.lost, 0);
    EXPECT_EQ(totals.errors, 0);
    // The station's data queue never filled while the flooder was being served.
    EXPECT_EQ(e2e::CountLines(text, "数据队列满"), 0);
}

TEST(MonitorE2eStartTest, AListenAddressOfNoInterfaceEndsTheStartWithStatusOne) {
    // No fixture here: the station must fail at startup, so there is nothing to wait for or tear
    // down.
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    e2e::WriteStationConfig(dir.path(), e2e::Channels::ForThisProcess(6));
    const std::string path = dir.file("Tavrel.cfg");
    std::string text = testsupport::ReadFile(path);
    const std::string off = "enableQuerySupport=0\nqueryLsnAddr=0\nqueryLsnPort=0\n";
    const size_t at = text.find(off);
    ASSERT_NE(std::string::npos, at);
    // 192.0.2.1 (a documentation address) as the configuration holds it.
    text.replace(at, off.size(),
                 "enableQuerySupport=1\nqueryLsnAddr=" +
                     std::to_string(int32_t(Ipv4FromOctets(192, 0, 2, 1))) +
                     "\nqueryLsnPort=4010\n");
    testsupport::WriteFile(path, text);
    Child station;
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station.out")));
    EXPECT_EQ(1, station.wait(20000)) << testsupport::ReadFile(dir.file("station.out"));
    const std::string log = e2e::LogText(dir.path());
    EXPECT_EQ(1, e2e::CountLines(log, "套接字绑定失败：")) << log;
    EXPECT_EQ(1, e2e::CountLines(log, "监控初始化失败")) << log;
    EXPECT_EQ(1, e2e::CountLines(log, "初始化失败！")) << log;
    EXPECT_EQ(0, e2e::CountLines(log, "通信模块启动成功")) << log;
}

}  // namespace
