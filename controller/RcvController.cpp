/*
 * Runs the station's central controller. Multicast receivers and the TCP session push packets into
 * one bounded queue, and a single worker thread decodes each packet with DealPacket and routes it
 * to session handling, the quote handler or the file handler. A failover timer that reschedules
 * itself posts channel checks, which move reception between the primary and backup multicast
 * channels. Init builds the handlers and channels, Start launches them with the worker and the
 * receivers, and Stop winds everything down and clears the queues; Start without Init fails at its
 * first step because there is no quote handler. One lock guards the packet and command queues and
 * their four conditions. Setting exiting_ and then calling ReleaseWaiters is how blocked producers
 * and the worker are let go.
 */
#include "controller/RcvController.h"

#include "controller/MonitorLink.h"
#include "files/FileHandler.h"
#include "monitor/QuerySupport.h"
#include "packet/PacketTypes.h"
#include "platform/Clock.h"
#include "platform/WindowMessages.h"
#include "quotes/QuoteHost.h"
#include "quotes/QuoteTables.h"
#include "quotes/TyQuotaHandler.h"
#include "resources/Version.h"
#include "runtime/LogLimiter.h"
#include "runtime/RunParams.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Timer.h"
#include "runtime/Util.h"
#include "transport/McastCommHandler.h"
#include "transport/PacketSink.h"
#include "transport/TcpCommHandler.h"
#include "transport/TcpSessionHost.h"

using velk::concurrent::MutexLock;
using velk::concurrent::SharedPtr;
using velk::util::Timer;

namespace {

constexpr const char* kModule = "RcvController";

// Function-local statics are built on first use, so the instance and its lock do not depend on the
// order in which static objects of other files are initialised.
velk::concurrent::Mutex& InstanceLock() {
    static velk::concurrent::Mutex m;
    return m;
}
SharedPtr<RcvController>& InstanceRef() {
    static SharedPtr<RcvController> instance;
    return instance;
}

}  // namespace

// What the handlers hold of the controller: the quote handler reaches the
// configuration and the calls back into the station through it, the
// receivers the packet queue, the TCP session its two requests as well.
// The controller stops and drops every handler before it goes, so the link
// never outlives the controller in use.
class RcvController::HostLink : public QuoteHost, public TcpSessionHost {
  public:
    explicit HostLink(RcvController* c) : c_(c) {}
    const CRcvConf& config() const override { return c_->conf_; }
    int32_t GetVersionDate() override { return RcvController::GetVersionDate(); }
    void ReportInvalidVersion() override { c_->ReportInvalidVersion(); }
    void SetNewVersionAvailable() override { c_->SetNewVersionAvailable(); }
    void ReconnectTcp() override { c_->ReconnectTcp(); }
    int EnqueuePacket(const Packet::Ptr& packet) override { return c_->EnqueuePacket(packet); }
    void BuildLogonRequest(SessionRequest& out) override { c_->BuildLogonRequest(out); }
    void BuildTableSubscription(SessionRequest& out) override { c_->BuildTableSubscription(out); }
    void ReceiverState(uint32_t channelId, bool receiving) override {
        c_->SetReceiverState(channelId, receiving);
    }

  private:
    RcvController* c_;
};

// The failover timer's way back into the controller. Stop clears target
// under the lock, so a callback that fires while the controller stops either
// runs to its end before Stop goes on, or finds no target.
struct RcvController::TimerGate {
    velk::concurrent::Mutex lock;
    RcvController* target = nullptr;
    int32_t timerId = Timer::invalidId;
};

class RcvController::FailoverCallback : public Timer::Callback {
  public:
    explicit FailoverCallback(SharedPtr<TimerGate> gate) : gate_(std::move(gate)) {}
    void invoke(int) override {
        MutexLock g(gate_->lock);
        if (gate_->target != nullptr) gate_->target->OnFailoverTimer();
    }

  private:
    SharedPtr<TimerGate> gate_;
};

// --- instances -----------------------------------------------------------

