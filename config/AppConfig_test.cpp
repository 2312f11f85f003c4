/*
 * Tests the application's configuration start-up and save path against a temporary program
 * directory: LoadConfig's choice between Tavrel.cfg, migration of the older binary file and the
 * defaults, SaveConfig's file and its failure, CheckTcpServers, and the LogConfig summary. The
 * fixture gives each test a fresh directory, the ConfigPaths derived from it and a MessageLog that
 * collects what the operator would be shown. Some tests inject file faults through
 * ScopedFileFaults, and the summary tests capture the log through CaptureAppender. Several tests
 * reuse one CRcvConf across calls, relying on LoadConfig filling it afresh each time.
 */
#include "config/AppConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/ConfigTestSupport.h"
#include "platform/ErrorText.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

using configtest::FullConf;
using configtest::MessageLog;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A minimal older file: every field zero or empty, one centre-one server.
std::string SmallV12File() {
    // Builds the older file's bytes by hand: each 32-bit value goes out lowest byte first, and
    // each string as one length byte followed by its bytes, so every string written here stays
    // well under 256 bytes.
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
        b.push_back(char(s.size()));
        b += s;
    };
    u32(12);
    text("0042");
    // The four 32-bit switches are laid out in a fixed order; only the fourth is set, and the test
    // reads it back as rcvFGKCJXX.
    for (int i = 0; i < 4; ++i) u32(i == 3 ? 1 : 0);  // only rcvFGKCJXX = 1
    b += std::string("\xA3\x0F\xA3\x0F", 4);          // ports 4003, 4003
    b += std::string("\xEF\x14\x00\x0B\xEF\x15\x00\x0B", 8);
    for (int i = 0; i < 7; ++i) u32(0);
    // Ten path strings; only the first is given, and it shows up later as szDefaultDataPath, which
    // is why a reload after the save does not ask for the default path.
    for (int i = 0; i < 10; ++i) text(i == 0 ? "/data" : "");
    // One server record for centre one, with its fields in the order ServerInfo takes them
    // (station id, address, port, comment), followed by a zero count for centre two.
    u32(1);
    text("");
    text("10.0.0.1");
    u32(7006);
    text("centre one");
    u32(0);
    return b;
}

class AppConfigTest : public ::testing::Test {
  protected:
    // dir_ is declared before paths_, so it is constructed first and its path already exists when
    // the paths are derived from it.
    AppConfigTest() : paths_(ConfigPaths::ForProgramDir(dir_.path())) {}

    testsupport::TempDir dir_;
    ConfigPaths paths_;
    MessageLog ui_;
};

// The directory is the executable's path up to its last slash, and both configuration file names
// are joined onto it.
TEST_F(AppConfigTest, PathsComeFromTheProgramDirectory) {
    ConfigPaths p = ConfigPaths::ForExecutable("/opt/tavrel/tavrel");
    EXPECT_EQ(p.exePath, "/opt/tavrel/tavrel");
    EXPECT_EQ(p.progDir, "/opt/tavrel");
    EXPECT_EQ(p.cfgPath, "/opt/tavrel/Tavrel.cfg");
    EXPECT_EQ(p.oldCfgPath, "/opt/tavrel/NQHQ_v12.Cfg");
}

