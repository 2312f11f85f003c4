#pragma once
// The hub of the station: owns the multicast receivers, the TCP session and
// the quote handler, funnels every received packet through one bounded queue into one
// worker thread that decodes and dispatches it, keeps the channel states
// with the failover between the two multicast channels, and keeps the
// counters the window and the monitor show.
//
// One per process (GetInstance); tests make their own with Create.
//
// Threads: the window thread (Init, Start, Stop, the getters), the receiver
// threads and the TCP session thread (EnqueuePacket, the session's two
// requests), the timer thread (the failover timer posts a
// command), the quote handler's thread (the QuoteHost calls) and the worker
// (everything else). One lock guards both queues; counters, channel states
// and the active channel are written by the worker alone.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/CRcvConf.h"
#include "files/FileHost.h"
#include "packet/DecodeContext.h"
#include "packet/DecodePacket.h"
#include "packet/Packet.h"
#include "packet/PacketTypes.h"
#include "quotes/QuoteTables.h"
#include "runtime/concurrent.h"
#include "transport/SessionRequests.h"

class TyQuotaHandler;
class FileHandler;
class McastCommHandler;
class TcpCommHandler;
class TcpSessionHost;
struct ServerInfo;
class QuerySupport;
class MonitorLink;

class RcvController {
  public:
    using Ptr = velk::concurrent::SharedPtr<RcvController>;

    struct Command {
        int32_t type = 0;
        int32_t arg = 0;
    };
    static constexpr int32_t kCheckChannels = 10;

    // Queued packets (and commands) at most; producers wait beyond.
    static constexpr size_t kQueueLimit = 2048;
    // With checkTraffic on, more than this many queued packets are drained.
    static constexpr size_t kDrainAbove = 2043;
    static constexpr int32_t kFailoverPeriodMs = 3000;
    // The active channel is replaced after more than this much silence.
    static constexpr uint32_t kSwitchAfterMs = 30000;
    // Multicast counts as alive while a channel delivered within this time.
    static constexpr uint32_t kMcastAliveMs = 60000;
    // The worker waits this long for work before it looks at exiting.
    static constexpr uint32_t kIdleWaitMs = 10;

    // The process-wide controller, created with conf on the first call;
    // later calls return it whatever they pass.
    static Ptr GetInstance(const CRcvConf& conf);
    // The process-wide controller, or null before it was created.
    static Ptr GetInstance();
    // Lets go of the process-wide reference (at the end of the run).
    static void ReleaseInstance();
    // A controller of its own, outside the process-wide one (tests).
    static Ptr Create(const CRcvConf& conf);

    ~RcvController();
    RcvController(const RcvController&) = delete;
    RcvController& operator=(const RcvController&) = delete;

    // --- lifecycle (window thread) ---------------------------------------
    int Init();
    // After a failed Init: the errors for the operator it found (each shown
    // in an error box by the window); taken once.
    std::vector<std::string> TakeInitErrors();
    int Start();
    // Stops everything in order and logs the totals; also releases
    // receivers waiting on a full queue. Safe to call more than once and
    // before Init.
    void Stop();

    // --- producers ---------------------------------------------------------
    // Queues a received packet, waiting while the queue is full. -1 (the
    // packet dropped) once the controller is exiting.
    int EnqueuePacket(const Packet::Ptr& packet);
    // Queues a command for the worker, waiting while the queue is full; -1
    // once the controller is exiting.
    int PostCommand(const Command& command);