RcvController::Ptr RcvController::GetInstance(const CRcvConf& conf) {
    // Creation happens under the lock, so two threads making the first call cannot both build a
    // controller.
    MutexLock g(InstanceLock());
    if (!InstanceRef()) InstanceRef() = Create(conf);
    return InstanceRef();
}

RcvController::Ptr RcvController::GetInstance() {
    MutexLock g(InstanceLock());
    return InstanceRef();
}

void RcvController::ReleaseInstance() {
    // The reference is moved out under the lock but dropped after it is released, so a destructor
    // that runs Stop and joins threads does not hold the instance lock meanwhile.
    Ptr dropped;
    {
        MutexLock g(InstanceLock());
        dropped = InstanceRef();
        InstanceRef().reset();
    }
}

RcvController::Ptr RcvController::Create(const CRcvConf& conf) {
    return Ptr(new RcvController(conf));
}

RcvController::RcvController(const CRcvConf& conf)
    : conf_(conf),
      link_(new HostLink(this)),
      monitorLink_(new MonitorLink(this)),
      timerGate_(new TimerGate) {
    // Each table's packet type is marked taken or not from the configuration before any packet can
    // be decoded.
    context_.options.rcvMcast = conf_.rcv_Mcast;
    for (const QuoteTableInfo& t : kQuoteTables)
        context_.options.setTableTaken(t.packetType, QuoteTablePacketsTaken(t, conf_));
    // The gate is armed last. Until CancelFailoverTimer clears it, timer callbacks reach this
    // controller through it.
    timerGate_->target = this;
}

RcvController::~RcvController() {
    // A controller that still runs anything must not leave threads behind
    // that point at it.
    if (worker_ || quoteHandler_ || fileHandler_ || monitor_ || !mcastReceivers_.empty() ||
        tcpSession_)
        Stop();
    // The gate is cleared even when Stop never ran. A callback still held by the timer keeps the
    // gate alive through its SharedPtr and then finds no target.
    CancelFailoverTimer();
}

// --- lifecycle -------------------------------------------------------------

int RcvController::Init() {
    // Every handler gets the same HostLink as its host, so calls back into the station all pass
    // through link_.
    quoteHandler_.reset(new TyQuotaHandler(SharedPtr<QuoteHost>(link_)));
    CreateFileHandler();
    monitor_.reset(new QuerySupport(SharedPtr<QueryHost>(monitorLink_)));
    InitTablesReceived();

    if (conf_.tcpInUse()) CreateTcpSession(SharedPtr<TcpSessionHost>(link_));

    // A dwKeepFileDays of 0 skips the cleanup of old bulletin files. Any other value deletes older
    // files and fails Init if the deletion reports an error.
    if (conf_.dwKeepFileDays != 0 &&
        velk::util::DeleteOldFiles(conf_.szTYBulletinPath, conf_.dwKeepFileDays) != 0) {
        velk::log(kModule, velk::LevelError, "数据初始化失败");
        return -1;
    }

    // The channels are looked up by id, not index. Both must exist before their addresses, ports
    // and interface cards are copied in from the configuration.
    context_.createChannels();
    ChannelState* primary = context_.findChannel(kPrimaryChannelId);
    ChannelState* backup = context_.findChannel(kBackupChannelId);
    if (primary == nullptr || backup == nullptr) {
        velk::log(kModule, velk::LevelError, "频道初始化失败");
        return -1;
    }
    primary->groupAddr = conf_.mcRcvAddr1;
    primary->port = conf_.mcRcvPort1;
    primary->nicAddr = conf_.mcNetCard1;
    backup->groupAddr = conf_.mcRcvAddr2;
    backup->port = conf_.mcRcvPort2;
    backup->nicAddr = conf_.mcNetCard2;
    // Both channels write received files into the same bulletin directory.
    for (ChannelState* c : {primary, backup}) c->fileDir = conf_.szTYBulletinPath;
    velk::log(kModule, velk::LevelDetail, "接收频道初始化成功!");

    if (quoteHandler_->init(QuoteConfig::From(conf_)) != 0) {
        velk::log(kModule, velk::LevelInfo, "行情数据初始化失败");
        return -1;
    }
    velk::log(kModule, velk::LevelDetail, "行情处理器初始化成功!");
    // InitFileHandler logs its own failure, so nothing more is logged here.
    if (InitFileHandler() != 0) return -1;

    if (conf_.enableQuerySupport != 0) {
        if (InitMonitor() != 0) {
            velk::log(kModule, velk::LevelError, "监控初始化失败");
            return -1;
        }
        velk::log(kModule, velk::LevelDetail, "监控初始化成功!");
    }

    // Set only after every step has succeeded, so IsInitialised stays false after any -1. Handlers
    // created before the failure are left for Stop or the destructor.
    initialised_.store(true);
    return 0;
}

