// The monitor protocol request by request: the bytes a client sends, in the
// segments it sends them, against the exact reply bytes (GBK) the station
// owes it after each segment, and what the log keeps of the replies.
#include "monitor/QuerySession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Ipv4Text.h"
#include "monitor/QueryHost_test_support.h"
#include "monitor/RunStatusReply.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

using velk::concurrent::SharedPtr;

// Expected replies are written in UTF-8 and converted with the same routine the code uses, so each
// check compares GBK bytes with GBK bytes.
std::string G(const std::string& utf8) {
    return platform::Utf8ToGbk(utf8);
}

const std::string kHeartBeat = "type=HeartBeat\r\n\r\n";
const std::string kVersion100 = "type=Version\r\nversion=1.00\r\n\r\n";
// Builds an error reply as the session sends it: the code, CR LF, the text field, and the closing
// empty line, all in GBK.
std::string Error(const std::string& codeAndText) {
    return G("type=Error\r\nerror=" + codeAndText + "\r\n\r\n");
}
const std::string kUnknownField = Error("UnknownField\r\ntext=消息中有多余或未知的字段");
const std::string kUnknownMessage = Error("UnknownMessage\r\ntext=收到未知类型的消息");
const std::string kNeedType = Error("NeedMessageType\r\ntext=消息的第一个字段并非type字段");
const std::string kMalformed =
    Error("MalformedMessage\r\ntext=消息中的行不符合“字段名=字段值”的格式");
