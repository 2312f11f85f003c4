// The session messages as the worker handles them: every code with its
// text and level, the window messages (sent once, only while running), the
// password, the notice, and lists and texts bounded by their payload.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controller/RcvController.h"
#include "packet/PacketTypes.h"
#include "platform/Text.h"
#include "platform/WindowMessages.h"
#include "runtime/RunParams.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The module name that RcvController logs under; each count below that names a module and a level
// matches only its lines.
constexpr const char* kModule = "RcvController";

// Registers itself as the main window for its lifetime and records the number of each message sent
// to it, in order. The destructor unregisters it, so a later send finds no window rather than a
// destroyed one. The mutex guards the list between sendMessage and messages(), which returns a
// copy.
class RecordingWindow : public platform::WindowMessageTarget {
  public:
    RecordingWindow() { platform::SetMainWindow(this); }
    ~RecordingWindow() override { platform::SetMainWindow(nullptr); }
    long sendMessage(int message, const std::string&) override {
        std::lock_guard<std::mutex> g(m_);
        messages_.push_back(message);
        return 0;
    }
    std::vector<int> messages() {
        std::lock_guard<std::mutex> g(m_);
        return messages_;
    }

  private:
    std::mutex m_;
    std::vector<int> messages_;
};

// Payload of a reply as the master station sends it: the code as four little-endian bytes, then
// the text converted to GBK, then a zero unless terminated is false. For example, code 255 gives
// FF 00 00 00 before the text.
Bytes CodeAndText(int32_t code, const std::string& utf8, bool terminated = true) {
    Bytes p(4);
    for (int i = 0; i < 4; ++i) p[size_t(i)] = uint8_t(uint32_t(code) >> (8 * i));
    const std::string gbk = platform::Utf8ToGbk(utf8);
    p.insert(p.end(), gbk.begin(), gbk.end());
    if (terminated) p.push_back(0);
    return p;
}

// Payload of a disabled-ID list: the announced count as two little-endian bytes, then one
// zero-filled 18-byte entry per id holding at most its first 14 bytes. The count may differ from
// ids.size(); for example, 60000 is written as 0x60, 0xEA.
Bytes DisabledIds(uint16_t announced, const std::vector<std::string>& ids) {
    Bytes p(2 + ids.size() * 18, 0);
    p[0] = uint8_t(announced);
    p[1] = uint8_t(announced >> 8);
    for (size_t i = 0; i < ids.size(); ++i)
        std::memcpy(p.data() + 2 + i * 18, ids[i].data(), std::min<size_t>(14, ids[i].size()));
    return p;
}

// Each test gets its own temporary directory for the tables. RunParams is cleared so that
// parameters set by one test do not reach the next, and TearDown stops any controller that is
// still running.
class SessionMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        conf.NQHQ_File = dir.file("NQHQ.DBF");
        conf.NQXX_File = dir.file("NQXX.DBF");
        conf.NQXYXX_File = dir.file("NQXYXX.DBF");
        conf.szTYBulletinPath = dir.path();
        conf.szDefaultDataPath = dir.path();
        conf.AuthID = "TEST0000000001";
        conf.usrId = "ST0001";
    }
    void TearDown() override {
        if (controller) controller->Stop();
    }
    // A controller that uses TCP (its session made but not started), so
    // that requests can be queued.
    RcvController& withSession() {
        conf.rcvZSXX = 1;
        conf.NQZSXX_File = dir.file("NQZSXX.DBF");
        ServerInfo s;
        s.serverAddr = "127.0.0.1";
        // Nothing listens on this port, so the session can never connect; ChangePassword still
        // finds a session and can queue its request.
        s.port = testsupport::ClosedLoopbackPort();
        conf.serverInfos.setList(ServerInfos::kCentreOne, {s});
        return initialised();
    }
    RcvController& initialised() {
        controller = RcvController::Create(conf);
        EXPECT_EQ(0, controller->Init()) << log.dump();
        return *controller;
    }
    // A packet of the master station (over the TCP session unless flags say
    // otherwise), through the queue and one worker step.
    void feed(int8_t type, const Bytes& payload, uint8_t flags = 0x40) {
        const Bytes b = testsupport::PacketBytes(type, flags, payload);
        ASSERT_EQ(0, controller->EnqueuePacket(Packet::FromBytes(b.data(), b.size())));
        // Exactly one packet must be taken. The assertions that follow the call rely on its
        // handler having run by then.
        ASSERT_EQ(1, controller->TakePacket());
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    CRcvConf conf;
    RcvController::Ptr controller;
};