bool RcvController::TcpTablesBrought() const {
    return conf_.tcpInUse();
}

void RcvController::InitTablesReceived() {
    // Every table starts out received with no drop reported. Only the tables with a switch are
    // reconsidered below.
    for (int i = 0; i < kQuoteTableCount; ++i) {
        tableReceived_[i].store(true);
        dropReported_[i].store(false);
    }
    // The tables with a switch come over TCP whatever the receive mode.
    for (const QuoteTableInfo& t : kQuoteTables) {
        // For example, a switched table whose packets are taken, with tcpInUse false, is marked
        // not received, and queueQuotePacket then drops its packets.
        if (t.switchOn != nullptr)
            tableReceived_[t.id].store(QuoteTablePacketsTaken(t, conf_) && TcpTablesBrought());
    }
}

bool RcvController::IsTableReceived(QuoteTableId id) const {
    return IsQuoteTableId(id) && tableReceived_[id].load();
}

void RcvController::SetTableReceived(QuoteTableId id, bool received) {
    if (!IsQuoteTableId(id)) return;
    tableReceived_[id].store(received);
    // Clearing the flag re-arms the one-time warning, so losing the table again is reported once
    // more.
    if (received) dropReported_[id].store(false);
}

int RcvController::InitMonitor() {
    // A port the configuration cannot mean is refused, not cut to 16 bits.
    if (conf_.queryLsnPort < 0 || conf_.queryLsnPort > 65535) {
        velk::log(kModule, velk::LevelError, "监控端口 %d 无效，应在 0 到 65535 之间",
                  int(conf_.queryLsnPort));
        return -1;
    }
    // For example, a configured port of 70000 is refused above rather than becoming port 4464
    // through the uint16_t cast.
    return monitor_->startListening(uint32_t(conf_.queryLsnAddr), uint16_t(conf_.queryLsnPort));
}

std::vector<std::string> RcvController::TakeInitErrors() {
    // An empty list when Init never created the quote handler.
    return quoteHandler_ ? quoteHandler_->takeOperatorErrors() : std::vector<std::string>();
}

int RcvController::Start() {
    // Each part starts in dependency order: quote handler, file handler, monitor, worker, timer,
    // communication. Receivers start last, so their packets meet a running worker.
    if (!quoteHandler_ || quoteHandler_->start() != 0) {
        velk::log(kModule, velk::LevelError, "行情处理器启动失败");
        return -1;
    }
    velk::log(kModule, velk::LevelInfo, "行情处理器启动成功!");
    if (StartFileHandler() != 0) return -1;

    if (conf_.enableQuerySupport != 0 && (!monitor_ || monitor_->start() != 0)) {
        velk::log(kModule, velk::LevelError, "监控处理器启动失败");
        return -1;
    }

    // A worker left from an earlier run is joined before exiting_ is cleared and a new one
    // started, so two worker loops never run at once.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    exiting_.store(false);
    worker_.reset(new velk::concurrent::Thread(this, &RcvController::WorkerLoop, "RcvController"));

    // The failover timer only matters in multicast mode, where there are two channels to choose
    // between.
    if (!context_.options.tcpMode()) ScheduleFailoverTimer();

    if (StartCommunication() != 0) {
        velk::log(kModule, velk::LevelError, "通信初始化失败");
        return -1;
    }
    velk::log(kModule, velk::LevelInfo, "通信模块启动成功!");
    return 0;
}