    // --- read without a lock -------------------------------------------------
    int64_t GetBytesReceived() const { return context_.bytesReceived.get(); }
    int64_t GetPacketsReceived() const { return context_.packetsReceived.get(); }
    int64_t GetErrorPackets() const { return context_.errorPackets.get(); }
    int64_t GetLostPackets() const { return context_.lostPackets.get(); }
    int64_t GetOutOfOrderPackets() const { return context_.outOfOrderPackets.get(); }
    int8_t GetLastType() const { return context_.lastType.get(); }
    // The display name of the last packet's type.
    const char* GetLastTypeName() const;
    uint32_t GetLastRecvTick() const { return context_.lastRecvTick.get(); }
    uint32_t GetLastChannelId() const { return context_.lastChannelId.get(); }
    // Milliseconds since the last packet was taken. A tick of 0 (nothing
    // received yet) or one ahead of the clock is set to now and gives 0, so
    // a station that never receives shows its silence from its start.
    uint32_t ReceptionAge();
    int GetQueueLength() const;
    // 1 while multicast is alive: a channel delivered within the last minute
    // and both receivers have their sockets; 0 otherwise, and in TCP mode.
    int32_t GetMcastStatus() const;
    // The TCP session's connection state (1 connected and logged on); 0
    // when TCP is not in use.
    int32_t GetTcpStatus() const;
    // The server the TCP session is at or tries next; false without one.
    bool GetCurrentServer(ServerInfo* out) const;
    std::string GetNoticeText() const;
    int32_t GetAlertCount() const { return alertCount_.load(); }
    // The window counts the alerts down as it shows them; file reception
    // sets them.
    void SetAlertCount(int32_t n) { alertCount_.store(n); }
    // Packets that were decoded but had nowhere to go (a session message of
    // a type without a handler; none in this build).
    int64_t GetUnhandledPackets() const { return unhandledPackets_.get(); }
    bool IsInitialised() const { return initialised_.load(); }
    bool IsExiting() const { return exiting_.load(); }
    bool IsTradingState() const;
    TyQuotaHandler* GetQuoteHandler() const { return quoteHandler_.get(); }
    FileHandler* GetFileHandler() const { return fileHandler_.get(); }
    // Files completed since the start (controller/RcvControllerFiles.cpp).
    int32_t GetReceivedFileCount() const;
    // The monitor service (created by Init), or null.
    QuerySupport* GetMonitor() const { return monitor_.get(); }
    // An upgrade was received while a newer version is known to exist.
    bool IsUpgradeReady() const;
    void SetUpgradeReceived();
    bool IsNewVersionAvailable() const;
    // The program directory, the configuration file and the received-file
    // list of this run, for file reception; given before Init.
    void SetFilePaths(const FileHostPaths& paths) { filePaths_ = paths; }
    const FileHostPaths& GetFilePaths() const { return filePaths_; }
    // Sends a packet over the TCP session, if there is one; -1 when there is
    // none (this build has no TCP session).
    int SendOverSession(const uint8_t* bytes, size_t length);
    const CRcvConf& GetConfig() const { return conf_; }

    std::string GetStationId() const { return conf_.usrId; }
    std::string GetPassword() const;
    void SetPassword(const std::string& password);
    // The program's version date, yyyymmdd.
    static int32_t GetVersionDate();

    // --- called by other parts ------------------------------------------------
    // The master station refuses this version: stop and tell the window.
    void ReportInvalidVersion();
    // Asks the window to open a received document.
    void OpenDocument(const std::string& path);
    // Drops the TCP connection and moves to the next server (the session
    // thread does it at its next turn); no effect without a TCP session.
    void ReconnectTcp();
    // Asks the master station to change the password (newPassword becomes
    // the password once the master station confirms). 0 when the request
    // is queued, -1 when it cannot be (no TCP session, or it is stopping).
    int ChangePassword(const std::string& newPassword, const std::string& oldPassword);
    void SetNewVersionAvailable();
    // A multicast receiver lost its socket (receiving false) or set it up
    // again (any thread).
    void SetReceiverState(uint32_t channelId, bool receiving);
    // Whether the table is being received. The snapshot and declaration
    // tables of types 21 to 23 always are; NQZSXX.DBF, NQFGKSBXX.DBF and
    // NQFGKCJXX.DBF only while their switch is 1 and something brings them
    // (the TCP session, which this build lacks). Packets of a table not
    // being received are dropped with one warning per type.
    bool IsTableReceived(QuoteTableId id) const;
    // The part that brings a table says when it does and when it stops.
    void SetTableReceived(QuoteTableId id, bool received);
    ChannelState* GetChannel(int32_t index) { return context_.channel(index); }
    ChannelState* FindChannel(uint32_t channelId) { return context_.findChannel(channelId); }
    int32_t GetActiveIndex() const { return context_.activeIndex.get(); }
    int32_t GetPrimaryIndex() const { return context_.primaryIndex.get(); }
    int32_t GetBackupIndex() const { return context_.backupIndex.get(); }

    // --- worker steps, exposed so that tests can run them one at a time ---
    // The channel check of command 10.
    void CheckChannels();
    // Drains a full queue when checkTraffic is on; true when it did.
    bool DrainIfFull();
    // Takes and deals with one packet; 1 when there was one, else 0.
    int TakePacket();
    // Takes and runs one command; 1 when there was one, else 0.
    int TakeCommand();
    // The failover timer's callback: posts the check and schedules itself
    // again.
    void OnFailoverTimer();
    int32_t GetFailoverTimerId() const;
    DecodeContext& decodeContext() { return context_; }

  private:
    class HostLink;
    friend class HostLink;
    class FileLink;
    struct TimerGate;
    class FailoverCallback;

