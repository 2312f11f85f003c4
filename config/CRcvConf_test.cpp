/*
 * Tests for the configuration record: its defaults, the TCP check, IPv4 text parsing, and round
 * trips through Tavrel.cfg on disk. Most file tests build a CONFIG text from kFullKeys with
 * ConfigText, store it as GBK in a temporary directory, read it through ReadFromIni and compare
 * three things: the gathered item names, the return code and the single message for the operator.
 * The write tests check that WriteToIni reproduces kFullKeys in order, keeps foreign sections and
 * keys, and leaves the file byte for byte as it was whenever it returns -1.
 */
#include "config/CRcvConf.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "config/ConfigTestSupport.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

using configtest::FullConf;
using configtest::MessageLog;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Passed as progDir to every read and to FullConf, so the expected szLogPath is /opt/tavrel/Log
// whatever the file itself says.
const std::string kProgDir = "/opt/tavrel";

// The CONFIG section that FullConf() is written as, key by key in order.
const std::vector<std::pair<std::string, std::string>> kFullKeys = {
    {"CfgVersion", "V20160921"},
    {"usrId", "0105"},
    {"AuthID", "AB345678901234"},
    {"rcv_Mcast", "0"},
    {"rcvZSXX", "1"},
    {"rcvFGKCJXX", "1"},
    {"rcvFGKSBXX", "0"},
    {"mcRcvPort1", "4003"},
    {"mcRcvPort2", "4004"},
    {"mcRcvAddr1", "239.20.0.11"},
    {"mcRcvAddr2", "239.21.0.11"},
    {"enableQuerySupport", "1"},
    {"queryLsnAddr", "16777343"},
    {"queryLsnPort", "9001"},
    {"dwFlag", "1179648"},
    {"dwKeepFileDays", "30"},
    {"mcNetCard1", "127.0.0.1"},
    {"mcNetCard2", "192.168.1.200"},
    {"szDefaultDataPath", "/data/行情"},
    {"szLogPath", "/opt/tavrel/Log"},
    {"NQHQ_File", "/data/行情/NQInfo/NQHQ.DBF"},
    {"NQXYXX_File", "/data/行情/NQInfo/NQXYXX.DBF"},
    {"NQZSXX_File", "/data/行情/NQInfo/NQZSXX.DBF"},
    {"NQXX_File", "/data/行情/NQInfo/NQXX.DBF"},
    {"NQFGKSBXX_File", "/data/行情/NQInfo/NQFGKSBXX.DBF"},
    {"NQFGKCJXX_File", "/data/行情/NQInfo/NQFGKCJXX.DBF"},
    {"szTYBulletinPath", "/data/行情/公告"},
    {"szTYOpenFlagFile", "/data/行情/OPENFLAG"},
};

// The server sections as written for FullConf: the server count per centre under ServerInfoNUM,
// then one section per centre. Each field there is a '|'-separated list with one piece per server
// and a trailing '|'. Centre one's first server has an empty StationId, hence the leading '|'.
const std::string kFullLists =
    "[ServerInfoNUM]\r\nServers0=2\r\nServers1=1\r\n"
    "[ServerInfo0]\r\nStationId=|S2|\r\nServerAddr=127.0.0.1|127.0.0.2|\r\n"
    "Port=7006|7016|\r\nComment=中心一主机||\r\n"
    "[ServerInfo1]\r\nStationId=|\r\nServerAddr=127.0.1.1|\r\nPort=7006|\r\n"
    "Comment=备份|\r\n";

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The full configuration's text (UTF-8) with keys changed or, for nullopt,
// removed.
std::string ConfigText(const Changes& changes, bool withLists = true) {
    // Copied so that changes overwrite values in place and keep kFullKeys' order; a nullopt value
    // marks a key to leave out of the text.
    std::vector<std::pair<std::string, std::optional<std::string>>> keys(kFullKeys.begin(),
                                                                         kFullKeys.end());
    // A changed key keeps its position, and a key that is not in kFullKeys is appended after the
    // others.
    for (const auto& [key, value] : changes) {
        bool found = false;
        for (auto& k : keys) {
            if (k.first == key) {
                k.second = value;
                found = true;
            }
        }
        if (!found) keys.emplace_back(key, value);
    }
    // CRLF line ends match what WriteToIni produces, so ConfigText({}) can be compared with the
    // written file byte for byte.
    std::string text = "[CONFIG]\r\n";
    for (const auto& [key, value] : keys)
        if (value) text += key + "=" + *value + "\r\n";
    // With withLists false the server sections are left out, so a case can append its own.
    return withLists ? text + kFullLists : text;
}