int RcvController::StartCommunication() {
    if (!context_.options.tcpMode()) {
        const bool bind = conf_.hasFlag(CRcvConf::kFlagBindInterfaces);
        // One receiver per channel, primary first. A missing channel is logged with id 0.
        for (int32_t index : {context_.primaryIndex.get(), context_.backupIndex.get()}) {
            ChannelState* channel = context_.channel(index);
            const int id = channel != nullptr ? int(channel->channelId) : 0;
            SharedPtr<McastCommHandler> receiver(
                new McastCommHandler(SharedPtr<PacketSink>(link_)));
            if (channel == nullptr || receiver->Init(channel, bind) != 0) {
                velk::log(kModule, velk::LevelError, "组播初始化失败，频道%d", id);
                return -1;
            }
            velk::log(kModule, velk::LevelDetail, "频道%d组播初始化成功", id);
            // The receiver is kept before it is started, so a failed Start still leaves it in
            // mcastReceivers_ for StopCommunication to stop and join.
            mcastReceivers_.push_back(receiver);
            if (receiver->Start() != 0) {
                velk::log(kModule, velk::LevelError, "启动组播失败，频道%d", id);
                return -1;
            }
            velk::log(kModule, velk::LevelDetail, "频道%d组播启动成功", id);
        }
    }
    // Called in both modes, after any multicast receivers have been started.
    return StartTcpSession();
}

void RcvController::Stop() {
    // exchange lets only the first call go on. Later calls, including the destructor's, return at
    // once. EndRun sets exiting_ but not stopped_, so a full Stop still follows it.
    if (stopped_.exchange(true)) return;
    exiting_.store(true);
    // Producers blocked on a full queue return -1 here. This has to happen before the receivers
    // are joined, or a receiver stuck in EnqueuePacket would never end.
    ReleaseWaiters();

    StopCommunication();
    velk::log(kModule, velk::LevelInfo, "停止通信模块成功!");

    // A failover callback can sit in PostCommand while holding the gate lock. ReleaseWaiters has
    // already let it return, so CancelFailoverTimer can take that lock.
    CancelFailoverTimer();

    if (quoteHandler_) {
        quoteHandler_->stop();
        quoteHandler_->join();
    }
    velk::log(kModule, velk::LevelInfo, "停止行情处理器!");
    StopFileHandler();

    if (monitor_) monitor_->stop();

    // The worker sees exiting_ within one idle wait of kIdleWaitMs (10 ms) and leaves its loop.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    velk::log(kModule, velk::LevelDetail, "停止主工作线程!");

    // Tables are closed only after the worker is joined, so no putPacket can reach them
    // afterwards.
    if (quoteHandler_) quoteHandler_->closeTables();
    context_.channels.clear();
    quoteHandler_.reset();
    fileHandler_.reset();
    monitor_.reset();
    {
        MutexLock g(lock_);
        packets_.clear();
        commands_.clear();
    }

    // What the limiter held back is told before the totals.
    velk::LogLimiter::instance().flush(true);
    velk::log(kModule, velk::LevelInfo,
              "共收到 %lld 个包，合计 %lld 字节。其中错包 %lld 个，乱序包 %lld "
              "个，可统计的丢失包 %lld 个。",
              (long long)GetPacketsReceived(), (long long)GetBytesReceived(),
              (long long)GetErrorPackets(), (long long)GetOutOfOrderPackets(),
              (long long)GetLostPackets());
    velk::log(kModule, velk::LevelInfo, "系统退出！\n\n\n");
}

void RcvController::StopCommunication() {
    // All flags first, so the receivers wind down together.
    for (auto& r : mcastReceivers_) r->RequestStop();
    for (auto& r : mcastReceivers_) r->Join();
    mcastReceivers_.clear();
    StopTcpSession();
}

void RcvController::ReleaseWaiters() {
    // Notifying under lock_ matters because waiters test exiting_ under the same lock. A waiter
    // has therefore either already seen exiting_ or is waiting when the notification comes.
    MutexLock g(lock_);
    packetSpace_.notifyAll();
    commandSpace_.notifyAll();
    packetData_.notifyAll();
    commandData_.notifyAll();
}

// --- queues ----------------------------------------------------------------