// Covers each code that DealLogonResult knows, plus 9, which it ignores. The text 拒绝 appears
// inside the quotes of each error line; with 255 it takes the place of the error code. Level 300
// is the level of the info lines and 500 of the error lines.
TEST_F(SessionMessagesTest, LogonResultsByCode) {
    struct Case {
        int32_t code;
        const char* line;  // nullptr: nothing logged
        int level;
        int message;  // 0: none
    } cases[] = {
        {0, "成功登陆行情服务器", 300, platform::kMsgLogonAccepted},
        {1, "主站报错：“拒绝” 请配置其它的行情接收方式重新登陆！", 500, 0},
        {2, "主站报错：“拒绝” 请配置有效的用户名（小站号）重新登陆！", 500, 0},
        {3, "主站报错：“拒绝” 您使用的用户名（小站号）已经在别处登陆，请退出系统。", 500, 0},
        {4, "主站报错：“拒绝” 请配置正确的用户名（小站号）重新登陆！。", 500, 0},
        {5,
         "主站报错：“拒绝” "
         "您使用的小站IP地址为非法IP地址，请联系通信公司取得正确的IP地址再重新登陆！",
         500, 0},
        {6, "主站报错：“拒绝” 请配置有效的服务器地址重新登陆！", 500, 0},
        {7, nullptr, 0, platform::kMsgChangeInitialPassword},
        {8, "主站报错：“拒绝” 请重新登陆小站！", 500, 0},
        {255, "系统发生未知错误，错误代码为 拒绝 ！", 500, 0},
        {9, nullptr, 0, 0},
    };
    // A fresh window and a fresh controller for each case, so that neither messages nor log lines
    // from one case count in the next.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        RecordingWindow window;
        log.clear();
        if (controller) controller->Stop();
        initialised();
        feed(PacketType::kLogonResult, CodeAndText(k.code, "拒绝"));
        if (k.line != nullptr) {
            EXPECT_EQ(1, log.count(k.line, kModule, k.level)) << log.dump();
        }
        // Codes 0 and 7 send exactly one message; every other code sends none.
        EXPECT_EQ(k.message != 0 ? std::vector<int>{k.message} : std::vector<int>{},
                  window.messages());
        // No log-on result ends the run, not even the codes that tell the user to exit.
        EXPECT_FALSE(controller->IsExiting());
    }
}

TEST_F(SessionMessagesTest, WindowMessagesAreSentOnlyWhileRunningAndOnce) {
    RecordingWindow window;
    RcvController& c = initialised();
    // Each accepted log-on sends its own message; repeats are not merged.
    feed(PacketType::kLogonResult, CodeAndText(0, "ok"));
    feed(PacketType::kLogonResult, CodeAndText(0, "ok"));
    // Two entries equal to the station's ID: two lines, one message.
    feed(PacketType::kDisabledIds, DisabledIds(3, {"OTHER000000001", conf.AuthID, conf.AuthID}));
    EXPECT_TRUE(c.IsExiting());
    // The loop in DealDisabledIds does not stop at the first match, so the second equal entry logs
    // again.
    EXPECT_EQ(2, log.count("行情授权ID : TEST0000000001已被禁用！系统退出！", kModule, 500));
    EXPECT_EQ(std::vector<int>({platform::kMsgLogonAccepted, platform::kMsgLogonAccepted,
                                platform::kMsgAuthorisationEnded}),
              window.messages());
    // Once exiting, packets are no longer taken in at all.
    const Bytes b = testsupport::PacketBytes(PacketType::kLogonResult, 0x40, CodeAndText(0, "ok"));
    // An exiting controller refuses new packets with -1.
    EXPECT_EQ(-1, c.EnqueuePacket(Packet::FromBytes(b.data(), b.size())));
}

TEST_F(SessionMessagesTest, DisabledIdListsAreReadWithinTheirPayload) {
    RecordingWindow window;
    RcvController& c = initialised();
    // Not this station: nothing at all.
    feed(PacketType::kDisabledIds, DisabledIds(2, {"TEST0000000002", "TEST000000000"}));
    EXPECT_FALSE(c.IsExiting());
    EXPECT_EQ(0, log.count("已被禁用"));
    // A count far beyond the payload: only the entries present are read.
    log.clear();
    // The payload holds 2 + 18 = 20 bytes, so (20 - 2) / 18 = 1 entry is present against 60000
    // announced. This is logged as a warning at level 400.
    feed(PacketType::kDisabledIds, DisabledIds(60000, {"TEST0000000003"}));
    EXPECT_EQ(1, log.count("禁用ID列表声明有 60000 项，包中只有 1 项", kModule, 400));
    EXPECT_FALSE(c.IsExiting());
    // An empty payload is shorter than the two-byte count and is dropped without a log line.
    feed(PacketType::kDisabledIds, {});
    EXPECT_FALSE(c.IsExiting());
    // Two are announced but only the first entry is present; it matches, so the run ends.
    feed(PacketType::kDisabledIds, DisabledIds(2, {conf.AuthID}));
    EXPECT_TRUE(c.IsExiting());
    EXPECT_EQ(std::vector<int>{platform::kMsgAuthorisationEnded}, window.messages());
}