// Only the keys given.
std::string OnlyKeys(const Changes& keys) {
    std::string text = "[CONFIG]\r\n";
    // Unlike ConfigText, a nullopt value here writes the key with an empty value instead of
    // leaving it out.
    for (const auto& [key, value] : keys) text += key + "=" + value.value_or("") + "\r\n";
    return text;
}

// Each test gets a fresh temporary directory for Tavrel.cfg. Texts are written in UTF-8 and stored
// converted to GBK, matching the GbkToUtf8 used to read the written file back.
class ConfFileTest : public ::testing::Test {
  protected:
    std::string path() const { return dir_.file("Tavrel.cfg"); }
    void writeUtf8(const std::string& text) const { WriteFile(path(), platform::Utf8ToGbk(text)); }
    // Messages for the operator are collected in ui_.boxes; no item list is asked for here.
    int read(CRcvConf& conf) { return conf.ReadFromIni(path(), kProgDir, nullptr, &ui_.boxes); }

    TempDir dir_;
    MessageLog ui_;
};

// Checks the member initialisers: both ports 4003, the two default multicast groups, no flag bits,
// no table over TCP and empty server lists.
TEST(CRcvConfRecord, NewRecordHoldsTheDefaults) {
    CRcvConf c;
    EXPECT_EQ(c.CfgVersion, "V20160921");
    EXPECT_EQ(c.mcRcvPort1, 4003);
    EXPECT_EQ(c.mcRcvPort2, 4003);
    EXPECT_EQ(FormatIpv4(c.mcRcvAddr1), "239.20.0.11");
    EXPECT_EQ(FormatIpv4(c.mcRcvAddr2), "239.21.0.11");
    EXPECT_EQ(c.dwFlag, 0u);
    EXPECT_EQ(c.rcv_Mcast | c.rcvZSXX | c.rcvFGKCJXX | c.rcvFGKSBXX | c.enableQuerySupport, 0);
    EXPECT_TRUE(c.usrId.empty() && c.AuthID.empty() && c.szLogPath.empty() && c.NQHQ_File.empty());
    EXPECT_TRUE(c.serverInfos.isCentreOneEmpty());
    EXPECT_TRUE(c.serverInfos.list(1).empty());
    EXPECT_FALSE(c.tcpInUse());
}

// Any nonzero rcv_Mcast counts as TCP, including -1. Each other table selector counts only when it
// is exactly 1, so 2 and -1 there mean no TCP.
TEST(CRcvConfRecord, TcpIsInUseWhenAnyTableComesOverTcp) {
    struct Case {
        int32_t mcast, zsxx, fgksbxx, fgkcjxx;
        bool tcp;
    } cases[] = {{0, 0, 0, 0, false}, {1, 0, 0, 0, true},    {-1, 0, 0, 0, true},
                 {0, 1, 0, 0, true},  {0, 0, 1, 0, true},    {0, 0, 0, 1, true},
                 {0, 2, 2, 2, false}, {0, -1, -1, -1, false}};
    for (const Case& c : cases) {
        CRcvConf conf;
        conf.rcv_Mcast = c.mcast;
        conf.rcvZSXX = c.zsxx;
        conf.rcvFGKSBXX = c.fgksbxx;
        conf.rcvFGKCJXX = c.fgkcjxx;
        // The streamed values name the case that failed.
        EXPECT_EQ(conf.tcpInUse(), c.tcp) << c.mcast << c.zsxx << c.fgksbxx << c.fgkcjxx;
    }
}