    explicit RcvController(const CRcvConf& conf);

    // Where a decoded packet goes, by the route its type gives.
    void Dispatch(const Packet::Ptr& packet, PacketRoute route);
    // Session messages, handled at once on the worker thread.
    void dealSessionMessage(const Packet::Ptr& packet);
    // Quote and file packets are queued by their receivers.
    void queueQuotePacket(const Packet::Ptr& packet);
    void queueFilePacket(const Packet::Ptr& packet);
    void dropUnhandled(const Packet& packet);

    // The session messages (controller/SessionMessages.cpp), worker thread.
    void DealSessionMessage(const Packet& packet);
    void DealLogonResult(const Packet& packet);
    void DealPasswordResult(const Packet& packet);
    void DealNotice(const Packet& packet);
    void DealVersionQuery(const Packet& packet);
    void DealDisabledIds(const Packet& packet);
    void DealAuthAck(const Packet& packet);
    // Sets exiting and sends the message, the first time only; false when
    // exiting was already set.
    bool EndRun(int message);

    // The TCP session (controller/TcpSessionLink.cpp).
    void CreateTcpSession(const velk::concurrent::SharedPtr<TcpSessionHost>& host);
    int StartTcpSession();
    void StopTcpSession();
    velk::concurrent::SharedPtr<TcpCommHandler> TcpSession() const;
    void BuildLogonRequest(SessionRequest& out);
    void BuildTableSubscription(SessionRequest& out);

    void WorkerLoop();
    int StartCommunication();
    void StopCommunication();
    void ScheduleFailoverTimer();
    void CancelFailoverTimer();
    void RunCommand(const Command& command);
    // Wakes every thread waiting on a queue once exiting is set.
    void ReleaseWaiters();
    // Marks the tables received at Init, from the switches.
    void InitTablesReceived();
    // Whether something brings the tables of types 24, 26 and 27: the TCP
    // session, whenever one is in use.
    bool TcpTablesBrought() const;
    // File reception's part of Init, Start and Stop; 0 or -1 after the message.
    void CreateFileHandler();
    int InitFileHandler();
    int StartFileHandler();
    void StopFileHandler();
    // The monitor listening on the configured address and port; 0 or -1.
    int InitMonitor();

    CRcvConf conf_;
    std::atomic<bool> exiting_{false};
    std::atomic<bool> initialised_{false};
    std::atomic<bool> stopped_{false};
    Published<int32_t> mcastStatus_{1};
    // One bit per multicast channel (primary 1, backup 2) whose receiver has
    // no socket.
    std::atomic<uint32_t> receiversDown_{0};
    std::atomic<int32_t> alertCount_{0};
    Published<int64_t> unhandledPackets_;
    mutable velk::concurrent::Mutex textLock_;  // noticeText_ and the passwords
    std::string noticeText_;
    std::string password_;
    // The password of the change request made last, until it is confirmed.
    std::string newPassword_;
    bool passwordChangePending_ = false;

    DecodeContext context_;
    // Packet types already reported as not handled by this build.
    std::map<int, bool> unhandledReported_;
    std::atomic<bool> tableReceived_[kQuoteTableCount] = {};
    // The drop of a table's packets was reported; cleared when the table
    // is received again.
    std::atomic<bool> dropReported_[kQuoteTableCount] = {};

    velk::concurrent::SharedPtr<HostLink> link_;
    velk::concurrent::SharedPtr<TyQuotaHandler> quoteHandler_;
    FileHostPaths filePaths_;
    velk::concurrent::SharedPtr<FileLink> fileLink_;
    velk::concurrent::SharedPtr<FileHandler> fileHandler_;
    velk::concurrent::SharedPtr<MonitorLink> monitorLink_;
    velk::concurrent::SharedPtr<QuerySupport> monitor_;
    std::vector<velk::concurrent::SharedPtr<McastCommHandler>> mcastReceivers_;
    mutable velk::concurrent::Mutex sessionLock_;  // tcpSession_ itself
    velk::concurrent::SharedPtr<TcpCommHandler> tcpSession_;

    mutable velk::concurrent::Mutex lock_;  // both queues
    std::deque<Packet::Ptr> packets_;
    velk::concurrent::Condition packetSpace_;
    velk::concurrent::Condition packetData_;
    std::deque<Command> commands_;
    velk::concurrent::Condition commandSpace_;
    velk::concurrent::Condition commandData_;
    velk::concurrent::SharedPtr<velk::concurrent::Thread> worker_;

    velk::concurrent::SharedPtr<TimerGate> timerGate_;
};