TEST_F(SessionMessagesTest, ExitNoticesEndTheRunOnlyWithCode12) {
    RecordingWindow window;
    RcvController& c = initialised();
    feed(PacketType::kExitNotice, CodeAndText(13, "其他"));
    EXPECT_EQ(1, log.count("DealAuthAck 解析出未识别错误码 ： 13，不处理...", kModule, 300));
    EXPECT_FALSE(c.IsExiting());
    // A payload of two bytes cannot hold the four-byte code. ReadReply drops it, so the 12 in it
    // is never seen as a code.
    feed(PacketType::kExitNotice, Bytes{12, 0});  // too short for a code
    EXPECT_FALSE(c.IsExiting());
    feed(PacketType::kExitNotice, CodeAndText(12, "服务结束"));
    EXPECT_EQ(1, log.count("系统退出：“服务结束” ", kModule, 500));
    EXPECT_TRUE(c.IsExiting());
    EXPECT_EQ(std::vector<int>{platform::kMsgAuthorisationEnded}, window.messages());
}

TEST_F(SessionMessagesTest, NoticesAreShownAndTheirTextEndsAtTheZeroOrThePayload) {
    RcvController& c = initialised();
    const std::string gbk = platform::Utf8ToGbk("今日休市");
    Bytes text(gbk.begin(), gbk.end());
    text.push_back(0);
    text.push_back('X');  // after the zero: not part of the text
    // In multicast mode a notice over TCP is not taken; one by multicast is.
    feed(PacketType::kSpecialNotice, text);
    // Still empty: the notice sent over TCP changed nothing.
    EXPECT_EQ("", c.GetNoticeText());
    feed(PacketType::kSpecialNotice, text, 0);
    EXPECT_EQ("今日休市", c.GetNoticeText());
    EXPECT_EQ(1, log.count("特别提示：今日休市", kModule, 300));
    // No zero at all: the text is the whole payload.
    feed(PacketType::kSpecialNotice, Bytes(gbk.begin(), gbk.begin() + 4), 0);
    EXPECT_EQ("今日", c.GetNoticeText());
}

TEST_F(SessionMessagesTest, AConfirmedChangeOfARequestReplacesThePasswordAndNothingElseDoes) {
    RcvController& c = withSession();
    // The password starts as initial and nothing is pending.
    c.SetPassword("initial");
    // A confirmation that answers no request of ours.
    feed(PacketType::kPasswordResult, CodeAndText(11, "成功"));
    EXPECT_EQ("initial", c.GetPassword());
    EXPECT_EQ(1, log.count("收到修改密码成功的应答，但本站没有提出修改密码的请求，密码不变",
                           kModule, 400));
    EXPECT_EQ(0, log.count("成功修改密码！"));

    // A refusal answers the request; the password stays.
    ASSERT_EQ(0, c.ChangePassword("second", "wrong"));
    feed(PacketType::kPasswordResult, CodeAndText(8, "旧密码错误"));
    EXPECT_EQ(1, log.count("主站报错：“旧密码错误” 请确认旧密码是否正确！", kModule, 500));
    EXPECT_EQ("initial", c.GetPassword());
    // The refusal already cleared the pending request, so this confirmation is treated as a stray.
    feed(PacketType::kPasswordResult, CodeAndText(11, "成功"));
    EXPECT_EQ("initial", c.GetPassword()) << "the refused request is answered already";

    // Codes 9 and 10 are both refusals: each clears its request and logs the same line.
    for (int32_t busy : {9, 10}) {
        ASSERT_EQ(0, c.ChangePassword("second", "initial"));
        feed(PacketType::kPasswordResult, CodeAndText(busy, "忙"));
        EXPECT_EQ("initial", c.GetPassword());
    }
    EXPECT_EQ(2, log.count("主站报错：“忙” 请稍候再修改密码！", kModule, 500));

    ASSERT_EQ(0, c.ChangePassword("second", "initial"));
    feed(PacketType::kPasswordResult, CodeAndText(11, "成功"));
    EXPECT_EQ("second", c.GetPassword());
    EXPECT_EQ(1, log.count("成功修改密码！", kModule, 300));
    // Arrives after the change has been confirmed, with nothing pending; the new password stays.
    feed(PacketType::kPasswordResult, CodeAndText(255, "E42"));
    EXPECT_EQ(1, log.count("系统发生未知错误，错误代码为 E42 ！", kModule, 500));
    EXPECT_EQ("second", c.GetPassword());
    // The password appears in no log line.
    EXPECT_EQ(0, log.count("second"));
    EXPECT_EQ(0, log.count("initial"));
}

// The plain fixture makes no TCP session, so DealVersionQuery can only log the error.
TEST_F(SessionMessagesTest, AVersionQueryWithoutASessionIsLogged) {
    initialised();
    feed(PacketType::kVersionQuery, {});
    EXPECT_EQ(1, log.count("please set tcp comm handler first!", kModule, 500));
}

}  // namespace