TEST(Ipv4Text, ReadsWhatTheAddressParserReads) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: the invalid address
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"0.0.0.0", "0.0.0.0"},
        {"224.0.0.1", "224.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"10.1.2", "10.1.0.2"},
        {"0x7f.0.0.1", "127.0.0.1"},
        {"010.0.0.1", "8.0.0.1"},
        {"3232235777", "192.168.1.1"},
        {"255.255.255.255", nullptr},
        {"", nullptr},
        {"1.2.3.4.5", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.3.", nullptr},
        {"1..2.3", nullptr},
        {"a.b.c.d", nullptr},
        {"09.1.1.1", nullptr},
        {"1.2.3.4x", nullptr},
        {"0x", nullptr},
        {"1.2.65536", nullptr},
        {"99999999999", nullptr},
    };
    for (const Case& c : cases) {
        uint32_t a = ParseIpv4(c.text);
        if (c.expected == nullptr)
            EXPECT_EQ(a, kInvalidAddr) << c.text;
        else
            EXPECT_EQ(FormatIpv4(a), c.expected) << c.text;
    }
    // Network byte order: the first octet in the lowest memory byte.
    EXPECT_EQ(ParseIpv4("127.0.0.1"), Ipv4FromOctets(127, 0, 0, 1));
    // 0x0100007F is 16777343: the first octet, 127, is the low byte of the value. kFullKeys holds
    // this same number for queryLsnAddr.
    EXPECT_EQ(int32_t(ParseIpv4("127.0.0.1")), 16777343);
}

// The written file must equal ConfigText({}) exactly, so this pins the key order, the line ends
// and the layout of the server sections. Reading it back must show no message and give a record
// equal to FullConf.
TEST_F(ConfFileTest, FullConfigurationWritesInOrderAndReadsBackEqual) {
    const CRcvConf full = FullConf(kProgDir);
    ASSERT_EQ(full.WriteToIni(path()), 0);
    EXPECT_EQ(platform::GbkToUtf8(ReadFile(path())), ConfigText({}));

    CRcvConf back;
    EXPECT_EQ(read(back), 0);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(back == full);

    // Writing what was read changes nothing.
    const std::string first = ReadFile(path());
    // A second write of the read-back record must give the same bytes, so nothing drifts across
    // save and load cycles.
    ASSERT_EQ(back.WriteToIni(path()), 0);
    EXPECT_EQ(ReadFile(path()), first);
}