// Starting from a full record shows that LoadConfig resets every field rather than leaving earlier
// values in place when no file exists.
TEST_F(AppConfigTest, NoConfigurationAtAllGivesTheDefaultsAndANewFile) {
    CRcvConf conf = FullConf(dir_.path());  // whatever was there is replaced
    int lastFileError = 0;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), 0);
    EXPECT_EQ(lastFileError, kFileNotFound);
    // The defaults are the untouched CRcvConf, so a later save writes exactly what a
    // default-constructed record holds.
    EXPECT_TRUE(conf == CRcvConf());
    EXPECT_EQ(ui_.shown(), std::vector<std::string>{"提示|配置文件 “ " + paths_.cfgPath +
                                                    " ” 不存在，创建新配置！"});

    // The load's message is cleared so that only the save's confirmation is compared.
    ui_.boxes.clear();
    ASSERT_EQ(SaveConfig(conf, paths_, ui_.boxes), 0);
    EXPECT_EQ(ui_.shown(), std::vector<std::string>{"提示|配置参数已保存,重启程序后生效！"});
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(paths_.cfgPath));
    // Every CONFIG key is written even when its value is a default or empty, so a later read finds
    // each key present.
    for (const char* key : {"CfgVersion",        "usrId",          "AuthID",
                            "rcv_Mcast",         "rcvZSXX",        "rcvFGKCJXX",
                            "rcvFGKSBXX",        "mcRcvPort1",     "mcRcvPort2",
                            "mcRcvAddr1",        "mcRcvAddr2",     "enableQuerySupport",
                            "queryLsnAddr",      "queryLsnPort",   "dwFlag",
                            "dwKeepFileDays",    "mcNetCard1",     "mcNetCard2",
                            "szDefaultDataPath", "szLogPath",      "NQHQ_File",
                            "NQXYXX_File",       "NQZSXX_File",    "NQXX_File",
                            "NQFGKSBXX_File",    "NQFGKCJXX_File", "szTYBulletinPath",
                            "szTYOpenFlagFile"})
        EXPECT_TRUE(ini.value("CONFIG", key)) << key;
    EXPECT_EQ(ini.value("CONFIG", "mcRcvPort1"), "4003");
    // Both server counts are written as 0, and the sections of servers 0 and 1 are still written
    // with empty values.
    EXPECT_EQ(ini.value("ServerInfoNUM", "Servers0"), "0");
    EXPECT_EQ(ini.value("ServerInfoNUM", "Servers1"), "0");
    for (const char* section : {"ServerInfo0", "ServerInfo1"})
        for (const char* key : {"StationId", "ServerAddr", "Port", "Comment"})
            EXPECT_EQ(ini.value(section, key), "") << section << key;
}

TEST_F(AppConfigTest, OnlyTheOlderFileIsMigratedOnce) {
    WriteFile(paths_.oldCfgPath, SmallV12File());
    CRcvConf conf;
    // -77 is a sentinel: LoadConfig sets lastFileError only when neither file could be opened, so
    // it must come back unchanged.
    int lastFileError = -77;
    std::vector<std::string> items;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes, &items), NeedsEditing);
    EXPECT_EQ(lastFileError, -77);
    EXPECT_EQ(ui_.shown(), std::vector<std::string>{"提示|授权ID不存在，请重新配置AuthID！"});
    // Migration cannot carry over an AuthID, so that is the single item to fix; the name has no
    // trailing ";" in the list.
    EXPECT_EQ(items, std::vector<std::string>{"行情授权ID"});
    EXPECT_EQ(conf.usrId, "0042");
    EXPECT_EQ(conf.rcvFGKCJXX, 1);
    EXPECT_EQ(conf.AuthID, "");
    EXPECT_EQ(conf.CfgVersion, "V20160921");
    // The log path does not come from the older file; it is derived from the program directory.
    EXPECT_EQ(conf.szLogPath, dir_.path() + "/Log");
    EXPECT_EQ(conf.serverInfos.list(0).at(0).comment, "centre one");

    // The operator enters the AuthID; the save creates Tavrel.cfg, and from
    // then on only that file counts.
    conf.AuthID = "12345678901234";
    ASSERT_EQ(SaveConfig(conf, paths_, ui_.boxes), 0);
    // The older file is then overwritten with garbage, so a correct second load must come from
    // Tavrel.cfg alone; oldBytes shows the save left the older file in place.
    const std::string oldBytes = ReadFile(paths_.oldCfgPath);
    WriteFile(paths_.oldCfgPath, "garbage");
    ui_.boxes.clear();
    CRcvConf again;
    items.clear();
    // With Tavrel.cfg present, ReadFromIni applies its checks. The data path "/data", the log
    // path, usrId "0042" and the AuthID now pass. The remaining file paths are empty, and the flag
    // taken from the older file makes the non-public trade file required as well. rcvZSXX is 0, so
    // the NQZSXX file is not listed.
    EXPECT_EQ(LoadConfig(again, paths_, lastFileError, ui_.boxes, &items),
              NeedsEditing);  // paths are empty
    // The items come in the order ReadFromIni checks them, not in the order the file stores them.
    EXPECT_EQ(items, (std::vector<std::string>{
                         "证券信息库NQXX.dbf", "协议转让投资者申报信息文件NQXYXX.dbf",
                         "证券行情文件NQHQ.dbf", "非公开成交信息库", "公告文件路径"}));
    EXPECT_EQ(again.AuthID, "12345678901234");
    EXPECT_EQ(again.usrId, "0042");
    ASSERT_EQ(ui_.boxes.size(), 1u);
    // The message keeps the ";" after each item name, which the list strips; the AuthID is absent
    // from both because the entered one passes the length check.
    EXPECT_NE(ui_.boxes[0].text.find("证券信息库NQXX.dbf;"), std::string::npos);
    EXPECT_EQ(ui_.boxes[0].text.find("行情授权ID;"), std::string::npos);
    EXPECT_NE(oldBytes, "garbage");
}