int RcvController::EnqueuePacket(const Packet::Ptr& packet) {
    // The check before the lock lets receivers drop packets during shutdown without contending for
    // lock_.
    if (exiting_.load()) return -1;
    MutexLock g(lock_);
    while (packets_.size() >= kQueueLimit && !exiting_.load()) packetSpace_.wait(lock_);
    // Released because the station stops: nobody will take the packet.
    if (exiting_.load()) return -1;
    packets_.push_back(packet);
    packetData_.notify();
    return 0;
}

int RcvController::PostCommand(const Command& command) {
    // Unlike EnqueuePacket there is no check before the lock, but the same check follows the wait.
    MutexLock g(lock_);
    while (commands_.size() >= kQueueLimit && !exiting_.load()) commandSpace_.wait(lock_);
    if (exiting_.load()) return -1;
    commands_.push_back(command);
    commandData_.notify();
    // The worker waits on the packet queue's condition; a command wakes it too.
    packetData_.notify();
    return 0;
}

int RcvController::GetQueueLength() const {
    MutexLock g(lock_);
    return int(packets_.size());
}

// --- worker ----------------------------------------------------------------

void RcvController::WorkerLoop() {
    while (!exiting_.load()) {
        DrainIfFull();
        // Each turn takes at most one packet and one command, so commands are not starved behind a
        // long run of packets.
        const int took = TakePacket() + TakeCommand();
        if (took != 0) continue;
        MutexLock g(lock_);
        // The wait is bounded, so exiting_ is re-checked at least every 10 ms even if no
        // notification arrives.
        if (packets_.empty() && commands_.empty() && !exiting_.load())
            packetData_.waitFor(lock_, kIdleWaitMs);
    }
    velk::log(kModule, velk::LevelInfo, "主控制器退出");
}

bool RcvController::DrainIfFull() {
    // With checkTraffic at 0 the queue is never drained, and producers simply wait at kQueueLimit.
    if (velk::RunParams::instance().checkTraffic.load() == 0) return false;
    MutexLock g(lock_);
    // Drains only at 2044 to 2048 queued packets, since kDrainAbove is 2043.
    if (packets_.size() <= kDrainAbove) return false;
    velk::log(kModule, velk::LevelDetail, "数据队列满，请检查!");
    // Decoded and counted, sequence tracking goes on; the data are lost.
    while (!packets_.empty()) {
        Packet::Ptr p = std::move(packets_.front());
        packets_.pop_front();
        // DealPacket runs but Dispatch does not, so counters and sequence numbers stay right while
        // the packets reach no handler.
        if (p) DealPacket(context_, *p);
    }
    // All producers are woken, since the whole queue was emptied at once.
    packetSpace_.notifyAll();
    return true;
}

int RcvController::TakePacket() {
    Packet::Ptr p;
    {
        // The lock is released before decoding, so producers can queue more while a packet is
        // dealt with.
        MutexLock g(lock_);
        if (packets_.empty()) return 0;
        p = std::move(packets_.front());
        packets_.pop_front();
        packetSpace_.notify();
    }
    // A null entry still counts as taken (1) but is neither decoded nor dispatched.
    if (p) Dispatch(p, DealPacket(context_, *p));
    return 1;
}

int RcvController::TakeCommand() {
    Command c;
    {
        MutexLock g(lock_);
        if (commands_.empty()) return 0;
        c = commands_.front();
        commands_.pop_front();
        commandSpace_.notify();
    }
    RunCommand(c);
    return 1;
}

void RcvController::RunCommand(const Command& command) {
    if (command.type == kCheckChannels) {
        CheckChannels();
        return;
    }
    velk::log(kModule, velk::LevelInfo, "unkown command type %d", int(command.type));
}