// Failing items are reported in a fixed order that does not depend on the key order. All of them
// go into one Information message: prefix, names each followed by ';', then tail. Some checks
// depend on other settings. The multicast addresses and ports are checked only when rcv_Mcast is
// 0. The monitor address and port are checked only when the monitor is on. The interface cards are
// checked only with the bind bit set. The station number is checked only when some selector is
// exactly 1.
TEST_F(ConfFileTest, ItemErrorsAreGatheredInOneMessage) {
    // Begins with the Information title and the '|' that MessageLog::shown() puts between title
    // and text.
    const std::string all = "提示|读取“";
    const std::string tail = "”配置项出错，请重新配置！";
    struct Case {
        const char* name;
        std::string text;
        // Empty means ReadFromIni must return 0 and leave no message.
        std::string errors;  // "" when the read succeeds
    } cases[] = {
        {"complete", ConfigText({}), ""},
        {"13-character AuthID and no dwKeepFileDays",
         ConfigText({{"AuthID", "AB34567890123"}, {"dwKeepFileDays", std::nullopt}}),
         "行情授权ID;文件保留天数;"},
        {"TCP snapshots: multicast address not needed",
         ConfigText({{"rcv_Mcast", "1"}, {"mcRcvAddr1", ""}, {"mcRcvAddr2", "300.1.1.1"}}), ""},
        {"multicast snapshots: the address is needed", ConfigText({{"mcRcvAddr1", ""}}),
         "主用组播地址;"},
        {"255.255.255.255 is the invalid address", ConfigText({{"mcRcvAddr2", "255.255.255.255"}}),
         "备用组播地址;"},
        {"missing rcv_Mcast reads as TCP",
         ConfigText(
             {{"rcv_Mcast", std::nullopt}, {"mcRcvPort1", std::nullopt}, {"mcRcvAddr1", "bad"}}),
         "接收方式;"},
        {"a value of -1 is missing", ConfigText({{"rcvZSXX", "-1"}, {"enableQuerySupport", ""}}),
         "是否接收做市委托;启用监控;"},
        {"monitor address read back as -1", ConfigText({{"queryLsnAddr", "-1"}}), "监控服务地址;"},
        {"monitor off: address not needed",
         ConfigText(
             {{"enableQuerySupport", "0"}, {"queryLsnAddr", "-1"}, {"queryLsnPort", std::nullopt}}),
         ""},
        {"missing dwFlag has every bit set",
         ConfigText(
             {{"dwFlag", std::nullopt}, {"mcNetCard1", "x"}, {"szTYOpenFlagFile", std::nullopt}}),
         "功能标志;主用组播网卡绑定;开市标志文件;"},
        {"interfaces not bound: addresses not needed",
         ConfigText({{"dwFlag", "0"}, {"mcNetCard1", ""}, {"mcNetCard2", ""}}), ""},
        {"station number only demanded by a value of 1",
         ConfigText({{"usrId", ""}, {"rcv_Mcast", "2"}, {"rcvZSXX", "0"}, {"rcvFGKCJXX", "0"}}),
         ""},
        {"station number for a table over TCP",
         ConfigText({{"usrId", ""}, {"rcvFGKSBXX", "1"}, {"NQFGKSBXX_File", ""}}),
         "小站号;非公开申报信息库;"},
        {"more servers than pieces",
         ConfigText({}, false) + "[ServerInfoNUM]\r\nServers0=4\r\nServers1=0\r\n[ServerInfo0]\r\n"
                                 "StationId=||\r\nServerAddr=a|b|\r\nPort=1|2|\r\nComment=||\r\n",
         "服务器组配置项;"},
        {"nothing but the version", OnlyKeys({{"CfgVersion", "V1"}}),
         "接收方式;是否接收做市委托;是否接收非公开成交信息;是否接收非公开申报信息;"
         "行情授权ID;启用监控;功能标志;文件保留天数;主用组播网卡绑定;备用组播网卡绑定;"
         "默认路径;系统日志路径;证券信息库NQXX.dbf;协议转让投资者申报信息文件NQXYXX.dbf;"
         "证券行情文件NQHQ.dbf;开市标志文件;公告文件路径;服务器组配置项;"},
        {"everything demanded and nothing there",
         OnlyKeys({{"CfgVersion", "V1"},
                   {"rcv_Mcast", "0"},
                   {"rcvZSXX", "1"},
                   {"rcvFGKCJXX", "1"},
                   {"rcvFGKSBXX", "1"},
                   {"enableQuerySupport", "1"},
                   {"dwFlag", "1179648"}}),
         "小站号;行情授权ID;主用组播端口;备用组播端口;主用组播地址;备用组播地址;监控服务地址;"
         "监控端口;文件保留天数;主用组播网卡绑定;备用组播网卡绑定;默认路径;系统日志路径;"
         "证券信息库NQXX.dbf;协议转让投资者申报信息文件NQXYXX.dbf;"
         "做市转让申报信息文件NQZSXX.dbf;证券行情文件NQHQ.dbf;非公开申报信息库;"
         "非公开成交信息库;开市标志文件;公告文件路径;服务器组配置项;"},
    };
    // In the version-only case, missing selectors read as -1. So rcv_Mcast counts as TCP, no
    // multicast item and no station number is asked for, and the monitor items are not checked. A
    // missing dwFlag reads as all bits set, so both interface cards and the open-flag file are
    // asked for.
    for (const Case& c : cases) {
        writeUtf8(c.text);
        ui_.boxes.clear();
        CRcvConf conf;
        std::vector<std::string> items;
        int result = conf.ReadFromIni(path(), kProgDir, &items, &ui_.boxes);
        std::string joined;
        for (const std::string& item : items) joined += item + ";";
        EXPECT_EQ(joined, c.errors) << c.name;
        if (c.errors.empty()) {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_TRUE(ui_.boxes.empty()) << c.name;
        } else {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(ui_.shown(), std::vector<std::string>{all + c.errors + tail}) << c.name;
            // Exactly one message, holding every item, of Kind Information.
            EXPECT_EQ(ui_.boxes[0].kind, ConfigMessage::Kind::Information);
        }
    }
}