TEST_F(AppConfigTest, CompleteIniLoadsWithoutAQuestion) {
    // A round trip through WriteToIni and LoadConfig must give an equal record with no message at
    // all.
    ASSERT_EQ(FullConf(dir_.path()).WriteToIni(paths_.cfgPath), 0);
    CRcvConf conf;
    int lastFileError = 0;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), 0);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(conf == FullConf(dir_.path()));
}

TEST_F(AppConfigTest, DamagedOrUnreadableOlderFile) {
    // Damaged: nothing is taken from it, the operator configures afresh.
    WriteFile(paths_.oldCfgPath, SmallV12File().substr(0, 40));
    CRcvConf conf;
    int lastFileError = -77;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), NeedsEditing);
    EXPECT_EQ(lastFileError, -77);
    EXPECT_TRUE(conf == CRcvConf());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].title(), "提示");
    EXPECT_NE(ui_.boxes[0].text.find(paths_.oldCfgPath), std::string::npos);

    // Present but not readable: the platform's text, and the start ends.
    ui_.boxes.clear();
    // The fault applies only to opening a path containing "NQHQ_v12". The file then exists but
    // cannot be read, which is the one case that ends the start with -1, a fatal message and the
    // OS error text.
    platform::faults::ScopedFileFaults faults;
    faults.add(
        {platform::FileOp::Open, 0, 1, platform::FileCause::AccessDenied, EACCES, "NQHQ_v12"});
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), -1);
    EXPECT_EQ(lastFileError, EACCES);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].title(), "严重错误");
    EXPECT_EQ(ui_.boxes[0].kind, ConfigMessage::Kind::Fatal);
    EXPECT_EQ(ui_.boxes[0].text, platform::OsErrorText(EACCES));
}

// A configuration file that is not a small regular file is not read at all
// (a FIFO would hold the start for ever): the operator is told why, and the
// station asks for its configuration to be made again.
TEST_F(AppConfigTest, ConfigurationFilesThatAreNotSmallRegularFilesAreNotRead) {
    // A FIFO at Tavrel.cfg is refused by IniFile::load. ReadFromIni then reports the reason first
    // and continues as if every key were absent, so the missing CfgVersion makes the result
    // NeedsEditing.
    ASSERT_EQ(0, mkfifo(paths_.cfgPath.c_str(), 0644));
    CRcvConf conf;
    int lastFileError = 0;
    std::vector<std::string> items;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes, &items), NeedsEditing);
    ASSERT_GE(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, "读取配置文件“" + paths_.cfgPath + "”失败：不是普通文件");

    ASSERT_EQ(0, unlink(paths_.cfgPath.c_str()));
    // The header plus kMaxFileSize filler bytes puts the file over the limit, so it is refused
    // without being parsed.
    WriteFile(paths_.cfgPath, "[CONFIG]\r\nCfgVersion=V1\r\n" +
                                  std::string(size_t(platform::IniFile::kMaxFileSize), ';'));
    ui_.boxes.clear();
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), NeedsEditing);
    ASSERT_GE(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, "读取配置文件“" + paths_.cfgPath + "”失败：文件超过 " +
                                     std::to_string(platform::IniFile::kMaxFileSize) + " 字节");

    // The older file in the shape of a device: not migrated, nothing taken.
    ASSERT_EQ(0, unlink(paths_.cfgPath.c_str()));
    // An older file that links to a device is treated as damaged, not migrated. It still counts as
    // opened, so lastFileError keeps its sentinel.
    ASSERT_EQ(0, symlink("/dev/zero", paths_.oldCfgPath.c_str()));
    ui_.boxes.clear();
    lastFileError = -77;
    EXPECT_EQ(LoadConfig(conf, paths_, lastFileError, ui_.boxes), NeedsEditing);
    EXPECT_EQ(lastFileError, -77);
    EXPECT_TRUE(conf == CRcvConf());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_NE(ui_.boxes[0].text.find("已损坏"), std::string::npos);
}