void RcvController::CheckChannels() {
    // In TCP mode the multicast status is always 0 and no channel is switched.
    if (context_.options.tcpMode()) {
        mcastStatus_.set(0);
        return;
    }
    ChannelState* primary = context_.channel(context_.primaryIndex.get());
    ChannelState* backup = context_.channel(context_.backupIndex.get());
    ChannelState* active = context_.activeChannel();
    if (primary == nullptr || backup == nullptr || active == nullptr) return;
    const uint32_t now = platform::TickCount();
    // Unsigned subtraction survives tick wraparound. For example, lastRecvTick 0xFFFFFF00 and now
    // 0x100 give 0x200, that is 512 ms.
    auto silence = [now](const ChannelState* c) { return uint32_t(now - c->lastRecvTick); };

    if (silence(active) > kSwitchAfterMs) {
        int32_t best = context_.activeIndex.get();
        // Primary is preferred over backup. For example, if the active primary has been silent
        // 31000 ms and backup 500 ms, primary fails the test and backup becomes active.
        if (silence(primary) < kSwitchAfterMs)
            best = context_.primaryIndex.get();
        else if (silence(backup) < kSwitchAfterMs)
            best = context_.backupIndex.get();
        // If no channel is under the limit, best stays the active index and nothing changes.
        if (best != context_.activeIndex.get()) {
            ChannelState* next = context_.channel(best);
            velk::log(kModule, velk::LevelWarn, "信道 %d 接收行情不正常，现转由信道 %d 继续接收",
                      int(active->channelId), int(next->channelId));
            context_.activeIndex.set(best);
            // Its next packet starts a new sequence without a loss report.
            next->nextSeq = 0;
        }
    }
    // Alive while either channel has delivered within 60000 ms, whichever one is active.
    const bool alive = silence(primary) <= kMcastAliveMs || silence(backup) <= kMcastAliveMs;
    mcastStatus_.set(alive ? 1 : 0);
}

// --- failover timer ----------------------------------------------------------

void RcvController::ScheduleFailoverTimer() {
    MutexLock g(timerGate_->lock);
    // Once Cancel has cleared the target nothing is scheduled, so a callback racing with Stop
    // cannot start the timer again.
    if (timerGate_->target == nullptr) return;
    timerGate_->timerId =
        Timer::instance().schedule(new FailoverCallback(timerGate_), kFailoverPeriodMs, false);
}

void RcvController::CancelFailoverTimer() {
    MutexLock g(timerGate_->lock);
    // The target is cleared even when no timer is pending, so any later ScheduleFailoverTimer call
    // refuses.
    timerGate_->target = nullptr;
    if (timerGate_->timerId != Timer::invalidId) {
        Timer::instance().cancel(timerGate_->timerId);
        timerGate_->timerId = Timer::invalidId;
    }
}

void RcvController::OnFailoverTimer() {
    if (exiting_.load()) return;
    PostCommand(Command{kCheckChannels, 0});
    // Checked again because Stop may begin while PostCommand waits. Rescheduling then would
    // outlive the stop.
    if (exiting_.load()) return;
    ScheduleFailoverTimer();
}

int32_t RcvController::GetFailoverTimerId() const {
    MutexLock g(timerGate_->lock);
    return timerGate_->timerId;
}

// --- dispatch ------------------------------------------------------------------

void RcvController::Dispatch(const Packet::Ptr& packet, PacketRoute route) {
    switch (route) {
        case PacketRoute::Session:
            dealSessionMessage(packet);
            break;
        case PacketRoute::Quote:
            queueQuotePacket(packet);
            break;
        case PacketRoute::File:
            queueFilePacket(packet);
            break;
        case PacketRoute::Unknown:
            // Rate-limited logging, so a flood of unknown types cannot flood the log. Each such
            // packet is also counted as an error packet.
            velk::logLimited(kModule, velk::LevelWarn, "错包（信道 %u）：未知包类型 %d！",
                             packet->channelId(), int(packet->type()));
            context_.errorPackets.add(1);
            break;
        // These routes are dealt with completely inside DealPacket and need nothing further here.
        case PacketRoute::NoAction:
        case PacketRoute::Dropped:
        case PacketRoute::Rejected:
            break;
    }
}

void RcvController::dealSessionMessage(const Packet::Ptr& packet) {
    DealSessionMessage(*packet);
}