// A number that its field cannot hold, or that makes no sense there, is an
// item to fix, as a missing one is: it would otherwise wrap round into
// another value (port 70000 into 4464, 2^32 + 1 into 1).
TEST_F(ConfFileTest, ValuesThatWouldWrapAreItemsToFix) {
    struct Case {
        Changes changes;
        const char* errors;
    };
    // The limits these cases show. Ports must be 0 to 65535, and only ports in use are checked.
    // queryLsnAddr takes any signed 32-bit value but not 2^32. dwKeepFileDays must not be
    // negative. dwFlag rejects 2^32 but takes -2147483648. Selectors reject anything beyond 32
    // bits, whatever the sign.
    const Case cases[] = {
        {{{"mcRcvPort1", "70000"}}, "主用组播端口;"},
        {{{"mcRcvPort1", "65536"}, {"mcRcvPort2", "-2"}}, "主用组播端口;备用组播端口;"},
        {{{"mcRcvPort1", "65535"}, {"mcRcvPort2", "0"}}, ""},
        // Ports that are not used are not looked at, as when missing.
        {{{"rcv_Mcast", "1"}, {"mcRcvPort1", "70000"}}, ""},
        {{{"queryLsnPort", "70000"}}, "监控端口;"},
        {{{"queryLsnPort", "-7"}, {"enableQuerySupport", "0"}}, ""},
        {{{"queryLsnAddr", "4294967296"}}, "监控服务地址;"},
        {{{"queryLsnAddr", "-2147483648"}}, ""},
        {{{"dwKeepFileDays", "-2147483648"}}, "文件保留天数;"},
        {{{"dwKeepFileDays", "-5"}}, "文件保留天数;"},
        {{{"dwKeepFileDays", "2147483647"}}, ""},
        {{{"dwKeepFileDays", "99999999999999999999999"}}, "文件保留天数;"},
        {{{"dwFlag", "4294967296"}}, "功能标志;"},
        {{{"dwFlag", "-2147483648"}, {"szTYOpenFlagFile", "/x"}}, ""},
        {{{"rcv_Mcast", "4294967296"}}, "接收方式;"},
        {{{"rcvZSXX", "4294967297"}, {"enableQuerySupport", "-4294967297"}},
         "是否接收做市委托;启用监控;"},
    };
    for (const Case& c : cases) {
        std::string name;
        // The case is named by its key=value pairs, so a failure shows which changes caused it.
        for (const auto& [key, value] : c.changes) name += key + "=" + value.value_or("") + " ";
        SCOPED_TRACE(name);
        writeUtf8(ConfigText(c.changes));
        ui_.boxes.clear();
        CRcvConf conf;
        std::vector<std::string> items;
        const int result = conf.ReadFromIni(path(), kProgDir, &items, &ui_.boxes);
        std::string joined;
        for (const std::string& item : items) joined += item + ";";
        EXPECT_EQ(joined, c.errors);
        // The return code follows the item list: 0 only when the list is empty.
        EXPECT_EQ(result, *c.errors == '\0' ? 0 : -1);
        if (*c.errors != '\0') {
            EXPECT_EQ(ui_.shown(), std::vector<std::string>{std::string("提示|读取“") + c.errors +
                                                            "”配置项出错，请重新配置！"});
        }
    }
}

// A missing or empty CfgVersion, or an empty file, ends the read at once. The message has its own
// wording without the item list, the only item is the version, and the record keeps every default,
// kCurrentVersion included.
TEST_F(ConfFileTest, MissingVersionStopsTheRead) {
    for (const std::string& text : {ConfigText({{"CfgVersion", std::nullopt}}),
                                    ConfigText({{"CfgVersion", ""}}), std::string()}) {
        writeUtf8(text);
        ui_.boxes.clear();
        CRcvConf conf;
        std::vector<std::string> items;
        EXPECT_EQ(conf.ReadFromIni(path(), kProgDir, &items, &ui_.boxes), -1);
        EXPECT_EQ(ui_.shown(), std::vector<std::string>{"提示|读取版本信息配置项出错"});
        EXPECT_EQ(items, std::vector<std::string>{"版本信息"});
        // Nothing else was read, and the record keeps a version to save.
        EXPECT_TRUE(conf == CRcvConf());
    }
}