const std::string kBadName = Error("InvalidFieldName\r\ntext=字段名中有非法字符");
const std::string kMissing = Error("MissingField\r\ntext=消息中缺少了必要的字段");
// The client's value follows the fixed text directly, as ErrorReply appends it. ASCII values pass
// through G unchanged.
std::string InvalidVersion(const std::string& given) {
    return Error(
        "InvalidVersion\r\ntext=用户通过SetVersion消息设置的版本号无效，格式必须是0.00, "
        "您当前输入为" +
        given);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each step is fed as one receive call, so a message split across steps exercises the reader's
// buffering between reads.
struct Step {
    std::string sent;     // one received segment
    std::string replies;  // everything answered for it, in order
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

class QuerySessionTest : public ::testing::Test {
  protected:
    // Registering the default version gives each new session a handler; without it, every type
    // other than the three version messages would get UnknownMessage.
    QuerySessionTest() : host(new FakeQueryHost), registry(SharedPtr<QueryHost>(host)) {
        registry.registerVersion(VersionRegistry::kDefaultVersion);
    }

    // Every reply the session gives for one segment.
    std::string feed(QuerySession& s, const std::string& bytes) {
        // The sink accepts every reply, so receive must return true. Replies to several messages
        // in one segment are concatenated in order.
        std::string out;
        EXPECT_TRUE(s.receive(bytes, [&out](const std::string& r) {
            out += r;
            return true;
        }));
        return out;
    }

    // Members are built in declaration order, so the fake clock is in place before the registry
    // and the sessions use it.
    platform::ScopedFakeClock clock;  // 2017-02-13 09:30:00 local
    SharedPtr<FakeQueryHost> host;
    VersionRegistry registry;
    // Captures log events for the whole fixture, so events from every session in one test
    // accumulate here.
    testsupport::CaptureAppender log;
};

TEST_F(QuerySessionTest, AnswersEveryRequestByteForByte) {
    const std::string longLine(1000, 'a');
    // The long-line cases trace the 1000-byte cut. 1000 'a's with no line feed become a line of
    // their own; that line has no '=' and makes the message MalformedMessage. In reads of 512, the
    // 497+512+191 = 1200 'a's after the type line are cut after 1000 in the same way. By contrast,
    // 990 'a's plus "=b" stay under the cut and parse as a name, which is answered UnknownField.
    const std::vector<Case> cases = {
        {"names and the type are case-insensitive, blanks around them ignored",
         {{"type=heartbeat\n\n", kHeartBeat}, {"  TyPe \t=\t HeartBeat  \t\r\n\r\n", kHeartBeat}}},
        {"LF and CR LF are alike",
         {{"type=QUERYVERSION\r\n\r\n", kVersion100}, {"type=queryversion\n\n", kVersion100}}},
        {"blank lines between messages are harmless",
         {{"\n\r\n \t\ntype=heartbeat\n\n\n\n", kHeartBeat}}},
        {"several messages in one segment, answered in order",
         {{"type=heartbeat\n\ntype=QueryVersion\r\n\r\ntype=nothing\n\n",
           kHeartBeat + kVersion100 + kUnknownMessage}}},
        {"a message split over segments is answered at its empty line",
         {{"ty", ""}, {"pe=heart", ""}, {"beat\r", ""}, {"\n", ""}, {"\r\n", kHeartBeat}}},
        {"the fixed replies",
         {{"type=QUERYSUPPORTEDVERSION\n\n", "type=SupportedVersion\r\nversion=1.00\r\n\r\n"},
          {"type=QUERYSTATICSTATUS\n\n",
           "type=StaticStatus\r\nprogVersion=20170213\r\nsystemType=NQ\r\n\r\n"},
          {"type=QUERYDATETIME\n\n", "type=DateTime\r\ndate=2017-02-13\r\ntime=09:30:00\r\n\r\n"}}},
        {"surplus fields",
         {{"type=QUERYRUNSTATUS\nx=1\n\n", kUnknownField},
          {"type=heartbeat\nx=1\n\n", kUnknownField},
          {"type=nothing\nx=1\n\n", kUnknownField},
          {"type=QUERYVERSION\nx=1\n\n", kUnknownField},
          {"type=QUERYSUPPORTEDVERSION\nx=1\n\n", kUnknownField}}},
        {"unknown types, the empty type among them",
         {{"type=QUERYRUNSTATUSX\n\n", kUnknownMessage}, {"type=\n\n", kUnknownMessage}}},
        {"the first field must be type",
         {{"version=1.00\n\n", kNeedType}, {"types=heartbeat\n\n", kNeedType}}},
        {"a line without equals sign",
         {{"type=heartbeat\nno equals sign\n\n", kMalformed}, {"heartbeat\n\n", kMalformed}}},
        {"names hold digits, letters, '.', '_' and nothing else",
         {{"type=heartbeat\nmy-field=1\n\n", kBadName},
          {"ty-pe=heartbeat\n\n", kBadName},
          {"type=heartbeat\nA.b_9=x\n\n", kUnknownField},
          {"type=heartbeat\n=x\n\n", kUnknownField},
          {"type=heartbeat\n" + G("名字") + "=x\n\n", kBadName}}},
        {"SETVERSION",
         {{"type=SETVERSION\nversion=1.00\n\n", kVersion100},
          {"type=setversion\r\nVersion = 1.00 \r\nextra=ignored\r\n\r\n", kVersion100},
          {"type=SETVERSION\nversion=2.00\n\n", InvalidVersion("2.00")},
          {"type=SETVERSION\nversion=1.0\n\n", InvalidVersion("1.0")},
          {"type=SETVERSION\nversion=10.0\n\n", InvalidVersion("10.0")},
          {"type=SETVERSION\nversion=1..0\n\n", InvalidVersion("1..0")},
          {"type=SETVERSION\nversion=v1.0\n\n", InvalidVersion("v1.0")},
          {"type=SETVERSION\nversion=0.00\n\n", InvalidVersion("0.00")},
          {"type=SETVERSION\nversion=\n\n", InvalidVersion("")},
          {"type=SETVERSION\nrelease=1.00\n\n", kUnknownField},
          {"type=SETVERSION\n\n", kMissing},
          {"type=queryversion\n\n", kVersion100}}},
        {"the value an InvalidVersion error shows is the client's own bytes",
         {{"type=SETVERSION\nversion=" + G("版本") + "\n\n", InvalidVersion("版本")}}},
        {"a message of 1005 lines is answered as its first 1000",
         {{"type=heartbeat\n" + Repeat("a=b\n", 999) + Repeat("bad\n", 5) + "\n", kUnknownField},
          {"type=heartbeat\n" + Repeat("a=b\n", 998) + "bad\n\n", kMalformed},
          {"type=heartbeat\n\n", kHeartBeat}}},
        {"1000 bytes without a line feed are one line of the message they belong to",
         {{"type=heartbeat\nv=" + std::string(1000, '1'), ""}, {"\n\n", kUnknownField}}},
        {"the bytes after such a line start a new one",
         {{"type=heartbeat\n" + longLine, ""}, {"=b\n\n", kMalformed}}},
        {"1200 bytes without a line feed in reads of 512",
         {{"type=heartbeat\n" + std::string(497, 'a'), ""},
          {std::string(512, 'a'), ""},
          {std::string(191, 'a') + "=b\n\n", kMalformed}}},
        {"without the cut the same name would be valid",
         {{"type=heartbeat\n" + std::string(990, 'a') + "=b\n\n", kUnknownField}}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh session, so a SETVERSION in one case cannot change the version
        // the next case sees. Within a case, steps share the session and its buffered bytes.
        QuerySession session(registry);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(c.steps[i].replies, feed(session, c.steps[i].sent))
                << c.name << ", segment " << i;
        }
    }
}

TEST_F(QuerySessionTest, RepliesAreGbkOnTheWire) {
    QuerySession session(registry);
    // "nothing" is a type the default handler does not know, so the reply is UnknownMessage. The
    // bytes below are written out directly rather than through G, so the conversion itself is
    // checked.
    const std::string reply = feed(session, "type=nothing\n\n");
    // 收到未知类型的消息
    const std::string gbk =
        "\xca\xd5\xb5\xbd\xce\xb4\xd6\xaa\xc0\xe0\xd0\xcd\xb5\xc4\xcf\xfb\xcf\xa2";
    EXPECT_EQ("type=Error\r\nerror=UnknownMessage\r\ntext=" + gbk + "\r\n\r\n", reply);
    // “字段名=字段值”
    EXPECT_NE(std::string::npos, feed(session, "x\n\n")
                                     .find("\xa1\xb0\xd7\xd6\xb6\xce\xc3\xfb=\xd7\xd6\xb6\xce"
                                           "\xd6\xb5\xa1\xb1"));
}

// Of the six replies, only the two Version replies and the InvalidVersion error are logged, in
// reply order. The heartbeat, run-status and date-time replies leave nothing in the log.
TEST_F(QuerySessionTest, LogsErrorsAndVersionRepliesWithoutTheirLineBreaks) {
    QuerySession session(registry);
    feed(session, "type=SETVERSION\nversion=1.00\n\n");
    feed(session, "type=SETVERSION\nversion=2.00\n\n");
    feed(session, "type=heartbeat\n\ntype=queryrunstatus\n\ntype=QUERYDATETIME\n\n");
    feed(session, "type=QUERYVERSION\n\n");
    const auto events = log.events();
    ASSERT_EQ(3u, events.size()) << log.dump();
    EXPECT_EQ("QueryConnection", events[0].module);
    EXPECT_EQ(velk::LevelInfo, events[0].level);
    // Removing each CR LF runs the fields together, and the empty line at the end disappears
    // entirely.
    EXPECT_EQ("type=Versionversion=1.00", events[0].text);
    EXPECT_EQ("QueryConnection", events[1].module);
    EXPECT_EQ(velk::LevelError, events[1].level);
    EXPECT_EQ(
        "错误日志type=Errorerror=InvalidVersiontext="
        "用户通过SetVersion消息设置的版本号无效，格式必须"
        "是0.00, 您当前输入为2.00",
        events[1].text);
    EXPECT_EQ("type=Versionversion=1.00", events[2].text);
}

// The sink returns false after the first reply, which stops the reader, so the second complete
// message in the same segment is never answered.
TEST_F(QuerySessionTest, AStoppedSinkLeavesTheRestUnanswered) {
    QuerySession session(registry);
    int replies = 0;
    EXPECT_FALSE(session.receive("type=heartbeat\n\ntype=heartbeat\n\n", [&](const std::string&) {
        ++replies;
        return false;
    }));
    EXPECT_EQ(1, replies);
}

// --- RunStatus ----------------------------------------------------------------

MonitorStatus BusyStation() {
    // Every field gets a distinct value, so a field shown in the wrong place, or missing, changes
    // the expected text.
    MonitorStatus s;
    s.tcpStatus = 1;
    s.stationId = "000123";
    s.hasServer = true;
    s.serverAddress = "10.1.2.3";
    s.serverPort = 7006;
    s.mcastStatus = 1;
    // After the presence flag, the values appear in the reply as udpChannel, udpAddress, udpPort
    // and udpBindInf, in that order.
    s.primary = {true, 2000011, Ipv4FromOctets(239, 20, 0, 11), 4003, Ipv4FromOctets(127, 0, 0, 1)};
    s.backup = {true, 2100011, Ipv4FromOctets(239, 21, 0, 11), 4004, Ipv4FromOctets(127, 0, 0, 2)};
    s.queueLength = 3;
    s.outOfOrderPackets = 4;
    s.bytesReceived = 123456789012LL;
    s.packetsReceived = 5000000000LL;
    s.errorPackets = 6;
    s.lostPackets = 7;
    s.marketStateText = "上午开市";
    s.openTimeText = "9:30-11:30 13:00-15:00";
    // The second number of each pair is shown as a time: 93005 gives 09:30:05 and 0 gives
    // 00:00:00. The NQXX value 9300512 also carries hundredths and gives 09:30:05.12.
    s.nqxx = {8001, 9300512};
    s.nqhq = {8002, 93005};
    s.nqxyxx = {12, 93001};
    s.nqzsxx = {13, 0};
    s.nqfgksbxx = {14, 150000};
    s.nqfgkcjxx = {15, 235959};
    s.receivedFileCount = 2;
    return s;
}

// The tail shared by every RunStatus reply below, written in UTF-8 and converted with the rest of
// the expected text.
const char* const kCountsAndTables =
    "numOfToDealPkts=3\r\nnumOfSeqErrPkts=4\r\nnumOfBytes=123456789012\r\n"
    "numOfPkts=5000000000\r\nnumOfErrPkts=6\r\nnumOfLostPkts=7\r\n"
    "marketStatus=上午开市\r\nmarketOpenTime=9:30-11:30 13:00-15:00\r\n"
    "numOf_NQXX=8001\r\nNQXX_QuotaTime=09:30:05.12\r\n"
    "numOf_NQHQ=8002\r\nNQHQ_QuotaTime=09:30:05\r\n"
    "numOf_NQXYXX=12\r\nNQXYXX_QuotaTime=09:30:01\r\n"
    "numOf_NQZSXX=13\r\nNQZSXX_QuotaTime=00:00:00\r\n"
    "numOf_NQFGKSBXX=14\r\nNQFGKSBXX_QuotaTime=15:00:00\r\n"
    "numOf_NQFGKCJXX=15\r\nNQFGKCJXX_QuotaTime=23:59:59\r\n"
    "numOfTyFile=2\r\n\r\n";

// With only the bind-interfaces flag set, the TCP side shows BAD with an empty userId and a space
// in each server field. Both channels are shown in full, including their bound interfaces.
TEST(RunStatusReply, MulticastOnlyShowsTheChannelsAndSpacesForTheServer) {
    CRcvConf conf;
    conf.dwFlag = CRcvConf::kFlagBindInterfaces;
    MonitorStatus s = BusyStation();
    s.tcpStatus = 0;
    s.stationId.clear();
    EXPECT_EQ(G(std::string("type=RunStatus\r\n"
                            "tcpCommStatus=BAD\r\nuserId=\r\nserverAddress= \r\nserverPort= \r\n"
                            "ucpCommStatus=OK\r\n"
                            "udpChannel=2000011\r\nudpAddress=239.20.0.11\r\nudpPort=4003\r\n"
                            "udpBindInf=127.0.0.1\r\n"
                            "udpChannel2=2100011\r\nudpAddress2=239.21.0.11\r\nudpPort2=4004\r\n"
                            "udpBindInf2=127.0.0.2\r\n") +
                kCountsAndTables),
              RunStatusReply(conf, s));
}

// With rcv_Mcast set to 1, the eight channel fields hold a space even though the status has both
// channels present.
TEST(RunStatusReply, TcpOnlyShowsTheServerAndSpacesForTheEightChannelFields) {
    CRcvConf conf;
    conf.rcv_Mcast = 1;
    conf.dwFlag = CRcvConf::kFlagBindInterfaces;
    MonitorStatus s = BusyStation();
    s.mcastStatus = 0;
    EXPECT_EQ(G(std::string("type=RunStatus\r\n"
                            "tcpCommStatus=OK\r\nuserId=000123\r\nserverAddress=10.1.2.3\r\n"
                            "serverPort=7006\r\nucpCommStatus=BAD\r\n"
                            "udpChannel= \r\nudpAddress= \r\nudpPort= \r\nudpBindInf= \r\n"
                            "udpChannel2= \r\nudpAddress2= \r\nudpPort2= \r\nudpBindInf2= \r\n") +
                kCountsAndTables),
              RunStatusReply(conf, s));
}

TEST(RunStatusReply, BothWaysWithoutBindingOrCurrentServer) {
    // Multicast for the snapshot tables, NQZSXX.DBF over TCP: both apply.
    CRcvConf conf;
    conf.rcvZSXX = 1;
    MonitorStatus s = BusyStation();
    s.tcpStatus = 0;
    s.hasServer = false;
    s.mcastStatus = 0;
    // Converted back to UTF-8 so that the expected slices can be written as plain text.
    const std::string reply = platform::GbkToUtf8(RunStatusReply(conf, s));
    EXPECT_NE(std::string::npos,
              reply.find("tcpCommStatus=BAD\r\nuserId=000123\r\nserverAddress= \r\nserverPort= "
                         "\r\nucpCommStatus=BAD\r\nudpChannel=2000011\r\nudpAddress=239.20.0.11\r\n"
                         "udpPort=4003\r\nudpBindInf= \r\nudpChannel2=2100011\r\n"))
        << reply;
    EXPECT_NE(std::string::npos, reply.find("udpBindInf2= \r\nnumOfToDealPkts=3\r\n")) << reply;

    // Before the channels exist their fields hold a space too.
    s.primary.present = s.backup.present = false;
    EXPECT_NE(std::string::npos,
              platform::GbkToUtf8(RunStatusReply(conf, s)).find("udpChannel= \r\nudpAddress= "))
        << reply;
}

// Each run-status request reads the host's snapshot anew. Changing packetsReceived between
// requests changes the second reply, and the fake counts exactly two reads.
TEST_F(QuerySessionTest, RunStatusComesFromTheHostAtEachRequest) {
    host->conf.dwFlag = CRcvConf::kFlagBindInterfaces;
    MonitorStatus s = BusyStation();
    host->setStatus(s);
    QuerySession session(registry);
    const std::string first = feed(session, "type=QueryRunStatus\n\n");
    EXPECT_EQ(RunStatusReply(host->conf, s), first);
    EXPECT_NE(std::string::npos, first.find(G("marketStatus=上午开市\r\n")));
    s.packetsReceived = 5000000001LL;
    host->setStatus(s);
    EXPECT_NE(std::string::npos,
              feed(session, "type=QUERYRUNSTATUS\n\n").find("numOfPkts=5000000001\r\n"));
    EXPECT_EQ(2, host->statusReads());
}

TEST(VersionRegistry, ListsItsVersionsAndTheServiceChecksForTheDefault) {
    testsupport::CaptureAppender log;
    // A registry with no versions fails CheckDefaultVersion and logs one error under QuerySupport.
    // Only session-level messages are sent in this test, so the empty host pointer is never used.
    VersionRegistry empty{SharedPtr<QueryHost>()};
    EXPECT_FALSE(CheckDefaultVersion(empty));
    EXPECT_EQ(1, log.count("没有设置小站监控缺省版本，缺省版本应该为 1.00 版", "QuerySupport",
                           velk::LevelError))
        << log.dump();

    VersionRegistry two{SharedPtr<QueryHost>()};
    two.registerVersion(100);
    two.registerVersion(205);
    EXPECT_TRUE(CheckDefaultVersion(two));
    // The list holds one version line per registered version, here 1.00 and then 2.05.
    EXPECT_EQ("version=1.00\r\nversion=2.05\r\n", two.supportedList());
    ASSERT_NE(nullptr, two.find(205));
    QuerySession session(two);
    std::string out;
    session.receive("type=SETVERSION\nversion=2.05\n\ntype=QUERYSUPPORTEDVERSION\n\n",
                    [&out](const std::string& r) {
                        out += r;
                        return true;
                    });
    EXPECT_EQ(
        "type=Version\r\nversion=2.05\r\n\r\n"
        "type=SupportedVersion\r\nversion=1.00\r\nversion=2.05\r\n\r\n",
        out);
    // SETVERSION 2.05 succeeded, so the session keeps 205 for every later message.
    EXPECT_EQ(205u, session.version());
}

}  // namespace