void RcvController::queueQuotePacket(const Packet::Ptr& packet) {
    for (const QuoteTableInfo& t : kQuoteTables) {
        // Only the first table of the packet's type that is not received matters. Packets whose
        // tables are all received, or that match no table, go on to the quote handler.
        if (t.packetType != packet->type() || IsTableReceived(t.id)) continue;
        // A table the station does not receive (switched off, or nothing to
        // bring it) takes nothing from elsewhere: said once, until it is
        // received again.
        if (!dropReported_[t.id].exchange(true)) {
            velk::log(kModule, velk::LevelWarn,
                      "%s 当前没有在接收，丢弃类型为 %d 的包（该表可以接收之前不再提示）",
                      t.fileName, int(packet->type()));
        }
        return;
    }
    if (quoteHandler_) quoteHandler_->putPacket(packet);
}

void RcvController::queueFilePacket(const Packet::Ptr& packet) {
    if (fileHandler_) fileHandler_->putPacket(packet);
}

void RcvController::dropUnhandled(const Packet& packet) {
    unhandledPackets_.add(1);
    // operator[] adds a false entry on a type's first lookup, so each type is logged once and only
    // counted after that.
    bool& reported = unhandledReported_[packet.type()];
    if (reported) return;
    reported = true;
    velk::log(kModule, velk::LevelInfo, "本程序版本不处理类型为 %d 的包，已丢弃（此后不再提示）",
              int(packet.type()));
}

// --- getters and calls from other parts ----------------------------------------

const char* RcvController::GetLastTypeName() const {
    // The file handler supplies a category name when it exists; otherwise null is passed.
    return PacketTypeName(GetLastType(), fileHandler_ ? fileHandler_->GetCategoryName() : nullptr);
}

uint32_t RcvController::ReceptionAge() {
    uint32_t tick = context_.lastRecvTick.get();
    const uint32_t before = tick;
    // ElapsedSince may rewrite tick: 0, or a value ahead of the clock, becomes now. The new tick
    // is published only when it changed, so later calls count from it.
    const uint32_t age = velk::util::ElapsedSince(tick);
    if (tick != before) context_.lastRecvTick.set(tick);
    return age;
}

int32_t RcvController::GetMcastStatus() const {
    if (context_.options.tcpMode()) return 0;
    // A channel whose receiver cannot receive is a fault the operator must
    // see, even while the other channel keeps the data coming.
    if (receiversDown_.load() != 0) return 0;
    return mcastStatus_.get();
}

void RcvController::SetReceiverState(uint32_t channelId, bool receiving) {
    uint32_t bit = 0;
    if (channelId == kPrimaryChannelId) bit = 1;
    if (channelId == kBackupChannelId) bit = 2;
    if (bit == 0) return;
    // For example, primary down then backup down gives 3. Primary receiving again gives 2, and
    // GetMcastStatus still reports 0.
    if (receiving)
        receiversDown_.fetch_and(~bit);
    else
        receiversDown_.fetch_or(bit);
}

std::string RcvController::GetNoticeText() const {
    MutexLock g(textLock_);
    return noticeText_;
}

bool RcvController::IsTradingState() const {
    // False before Init and after Stop, when there is no quote handler.
    if (!quoteHandler_) return false;
    const int16_t state = quoteHandler_->marketState();
    return state == 30 || state == 40 || state == 55;
}

std::string RcvController::GetPassword() const {
    MutexLock g(textLock_);
    return password_;
}

void RcvController::SetPassword(const std::string& password) {
    MutexLock g(textLock_);
    password_ = password;
}

int32_t RcvController::GetVersionDate() {
    return resources::VersionDateNumber();
}

void RcvController::ReportInvalidVersion() {
    EndRun(platform::kMsgInvalidVersion);
}

bool RcvController::EndRun(int message) {
    bool expected = false;
    // Only the first caller sets exiting_ and sends the message. The threads are not joined here:
    // woken producers return -1, and the worker leaves at its next check.
    if (!exiting_.compare_exchange_strong(expected, true)) return false;
    ReleaseWaiters();
    platform::SendToMainWindow(message);
    return true;
}

void RcvController::OpenDocument(const std::string& path) {
    // Once exiting, the window is not asked to open anything.
    if (exiting_.load()) return;
    platform::SendToMainWindow(platform::kMsgOpenDocument, path);
}
