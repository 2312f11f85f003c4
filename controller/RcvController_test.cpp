/*
 * Tests the receive controller's bounded packet and command queues, the drain of a full queue, and
 * sequence and loss counting. They also cover failover between the primary and backup channels on
 * silence or damaged packets, and the multicast and TCP status values. Most tests drive the worker
 * by hand through EnqueuePacket, TakePacket and CheckChannels under a fake clock, so each step is
 * deterministic. Tests that call Start run the real threads, the failover timer or loopback
 * multicast, and poll for results. Each test builds its controller through the fixture and stops
 * it in TearDown.
 */
#include "controller/RcvController.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "config/Ipv4Text.h"
#include "files/FileHandler.h"
#include "packet/PacketTypes.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/WindowMessages.h"
#include "quotes/TyQuotaHandler.h"
#include "runtime/RunParams.h"
#include "runtime/Timer.h"
#include "tests/support/LoopbackTcp.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePacket.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kModule = "RcvController";

// Ports of this test process alone (each test case runs as a process of its
// own under CTest), so that runs side by side never hear each other.
uint16_t TestPort(int k) {
    // For example, pid 1234 gives 1234 % 997 = 237, so TestPort(k) is 22370 + k. The base of 20000
    // keeps these ports apart from the file tests' base of 30000.
    return uint16_t(20000 + int(getpid()) % 997 * 10 + k);
}

// A packet as the master station sends it: no checksum, no cipher, no
// compression.
Bytes WirePacket(uint32_t channelId, uint32_t seqNo, int8_t type, const Bytes& payload = {}) {
    // The fourth argument of 0 leaves every flag off, giving the plain form described above.
    return testsupport::ClearPacketBytes(channelId, seqNo, type, 0, payload);
}

Packet::Ptr MakePacket(uint32_t channelId, uint32_t seqNo, int8_t type = 22) {
    Bytes b = WirePacket(channelId, seqNo, type);
    // The packet is built from wire bytes, so it is parsed just as a received datagram would be.
    return Packet::FromBytes(b.data(), b.size());
}

// Records the window messages the controller sends.
class RecordingWindow : public platform::WindowMessageTarget {
  public:
    // Messages can come from the controller's threads, so recording and reading are both done
    // under the mutex.
    RecordingWindow() { platform::SetMainWindow(this); }
    ~RecordingWindow() override { platform::SetMainWindow(nullptr); }
    long sendMessage(int message, const std::string& text) override {
        std::lock_guard<std::mutex> g(m_);
        messages_.emplace_back(message, text);
        return 0;
    }
    std::vector<std::pair<int, std::string>> messages() {
        std::lock_guard<std::mutex> g(m_);
        return messages_;
    }

  private:
    std::mutex m_;
    std::vector<std::pair<int, std::string>> messages_;
};

class RcvControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        velk::RunParams::instance().clear();
        // checkTraffic is 1 by default here; the drain test varies it.
        velk::RunParams::instance().checkTraffic = 1;
        conf.NQHQ_File = dir.file("NQHQ.DBF");
        conf.NQXX_File = dir.file("NQXX.DBF");
        conf.NQXYXX_File = dir.file("NQXYXX.DBF");
        conf.NQZSXX_File = dir.file("NQZSXX.DBF");
        conf.NQFGKSBXX_File = dir.file("NQFGKSBXX.DBF");
        conf.NQFGKCJXX_File = dir.file("NQFGKCJXX.DBF");
        conf.szTYBulletinPath = dir.path();
        conf.szDefaultDataPath = dir.path();
        conf.dwFlag = CRcvConf::kFlagBindInterfaces;
        conf.mcNetCard1 = conf.mcNetCard2 = Ipv4FromOctets(127, 0, 0, 1);
        conf.mcRcvAddr1 = Ipv4FromOctets(239, 255, 9, 1);
        conf.mcRcvAddr2 = Ipv4FromOctets(239, 255, 9, 2);
    }
    // RunParams is cleared again after the stop, so no setting leaks into the next test in the
    // same process.
    void TearDown() override {
        if (controller) controller->Stop();
        velk::RunParams::instance().clear();
    }

    RcvController& make() {
        controller = RcvController::Create(conf);
        return *controller;
    }
    RcvController& initialised() {
        make();
        // EXPECT rather than ASSERT: a failed Init is reported with the log, and the test still
        // gets the controller back.
        EXPECT_EQ(0, controller->Init()) << log.dump();
        return *controller;
    }
    // One packet through the queue and the worker's step.
    void feed(uint32_t channelId, uint32_t seqNo, int8_t type = 22) {
        ASSERT_EQ(0, controller->EnqueuePacket(MakePacket(channelId, seqNo, type)));
        ASSERT_EQ(1, controller->TakePacket());
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    CRcvConf conf;
    RcvController::Ptr controller;
};