TEST_F(AppConfigTest, FailedSaveIsReported) {
    platform::faults::ScopedFileFaults faults;
    // Only the rename fails, and Tavrel.cfg must not appear afterwards: the save writes elsewhere
    // and moves the result into place in one step.
    faults.add({platform::FileOp::Rename, 0, 1, platform::FileCause::AccessDenied, 0, ""});
    EXPECT_EQ(SaveConfig(FullConf(dir_.path()), paths_, ui_.boxes), -1);
    EXPECT_EQ(ui_.shown(), std::vector<std::string>{"严重错误|配置参数写入失败"});
    EXPECT_EQ(ui_.boxes[0].kind, ConfigMessage::Kind::Fatal);
    EXPECT_FALSE(testsupport::Exists(paths_.cfgPath));
}

TEST_F(AppConfigTest, TcpNeedsACentreOneServer) {
    const ServerInfo server{"", "127.0.0.1", 7006, ""};
    struct Case {
        const char* name;
        // TCP counts as in use when rcv_Mcast is nonzero or any of the rcv flags is 1; only a
        // centre-one server then satisfies the check.
        int32_t rcvMcast, rcvFgkcjxx;
        bool centreOne, centreTwo;
        int result;
    } cases[] = {
        {"multicast only, no servers", 0, 0, false, false, 0},
        {"one TCP table, no servers", 0, 1, false, false, -1},
        {"TCP snapshots, centre two only", 1, 0, false, true, -1},
        {"TCP snapshots, centre one", 1, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        ui_.boxes.clear();
        CRcvConf conf;
        conf.rcv_Mcast = c.rcvMcast;
        conf.rcvFGKCJXX = c.rcvFgkcjxx;
        if (c.centreOne) conf.serverInfos.setList(0, {server});
        if (c.centreTwo) conf.serverInfos.setList(1, {server});
        EXPECT_EQ(CheckTcpServers(conf, ui_.boxes), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_TRUE(ui_.boxes.empty()) << c.name;
        } else {
            EXPECT_EQ(ui_.shown(),
                      std::vector<std::string>{"严重错误|TCP行情没有配置通信中心一的任何服务器，"
                                               "请至少配置一个通信中心一的服务器！"})
                << c.name;
        }
    }
}

std::vector<std::string> SummaryOf(const CRcvConf& conf) {
    // Fixed paths make the first four summary lines predictable, whatever directory the test runs
    // in.
    ConfigPaths paths = ConfigPaths::ForExecutable("/opt/tavrel/tavrel");
    paths.logFile = "/opt/tavrel/Log/NQHQ0213.Log";
    paths.listFile = "/opt/tavrel/Log/NQHQ0213.Lst";
    testsupport::CaptureAppender capture;
    LogConfig(conf, paths);
    std::vector<std::string> lines;
    for (const auto& e : capture.events()) {
        // Every captured event must come from the "Tavrel" module at one fixed level, so a line
        // logged elsewhere or at another level fails the test.
        EXPECT_EQ(e.module, "Tavrel");
        EXPECT_EQ(e.level, 300);
        lines.push_back(e.text);
    }
    return lines;
}

TEST(LogConfigSummary, MulticastOnly) {
    CRcvConf conf;
    // With multicast only, neither the station number nor the servers appear in the summary, even
    // though both are set.
    conf.usrId = "not shown";
    conf.AuthID = "AB345678901234";
    conf.szDefaultDataPath = "/data";
    conf.szLogPath = "/opt/tavrel/Log";
    conf.NQHQ_File = "/data/NQHQ.DBF";
    conf.NQXX_File = "/data/NQXX.DBF";
    conf.NQXYXX_File = "/data/NQXYXX.DBF";
    conf.szTYBulletinPath = "/data/公告";
    conf.szTYOpenFlagFile = "/data/OPENFLAG";
    conf.serverInfos.setList(0, {ServerInfo{"", "10.0.0.1", 7006, ""}});
    EXPECT_EQ(SummaryOf(conf), (std::vector<std::string>{
                                   "程序路径：/opt/tavrel/tavrel",
                                   "配置文件：/opt/tavrel/Tavrel.cfg",
                                   "日志文件：/opt/tavrel/Log/NQHQ0213.Log",
                                   "列表文件：/opt/tavrel/Log/NQHQ0213.Lst",
                                   "================以下为配置内容================",
                                   "  主用组播地址：239.20.0.11",
                                   "  主用组播端口：4003",
                                   "  备用组播地址：239.21.0.11",
                                   "  备用用组播端口：4003",
                                   "  网卡绑定：未设置",
                                   "不接收TCP",
                                   "  AuthID：AB345678901234",
                                   "  不启用监控",
                                   "  功能标志：0x00000000",
                                   "  缺省路径：/data",
                                   "  日志路径：/opt/tavrel/Log",
                                   "  开市标志：不创建",
                                   "  旧文件：不清除",
                                   "  自动升级：给出提示，确认后进行",
                                   "  时间校正：不进行",
                                   "  证券行情库：/data/NQHQ.DBF",
                                   "  证券信息库：/data/NQXX.DBF",
                                   "  协议转让投资者申报信息：/data/NQXYXX.DBF",
                                   "  公告路径：/data/公告",
                                   "  不接收做市转让申报信息",
                                   "  不接收非公开申报信息",
                                   "  不接收非公开成交信息",
                                   "=================配置内容结束=================",
                               }));
}

TEST(LogConfigSummary, TcpOnlyWithEveryOption) {
    CRcvConf conf = FullConf("/opt/tavrel");
    // rcv_Mcast 1 replaces the multicast lines with a single " 不接收组播", so the unusual mcRcvPort2
    // of 65535 never reaches the summary.
    conf.rcv_Mcast = 1;
    conf.rcvFGKSBXX = 1;
    conf.mcRcvPort2 = 65535;
    conf.dwFlag = 0x1E0000;
    // The listen address is stored as a signed 32-bit value; the summary must still print it as
    // dotted octets.
    conf.queryLsnAddr = int32_t(Ipv4FromOctets(10, 0, 0, 200));
    EXPECT_EQ(SummaryOf(conf), (std::vector<std::string>{
                                   "程序路径：/opt/tavrel/tavrel",
                                   "配置文件：/opt/tavrel/Tavrel.cfg",
                                   "日志文件：/opt/tavrel/Log/NQHQ0213.Log",
                                   "列表文件：/opt/tavrel/Log/NQHQ0213.Lst",
                                   "================以下为配置内容================",
                                   " 不接收组播",
                                   "  小站号：0105",
                                   "  中心一的服务器：",
                                   "   127.0.0.1   7006",
                                   "   127.0.0.2   7016",
                                   "  中心二的服务器：",
                                   "   127.0.1.1   7006",
                                   "  AuthID：AB345678901234",
                                   "  监控地址：10.0.0.200",
                                   "  监控端口：9001",
                                   "  功能标志：0x001E0000",
                                   "  缺省路径：/data/行情",
                                   "  日志路径：/opt/tavrel/Log",
                                   "  开市标志：创建 /data/行情/OPENFLAG",
                                   "  旧文件：保留 30 天",
                                   "  自动升级：自动进行",
                                   "  时间校正：校准为股市时间",
                                   "  证券行情库：/data/行情/NQInfo/NQHQ.DBF",
                                   "  证券信息库：/data/行情/NQInfo/NQXX.DBF",
                                   "  协议转让投资者申报信息：/data/行情/NQInfo/NQXYXX.DBF",
                                   "  公告路径：/data/行情/公告",
                                   "  做市转让申报信息：/data/行情/NQInfo/NQZSXX.DBF",
                                   "  非公开申报信息：/data/行情/NQInfo/NQFGKSBXX.DBF",
                                   "  非公开成交信息：/data/行情/NQInfo/NQFGKCJXX.DBF",
                                   "=================配置内容结束=================",
                               }));
}

TEST(LogConfigSummary, MulticastWithBoundInterfacesAndOnlyOneTcpTable) {
    CRcvConf conf = FullConf("/opt/tavrel");
    conf.rcvZSXX = 0;
    // With rcvZSXX at 0 and an empty centre-two list, the summary lists centre one's servers only.
    conf.serverInfos.setList(1, {});
    const std::vector<std::string> lines = SummaryOf(conf);
    const std::vector<std::string> expected = {
        "  主用组播网卡绑定：从地址为 127.0.0.1 的网卡接收数据",
        "  备用组播网卡绑定：从地址为 192.168.1.200 的网卡接收数据",
        "  小站号：0105",
        "  中心一的服务器：",
        "   127.0.0.1   7006",
        "   127.0.0.2   7016",
        "  AuthID：AB345678901234",
    };
    ASSERT_GE(lines.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 16), expected);
}

}  // namespace