// Texts are cut to the limits in CRcvConf, 49 bytes for short texts and 254 for paths, counted in
// GBK bytes and never in the middle of a character. Out-of-range numbers are still stored, cut to
// the field's width: -2 becomes 0xFFFE and dwFlag -1 becomes 0xFFFFFFFF.
TEST_F(ConfFileTest, ValuesReadKeepTheirLimits) {
    const std::string longPath = "/" + std::string(299, 'p');
    std::string chinesePath = "/";
    // Each 行 takes three bytes in UTF-8 but two in GBK, so the limit has to be counted after
    // conversion.
    for (int i = 0; i < 200; ++i) chinesePath += "行";
    writeUtf8(ConfigText({{"usrId", std::string(60, 'u')},
                          {"NQHQ_File", longPath},
                          {"NQXX_File", chinesePath},
                          {"szLogPath", "/elsewhere/Log"},
                          {"mcRcvPort1", "70000"},
                          {"mcRcvPort2", "-2"},
                          {"dwFlag", "-1"},
                          {"queryLsnAddr", "-939524086"}}));
    CRcvConf conf;
    read(conf);
    EXPECT_EQ(conf.usrId, std::string(49, 'u'));
    EXPECT_EQ(conf.NQHQ_File, longPath.substr(0, 254));
    // 1 + 126 double-byte characters: the 127th would pass 254 bytes.
    EXPECT_EQ(platform::Utf8ToGbk(conf.NQXX_File).size(), 253u);
    // The file's /elsewhere/Log is ignored; the log path always comes from progDir.
    EXPECT_EQ(conf.szLogPath, "/opt/tavrel/Log");
    EXPECT_EQ(conf.mcRcvPort1, 70000 & 0xFFFF);
    EXPECT_EQ(conf.mcRcvPort2, 0xFFFE);
    EXPECT_EQ(conf.dwFlag, 0xFFFFFFFFu);
    // As unsigned, -939524086 is 0xC800000A. Its low byte, 10, is the first octet and its high
    // byte, 0xC8 = 200, the last: 10.0.0.200.
    EXPECT_EQ(FormatIpv4(uint32_t(conf.queryLsnAddr)), "10.0.0.200");

    // Without a program directory, the ini file's own directory is taken.
    CRcvConf fromDir;
    // The default progDir is empty, so the Log directory goes under the temporary directory that
    // holds Tavrel.cfg.
    fromDir.ReadFromIni(path());
    EXPECT_EQ(fromDir.szLogPath, dir_.path() + "/Log");
}

TEST_F(ConfFileTest, MonitorAddressIsStoredAsItsSignedValue) {
    struct Case {
        uint32_t addr;
        const char* written;
        int result;  // reading back with the monitor enabled
    } cases[] = {
        {Ipv4FromOctets(0, 0, 0, 0), "0", 0},
        {Ipv4FromOctets(127, 0, 0, 1), "16777343", 0},
        {Ipv4FromOctets(10, 0, 0, 200), "-939524086", 0},
        {Ipv4FromOctets(255, 255, 255, 255), "-1", -1},
    };
    for (const Case& c : cases) {
        CRcvConf conf = FullConf(kProgDir);
        conf.queryLsnAddr = int32_t(c.addr);
        ASSERT_EQ(conf.WriteToIni(path()), 0);
        platform::IniFile ini;
        ASSERT_TRUE(ini.load(path()));
        EXPECT_EQ(ini.value("CONFIG", "queryLsnAddr"), c.written);
        CRcvConf back;
        EXPECT_EQ(read(back), c.result) << c.written;
        EXPECT_EQ(uint32_t(back.queryLsnAddr), c.addr);
    }
}