TEST_F(RcvControllerTest, FullQueueHoldsProducersUntilATakeAndReleasesThemOnStop) {
    RcvController& c = initialised();
    for (size_t i = 0; i < RcvController::kQueueLimit; ++i)
        ASSERT_EQ(0, c.EnqueuePacket(MakePacket(kPrimaryChannelId, uint32_t(i + 1))));
    EXPECT_EQ(int(RcvController::kQueueLimit), c.GetQueueLength());

    // 99 is a sentinel: while it stays, the producer has not returned from EnqueuePacket.
    std::atomic<int> first{99};
    std::thread producer([&] { first = c.EnqueuePacket(MakePacket(kPrimaryChannelId, 5000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(99, first.load()) << "a producer must wait while 2048 packets are queued";
    ASSERT_EQ(1, c.TakePacket());
    producer.join();
    EXPECT_EQ(0, first.load());
    // After one take, the waiting packet fills the freed slot, so the length is back at the limit.
    EXPECT_EQ(int(RcvController::kQueueLimit), c.GetQueueLength());

    // Two producers wait on the full queue; stopping must not hang on them.
    std::atomic<int> waiting[2] = {99, 99};
    // The command queue is filled to the same limit, so the extra command below also blocks.
    for (size_t i = 0; i < RcvController::kQueueLimit; ++i)
        ASSERT_EQ(0, c.PostCommand({RcvController::kCheckChannels, 0}));
    std::thread a([&] { waiting[0] = c.EnqueuePacket(MakePacket(kPrimaryChannelId, 6000)); });
    std::thread cmd([&] { waiting[1] = c.PostCommand({RcvController::kCheckChannels, 0}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Stop();
    a.join();
    cmd.join();
    // Stop wakes both blocked producers with -1 instead of leaving them waiting forever.
    EXPECT_EQ(-1, waiting[0].load());
    EXPECT_EQ(-1, waiting[1].load());
    // Once stopping, nothing more is taken in.
    EXPECT_EQ(-1, c.EnqueuePacket(MakePacket(kPrimaryChannelId, 7000)));
    // A stopped controller also empties its queue.
    EXPECT_EQ(0, c.GetQueueLength());
}

TEST_F(RcvControllerTest, DrainOfAFullQueueCountsEveryPacketAndDispatchesNone) {
    struct Case {
        int queued;
        int16_t checkTraffic;
        bool drained;
    };
    // With checkTraffic 1, 2044 queued packets (four short of the 2048 limit) trigger a drain and
    // 2043 do not. With checkTraffic 0, even a full 2048 does not.
    const Case cases[] = {{2044, 1, true}, {2043, 1, false}, {2048, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.queued << " queued, checkTraffic " << k.checkTraffic);
        velk::RunParams::instance().checkTraffic = k.checkTraffic;
        log.clear();
        // Each case stops the previous controller and starts a fresh one, so no queue or count
        // carries over between cases.
        if (controller) controller->Stop();
        RcvController& c = initialised();
        for (int i = 0; i < k.queued; ++i)
            ASSERT_EQ(0, c.EnqueuePacket(MakePacket(kPrimaryChannelId, uint32_t(i + 1))));

        EXPECT_EQ(k.drained, c.DrainIfFull());
        EXPECT_EQ(k.drained ? 1 : 0, log.count("数据队列满，请检查!", kModule, 200));
        EXPECT_EQ(k.drained ? 0 : k.queued, c.GetQueueLength());
        // A drain counts every packet it removes as received, but produces no errors or losses.
        EXPECT_EQ(k.drained ? k.queued : 0, c.GetPacketsReceived());
        EXPECT_EQ(0, c.GetErrorPackets());
        EXPECT_EQ(0, c.GetLostPackets());
        EXPECT_EQ(0, c.GetQuoteHandler()->queueLength()) << "a drained packet is never dispatched";
    }
    // Sequence tracking went on through the drain: the next packet in
    // sequence is no loss, and a normal take dispatches it.
    velk::RunParams::instance().checkTraffic = 1;
    controller->Stop();
    RcvController& c = initialised();
    // Sequence numbers 1 to 2044 are drained, so 2045 is the next one expected.
    for (int i = 0; i < 2044; ++i) c.EnqueuePacket(MakePacket(kPrimaryChannelId, uint32_t(i + 1)));
    ASSERT_TRUE(c.DrainIfFull());
    feed(kPrimaryChannelId, 2045);
    EXPECT_EQ(0, c.GetLostPackets());
    EXPECT_EQ(1, c.GetQuoteHandler()->queueLength());
}

TEST_F(RcvControllerTest, SilentPrimaryIsReplacedOnceAndNotTakenBackWhileTheBackupDelivers) {
    platform::ScopedFakeClock clock;
    RcvController& c = initialised();
    ASSERT_EQ(c.GetPrimaryIndex(), c.GetActiveIndex());
    // The fake clock only moves when the test advances it, so silence is measured exactly in these
    // steps.
    uint32_t backupSeq = 1;
    // 31 seconds: the backup delivers every second, the primary is silent.
    for (int s = 0; s < 31; ++s) {
        clock.advance(1000);
        feed(kBackupChannelId, backupSeq++);
        // The check runs every third second, as the failover timer does.
        if (s % 3 == 2) c.CheckChannels();
    }
    // After 31 s of primary silence, one more check makes the switch to the backup.
    c.CheckChannels();
    EXPECT_EQ(c.GetBackupIndex(), c.GetActiveIndex());
    EXPECT_EQ(1,
              log.count("信道 2000011 接收行情不正常，现转由信道 2100011 继续接收", kModule, 400))
        << log.dump();
    // Switching resets the new channel's expected sequence to 0. Its next packet, even one 500
    // ahead, therefore starts a new sequence and counts no loss.
    EXPECT_EQ(0u, c.GetChannel(c.GetBackupIndex())->nextSeq);
    // The new channel's next packet starts a sequence: no loss counted.
    feed(kBackupChannelId, backupSeq + 500);
    EXPECT_EQ(0, c.GetLostPackets());

    // The primary comes back; both deliver for a minute: nothing switches.
    uint32_t primarySeq = 1;
    for (int s = 0; s < 60; ++s) {
        clock.advance(1000);
        feed(kPrimaryChannelId, primarySeq++);
        feed(kBackupChannelId, backupSeq++ + 500);
        if (s % 3 == 2) c.CheckChannels();
    }
    EXPECT_EQ(c.GetBackupIndex(), c.GetActiveIndex());
    // Through a minute of both channels delivering there is still only the one switch message: the
    // controller does not switch back to the primary.
    EXPECT_EQ(1, log.count("现转由信道", kModule));
    EXPECT_EQ(1, c.GetMcastStatus());
}

TEST_F(RcvControllerTest, APrimaryThatDeliversOnlyDamagedPacketsGivesWayToTheBackup) {
    platform::ScopedFakeClock clock;
    RcvController& c = initialised();
    // CRC-32 announced, but the header's value is not the payload's.
    Bytes damaged = WirePacket(kPrimaryChannelId, 0, 22, Bytes(16, 'x'));
    // Offset 9 is set to 0x10, which marks the CRC as present, while the header value stays one
    // that does not match the payload.
    damaged[9] = 0x10;
    for (uint32_t seq = 1; seq <= 31; ++seq) {
        clock.advance(1000);
        // Offset 4 takes the loop's seq, so each damaged packet differs from the last.
        damaged[4] = uint8_t(seq);
        ASSERT_EQ(0, c.EnqueuePacket(Packet::FromBytes(damaged.data(), damaged.size())));
        ASSERT_EQ(1, c.TakePacket());
        feed(kBackupChannelId, seq);
        if (seq % 3 == 0) c.CheckChannels();
    }
    c.CheckChannels();
    EXPECT_EQ(c.GetBackupIndex(), c.GetActiveIndex()) << log.dump();
    EXPECT_EQ(1,
              log.count("信道 2000011 接收行情不正常，现转由信道 2100011 继续接收", kModule, 400));
    // Every packet is still counted as it was.
    EXPECT_EQ(62, c.GetPacketsReceived());
    EXPECT_EQ(31, c.GetErrorPackets());
    // Each clean backup packet has no payload and counts 20 bytes, the same size the loopback test
    // counts per idle packet.
    EXPECT_EQ(31 * int64_t(damaged.size()) + 31 * 20, c.GetBytesReceived());
}

TEST_F(RcvControllerTest, BothChannelsSilentKeepTheActiveOneAndMulticastFallsToZeroAfterAMinute) {
    platform::ScopedFakeClock clock;
    RcvController& c = initialised();
    // Both channels are silent, so there is nothing better to switch to and the primary stays
    // active.
    clock.advance(31000);
    c.CheckChannels();
    EXPECT_EQ(c.GetPrimaryIndex(), c.GetActiveIndex());
    EXPECT_EQ(1, c.GetMcastStatus());
    clock.advance(29000);  // 60 s: still within the minute
    c.CheckChannels();
    EXPECT_EQ(1, c.GetMcastStatus());
    // One millisecond past the minute of total silence, the multicast status drops to 0.
    clock.advance(1);
    c.CheckChannels();
    EXPECT_EQ(0, c.GetMcastStatus());
    EXPECT_EQ(0, log.count("现转由信道", kModule));
    // The backup speaks again: multicast is alive, and the silent primary
    // gives way to it.
    feed(kBackupChannelId, 1);
    c.CheckChannels();
    EXPECT_EQ(1, c.GetMcastStatus());
    EXPECT_EQ(c.GetBackupIndex(), c.GetActiveIndex());
}

TEST_F(RcvControllerTest, AReceiverWithoutItsSocketShowsInTheMulticastStatus) {
    platform::ScopedFakeClock clock;
    RcvController& c = initialised();
    feed(kPrimaryChannelId, 1);
    c.CheckChannels();
    ASSERT_EQ(1, c.GetMcastStatus());
    // The backup's receiver lost its socket: data still come on the primary,
    // but the station cannot fail over and must say so.
    c.SetReceiverState(kBackupChannelId, false);
    EXPECT_EQ(0, c.GetMcastStatus());
    c.SetReceiverState(kPrimaryChannelId, false);
    c.SetReceiverState(kBackupChannelId, true);
    EXPECT_EQ(0, c.GetMcastStatus());
    c.SetReceiverState(kPrimaryChannelId, true);
    EXPECT_EQ(1, c.GetMcastStatus());
    // An unknown channel id is ignored and leaves the status unchanged.
    c.SetReceiverState(12345, false);  // no such channel
    EXPECT_EQ(1, c.GetMcastStatus());
}

TEST_F(RcvControllerTest, ChannelSilenceIsMeasuredAcrossTheTickWrap) {
    platform::ScopedFakeClock clock;
    // The tick starts 5000 ms before the 32-bit wrap.
    clock.setTick(0xFFFFFFFFu - 5000);
    RcvController& c = initialised();
    clock.advance(10000);  // the tick wrapped; 10 s of silence, not 4 billion ms
    // The silence is the unsigned difference, 10000 ms, which is under the minute. Measured as a
    // huge gap instead, the status would fall to 0.
    c.CheckChannels();
    EXPECT_EQ(1, c.GetMcastStatus());
    EXPECT_EQ(c.GetPrimaryIndex(), c.GetActiveIndex());
}

TEST_F(RcvControllerTest, FailoverTimerPostsTheCheckEveryThreeSecondsUntilStopped) {
    platform::ScopedFakeClock clock;
    // Both channels share one port; nothing is sent here, so the channels only need to open.
    conf.mcRcvPort1 = conf.mcRcvPort2 = TestPort(1);
    RcvController& c = initialised();
    ASSERT_EQ(0, c.Start()) << log.dump();
    int32_t id = c.GetFailoverTimerId();
    ASSERT_NE(velk::util::Timer::invalidId, id);
    // 21 periods of silence on both channels (63 s): each period the timer
    // posts the check and registers itself anew.
    for (int period = 0; period < 21; ++period) {
        clock.advance(3000);
        bool rescheduled = false;
        // Each period the timer fires on the clock advance and registers itself anew under a fresh
        // id. The test polls for at most 500 × 2 ms for that new id.
        for (int i = 0; i < 500 && !rescheduled; ++i) {
            rescheduled = c.GetFailoverTimerId() != id;
            if (!rescheduled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(rescheduled) << "period " << period;
        id = c.GetFailoverTimerId();
    }
    // 63 s of silence on both channels is past the minute, so the check the timer posted drops the
    // status to 0.
    for (int i = 0; i < 500 && c.GetMcastStatus() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(0, c.GetMcastStatus());
    c.Stop();
    EXPECT_EQ(velk::util::Timer::invalidId, c.GetFailoverTimerId());
    clock.advance(3000);  // nothing fires into a stopped controller
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(RcvControllerTest, TcpModeHasNoMulticastStatusNoTimerAndStartsTheSession) {
    // A value of 1 selects TCP. In that mode there is no multicast status and no failover timer.
    conf.rcv_Mcast = 1;
    ServerInfo nowhere;
    nowhere.serverAddr = "127.0.0.1";
    // The port is closed, so the session starts but never connects and the TCP status stays 0.
    nowhere.port = testsupport::ClosedLoopbackPort();
    conf.serverInfos.setList(ServerInfos::kCentreOne, {nowhere});
    RcvController& c = initialised();
    c.CheckChannels();
    EXPECT_EQ(0, c.GetMcastStatus());
    ASSERT_EQ(0, c.Start()) << log.dump();
    EXPECT_EQ(velk::util::Timer::invalidId, c.GetFailoverTimerId());
    EXPECT_EQ(1, log.count("TCP通信模块初始化成功", kModule, 200));
    EXPECT_EQ(1, log.count("启动TCP通信模块成功", kModule, 200));
    EXPECT_EQ(1, log.count("通信模块启动成功!", kModule, 300));
    EXPECT_EQ(0, c.GetTcpStatus()) << "nothing listens there";
    ServerInfo current;
    ASSERT_TRUE(c.GetCurrentServer(&current));
    EXPECT_EQ(nowhere, current);
    c.Stop();
    EXPECT_EQ(1, log.count("TCP通信线程正常退出！", "TcpCommHandler", 300));
    // Stopping ends the session thread, and after that there is no current server.
    EXPECT_FALSE(c.GetCurrentServer(&current));
}

TEST_F(RcvControllerTest, MulticastOnlyNeedsNoSession) {
    RcvController& c = initialised();
    EXPECT_EQ(0, c.GetTcpStatus());
    ServerInfo current;
    EXPECT_FALSE(c.GetCurrentServer(&current));
    // With no TCP handler, ChangePassword fails with -1 and logs the reason.
    EXPECT_EQ(-1, c.ChangePassword("new", "old"));
    EXPECT_EQ(1, log.count("please set tcp comm handler first!", kModule, 500));
    c.ReconnectTcp();  // nothing to reconnect; no effect
    EXPECT_EQ(0, log.count("TCP"));
}

TEST_F(RcvControllerTest, PacketsOfATableNotBeingReceivedAreDroppedWithOneWarningPerType) {
    // Switches of 2: the packets are dispatched, but the tables are never
    // opened, and no TCP session brings them.
    conf.rcvZSXX = 2;
    conf.rcvFGKSBXX = 2;
    conf.rcvFGKCJXX = 2;
    RcvController& c = initialised();
    EXPECT_FALSE(c.IsTableReceived(kNqzsxx));
    EXPECT_TRUE(c.IsTableReceived(kNqhq));
    uint32_t seq = 1;
    // The seven packets come as three of type 24, two of type 26 and two of type 27, one warning
    // per table.
    for (int8_t type : {24, 24, 24, 26, 26, 27, 27}) feed(kPrimaryChannelId, seq++, type);
    EXPECT_EQ(0, c.GetQuoteHandler()->queueLength());
    EXPECT_EQ(7, c.GetPacketsReceived());
    EXPECT_EQ(0, c.GetErrorPackets());
    for (const char* table : {"NQZSXX.DBF", "NQFGKSBXX.DBF", "NQFGKCJXX.DBF"})
        EXPECT_EQ(1, log.count(std::string(table) + " 当前没有在接收", kModule, 400)) << log.dump();
    // The drop note for a type is logged only once until the table can be received again.
    EXPECT_EQ(1, log.count("丢弃类型为 24 的包（该表可以接收之前不再提示）"));

    // Once something brings the table its packets go to the quote handler;
    // when it stops, the next drop is said again.
    c.SetTableReceived(kNqzsxx, true);
    feed(kPrimaryChannelId, seq++, 24);
    EXPECT_EQ(1, c.GetQuoteHandler()->queueLength());
    // Once the table is turned off again, its first dropped packet is warned about once more, and
    // the second is not.
    c.SetTableReceived(kNqzsxx, false);
    feed(kPrimaryChannelId, seq++, 24);
    feed(kPrimaryChannelId, seq++, 24);
    EXPECT_EQ(1, c.GetQuoteHandler()->queueLength());
    EXPECT_EQ(2, log.count("NQZSXX.DBF 当前没有在接收"));
}

// Only a switch of 1 opens a TCP table, but its packets are taken while the
// switch is not 0 (the quote side then says once that the table is not open).
TEST_F(RcvControllerTest,
       TcpTablesOpenOnlyWithASwitchOfOneAndTakePacketsWhileTheirSwitchIsNotZero) {
    conf.rcvZSXX = 2;
    conf.rcvFGKSBXX = 0;
    conf.rcvFGKCJXX = 1;
    RcvController& c = initialised();
    feed(kPrimaryChannelId, 1, PacketType::kMarketMakingDeclarations);
    feed(kPrimaryChannelId, 2, PacketType::kNonPublicDeclarations);
    feed(kPrimaryChannelId, 3, PacketType::kNonPublicTrades);
    // Two of the three packets reach the quote queue: the ones whose switch is not 0. Only the
    // switch of 1 opened its file.
    EXPECT_EQ(2, c.GetQuoteHandler()->queueLength());
    EXPECT_FALSE(testsupport::Exists(conf.NQZSXX_File)) << "a switch of 2 opens nothing";
    EXPECT_TRUE(testsupport::Exists(conf.NQFGKCJXX_File));
    EXPECT_EQ(0, c.GetErrorPackets());
}

TEST_F(RcvControllerTest, CommandsOtherThanTheChannelCheckAreLoggedAndIgnored) {
    RcvController& c = make();
    // TakeCommand returns 0 on an empty queue and 1 for each command taken; it works without Init.
    EXPECT_EQ(0, c.TakeCommand());
    ASSERT_EQ(0, c.PostCommand({11, 0}));
    EXPECT_EQ(1, c.TakeCommand());
    EXPECT_EQ(1, log.count("unkown command type 11", kModule, 300));
}

TEST_F(RcvControllerTest, SessionPacketsAreHandledFilePacketsQueuedAndUnknownTypesAreErrors) {
    RcvController& c = initialised();
    feed(kPrimaryChannelId, 1, PacketType::kSpecialNotice);
    feed(kPrimaryChannelId, 2, PacketType::kFileData);
    feed(kPrimaryChannelId, 3, PacketType::kFileData);
    feed(kPrimaryChannelId, 4, 99);
    EXPECT_EQ(4, c.GetPacketsReceived());
    // Each route has a receiver, so nothing counts as unhandled, while the unknown type 99 counts
    // as an error.
    EXPECT_EQ(0, c.GetUnhandledPackets()) << "every route has its receiver";
    EXPECT_EQ(1, c.GetErrorPackets());
    EXPECT_EQ(1, log.count("特别提示：", kModule, 300));
    // File data goes to file reception's queue.
    EXPECT_EQ(0, log.count("不处理类型为 41 的包", kModule, 300));
    // The two file-data packets sit in file reception's queue until the handler's own step.
    EXPECT_EQ(2, c.GetFileHandler()->queueLength());
    EXPECT_EQ(1, log.count("错包（信道 2000011）：未知包类型 99！", kModule, velk::LevelWarn));
    EXPECT_EQ(0, c.GetQuoteHandler()->queueLength());
    // A quote packet goes to the quote handler's queue.
    feed(kPrimaryChannelId, 5, PacketType::kSecurityQuotes);
    EXPECT_EQ(1, c.GetQuoteHandler()->queueLength());
    EXPECT_STREQ("证券行情", c.GetLastTypeName());
}

TEST_F(RcvControllerTest, FatalEventsReachTheWindowOnceAndDocumentsOnlyWhileRunning) {
    RecordingWindow window;
    RcvController& c = initialised();
    c.OpenDocument("/data/notice.txt");
    c.ReportInvalidVersion();
    // A second report sends nothing more; the first one has already put the controller into
    // exiting.
    c.ReportInvalidVersion();
    // While exiting, documents are no longer sent to the window, so only two messages arrive.
    c.OpenDocument("/data/late.txt");
    EXPECT_TRUE(c.IsExiting());
    auto m = window.messages();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(platform::kMsgOpenDocument, m[0].first);
    EXPECT_EQ("/data/notice.txt", m[0].second);
    EXPECT_EQ(platform::kMsgInvalidVersion, m[1].first);
}

TEST_F(RcvControllerTest, ReceivesOverLoopbackMulticastAndStopsInOrderWithTheTotals) {
    conf.mcRcvPort1 = TestPort(2);
    conf.mcRcvPort2 = TestPort(3);
    RcvController& c = initialised();
    ASSERT_EQ(0, c.Start()) << log.dump();
    EXPECT_EQ(1, log.count("频道2000011组播启动成功", kModule, 200));
    EXPECT_EQ(1, log.count("频道2100011组播启动成功", kModule, 200));
    EXPECT_EQ(1, log.count("通信模块启动成功!", kModule, 300));

    platform::SocketHandle s = platform::OpenMulticastSender(Ipv4FromOctets(127, 0, 0, 1), 1);
    ASSERT_NE(platform::kInvalidSocket, s);
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        Bytes p = WirePacket(kPrimaryChannelId, seq, PacketType::kIdle);
        ASSERT_TRUE(
            platform::SendDatagram(s, conf.mcRcvAddr1, conf.mcRcvPort1, p.data(), p.size()));
        Bytes q = WirePacket(kBackupChannelId, seq, PacketType::kIdle);
        ASSERT_TRUE(
            platform::SendDatagram(s, conf.mcRcvAddr2, conf.mcRcvPort2, q.data(), q.size()));
    }
    platform::CloseSocket(s);
    // Delivery comes through the receiver threads, so the test polls for at most 500 × 5 ms for
    // all six packets.
    for (int i = 0; i < 500 && c.GetPacketsReceived() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(6, c.GetPacketsReceived());
    // Each idle packet has no payload and counts 20 bytes.
    EXPECT_EQ(6 * 20, c.GetBytesReceived());
    // Every thread of the station can be told apart in top -H.
    const std::vector<std::string> threads = testsupport::ThreadNames();
    for (const char* name :
         {"RcvController", "TyQuotaHandler", "FileHandler", "Mcast 2000011", "Mcast 2100011"})
        EXPECT_EQ(1, std::count(threads.begin(), threads.end(), name)) << name;
    c.Stop();

    // The worker ends as soon as the stop begins; the rest comes in order.
    EXPECT_EQ(1, log.count("主控制器退出", kModule, 300));
    const char* order[] = {
        "停止通信模块成功!", "停止行情处理器!", "停止主工作线程!",
        "共收到 6 个包，合计 120 字节。其中错包 0 个，乱序包 0 个，可统计的丢失包 "
        "0 个。",
        "系统退出！"};
    size_t at = 0;
    auto events = log.events();
    // Each text is searched for after the previous one, so the order of the stop steps is checked
    // as well as their presence.
    for (const char* text : order) {
        while (at < events.size() && events[at].text.find(text) == std::string::npos) ++at;
        EXPECT_LT(at, events.size()) << "missing or out of order: " << text << "\n" << log.dump();
    }
    c.Stop();  // a second Stop does nothing
    // The exit line is still logged only once, so the second Stop did nothing.
    EXPECT_EQ(1, log.count("系统退出！"));
}

TEST_F(RcvControllerTest, ProcessWideInstanceIsSharedUntilReleased) {
    RcvController::Ptr a = RcvController::GetInstance(conf);
    CRcvConf other = conf;
    other.usrId = "other";
    // Once the instance exists, later configurations are ignored and the same instance comes back.
    RcvController::Ptr b = RcvController::GetInstance(other);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(RcvController::GetInstance() == a);
    RcvController::ReleaseInstance();
    // After ReleaseInstance, the no-argument GetInstance returns an empty pointer.
    EXPECT_FALSE(RcvController::GetInstance());
    EXPECT_EQ(20170213, RcvController::GetVersionDate());
    a->SetPassword("secret");
    EXPECT_EQ("secret", a->GetPassword());
}

}  // namespace