// Section names match without regard to case, so [config] serves as CONFIG. An existing key is
// rewritten in place and keeps its spaces around '='. Unknown keys stay. The station's missing
// keys are appended after the section's last key, before the blank line that ends it. Comments,
// blank lines and foreign sections keep their places.
TEST_F(ConfFileTest, WritesInPlaceKeepingEverythingElse) {
    writeUtf8(
        "; 本站配置\r\n"
        "[Vendor]\r\n"
        "tool=keep me\r\n"
        "\r\n"
        "[config]\r\n"
        "usrId = 9999\r\n"
        "ForeignKey=stays\r\n"
        "\r\n"
        "[ServerInfo1]\r\n"
        "Extra=also stays\r\n");
    ASSERT_EQ(FullConf(kProgDir).WriteToIni(path()), 0);
    const std::string text = platform::GbkToUtf8(ReadFile(path()));
    EXPECT_EQ(
        text.rfind("; 本站配置\r\n[Vendor]\r\ntool=keep me\r\n\r\n[config]\r\nusrId = 0105\r\n"
                   "ForeignKey=stays\r\nCfgVersion=V20160921\r\n",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("szTYOpenFlagFile=/data/行情/OPENFLAG\r\n\r\n[ServerInfo1]\r\n"
                        "Extra=also stays\r\nStationId=|\r\n"),
              std::string::npos)
        << text;
    CRcvConf back;
    EXPECT_EQ(read(back), 0);
    EXPECT_TRUE(back == FullConf(kProgDir));
}

// Three records that cannot be written: a bulletin path of 255 bytes, one past kPathMaxBytes; a
// server comment containing the '|' that separates list pieces; and a value with a line break that
// would start another line. Each must return -1 and leave the bytes on disk as they were.
TEST_F(ConfFileTest, FailedWritesLeaveTheFileAsItWas) {
    const std::string before = platform::Utf8ToGbk(ConfigText({{"usrId", "1111"}}));
    WriteFile(path(), before);

    CRcvConf longPath = FullConf(kProgDir);
    longPath.szTYBulletinPath = "/" + std::string(254, 'b');
    CRcvConf separator = FullConf(kProgDir);
    separator.serverInfos.setList(1, {ServerInfo{"", "1.1.1.1", 7006, "a|b"}});
    CRcvConf lineBreak = FullConf(kProgDir);
    lineBreak.usrId = "01\r\nAuthID=forged";
    for (const CRcvConf* conf : {&longPath, &separator, &lineBreak}) {
        EXPECT_EQ(conf->WriteToIni(path()), -1);
        EXPECT_EQ(ReadFile(path()), before);
    }

    using platform::FileOp;
    // Injected access-denied failures when opening, writing or renaming must likewise return -1
    // and leave the file unchanged.
    for (FileOp op : {FileOp::Open, FileOp::Write, FileOp::Rename}) {
        platform::faults::ScopedFileFaults faults;
        faults.add({op, 0, 1, platform::FileCause::AccessDenied, 0, "Tavrel.cfg"});
        EXPECT_EQ(FullConf(kProgDir).WriteToIni(path()), -1) << platform::FileOpName(op);
        EXPECT_EQ(ReadFile(path()), before);
    }
}

}  // namespace

namespace {

// The loopback configuration the README, the demo, the load run and the
// end-to-end tests start from reads without anything to fix.
TEST(LoopbackConfig, TheTemplateReadsCompleteAndBindsToLoopback) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Tavrel.cfg");
    // LoopbackConfigText is given ports 41000 and 41001, which the later checks expect to read
    // back unchanged.
    testsupport::WriteFile(path, testsupport::LoopbackConfigText(dir.path(), 41000, 41001));
    CRcvConf conf;
    std::vector<std::string> items;
    ConfigMessages messages;
    ASSERT_EQ(0, conf.ReadFromIni(path, dir.path(), &items, &messages));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(conf.mcRcvPort1, 41000);
    EXPECT_EQ(conf.mcRcvPort2, 41001);
    EXPECT_EQ(conf.mcNetCard1, Ipv4FromOctets(127, 0, 0, 1));
    EXPECT_TRUE(conf.hasFlag(CRcvConf::kFlagBindInterfaces));
    EXPECT_FALSE(conf.tcpInUse());
    EXPECT_EQ(conf.NQHQ_File, dir.file("data/NQHQ.DBF"));
    EXPECT_EQ(conf.AuthID, "TEST0000000001");
}

}  // namespace
