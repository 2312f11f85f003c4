#pragma once
// File reception: takes the file packets the receive controller accepts
// (file data, type 41; file requests, type 42) from a bounded queue on a
// thread of its own. A broadcast file is written under a temporary name
// chunk by chunk, strictly in order, and on completion gets its final name
// and time, is counted, announced and recorded in the received-file list. A
// file request is answered over the TCP session with the file, or with a
// refusal. A timer posts a sweep every 3 seconds that drops transfers that
// have been silent for 5 minutes.
//
// Threads: the controller's worker (putPacket), the timer thread
// (putCommand), the handler's own thread (everything that touches files),
// and readers of the published values and of the files being received (the
// window, the monitor), which never see an entry half added or removed.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "files/CRcvFile.h"
#include "files/FileHeader.h"
#include "files/FileHost.h"
#include "packet/Packet.h"
#include "runtime/concurrent.h"

namespace files {
// A file being received, as the file list shows it.
struct ReceivingFile {
    int32_t fileLength = 0;
    int32_t received = 0;
    int32_t fileTime = 0;
    std::string tempPath;
};
}  // namespace files

class FileHandler {
  public:
    struct Command {
        int32_t type = 0;
        int32_t arg = 0;
    };
    static constexpr int32_t kSweepCommand = 11;
    static constexpr size_t kQueueLimit = 2048;
    static constexpr int32_t kSweepIntervalMs = 3000;
    // A transfer without a chunk for this long is dropped by the sweep.
    static constexpr uint32_t kStaleAfterMs = 300000;
    // An existing file this close in time to a broadcast one, and of its
    // length, is the same file sent again.
    static constexpr int64_t kSameTimeSeconds = 3;
    static constexpr uint32_t kIdleWaitMs = 10;

    // host must not be null; the handler keeps it for its lifetime.
    explicit FileHandler(velk::concurrent::SharedPtr<FileHost> host);
    ~FileHandler();
    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    // Makes sure the bulletin and data directories exist; 0 or -1 (logged).
    int init();
    // The worker thread and the sweep timer. 0.
    int start();
    // Asks the worker to end, cancels the sweep timer and releases
    // producers waiting for queue space.
    void stop();
    void join();
    // Wait while 2048 are queued and the handler is not stopping. 0.
    int putPacket(const Packet::Ptr& packet);
    int putCommand(const Command& command);

    // The name of the category of the last chunk written.
    const char* GetCategoryName() const;

    // --- published, read without a lock ----------------------------------------
    bool newVersionAvailable() const { return newVersionAvailable_.load(); }
    void setNewVersionAvailable(bool v) { newVersionAvailable_.store(v); }
    bool upgradeReceived() const { return upgradeReceived_.load(); }
    void setUpgradeReceived(bool v) { upgradeReceived_.store(v); }
    uint8_t currentCategory() const { return currentCategory_.load(); }
    int32_t receivedFileCount() const { return receivedFileCount_.load(); }
    int queueLength() const;

    // Runs f with the files being received on every channel (primary first),
    // under the lock the handler takes whenever it adds, removes or advances
    // an entry and while it records a finished file in the list; so what f
    // reads besides (the list file) agrees with the entries.
    void inspectReceiving(const std::function<void(const std::vector<files::ReceivingFile>&)>& f);

    // --- the worker's steps, exposed so that tests can run them one by one ---------
    // 1 when a packet (command) was taken and dealt with, 0 when none was queued.
    int dealPacket();
    int dealCommand();
    void sweepStaleFiles();
    // The sweep timer's callback: posts the sweep and registers itself again.
    void onSweepTimer();
    int32_t sweepTimerId() const;
    bool stopRequested() const { return stopFlag_.load(); }

  private:
    struct SweepGate;
    class SweepCallback;
    using Entry = std::list<CRcvFile>::iterator;

    void run();
    void dispatch(const Packet& packet);
    void onFileData(const Packet& packet);
    // Starts the file of a packet at position 0; null when it is not taken.
    CRcvFile* startFile(const Packet& packet, const files::FileHeader& header, size_t chunkLength,
                        ChannelState& channel, RcvFileList& list);
    // The destination of a file; false (logged) when a name from the packet
    // is not safe. dirToMake: the directory to create first (may be empty).
    bool destinationOf(uint32_t channelId, const ChannelState& channel,
                       const files::FileHeader& header, std::string* destination,
                       std::string* dirToMake);
    bool isWanted(const std::string& destination, const files::FileHeader& header);
    // Closes the temporary file, deletes it when asked, removes the entry.
    void abandon(RcvFileList& list, Entry entry, bool deleteTemp);
    void finish(RcvFileList& list, Entry entry);
    void announce(const files::FileHeader& header, const std::string& destination);
    void removeEntry(RcvFileList& list, Entry entry);
    // The channel's list, made under the readers' lock on first use.
    RcvFileList& listOf(ChannelState& channel);
    void scheduleSweep();
    void cancelSweep();

    velk::concurrent::SharedPtr<FileHost> host_;
    std::atomic<bool> stopFlag_{false};
    std::atomic<bool> newVersionAvailable_{false};
    std::atomic<bool> upgradeReceived_{false};
    std::atomic<uint8_t> currentCategory_{0};
    std::atomic<int32_t> receivedFileCount_{0};

    mutable velk::concurrent::Mutex lock_;  // both queues
    velk::concurrent::SharedPtr<velk::concurrent::Thread> thread_;
    std::deque<Packet::Ptr> packets_;
    velk::concurrent::Condition packetSpace_;
    velk::concurrent::Condition packetData_;  // also after a command, so one wait covers both
    std::deque<Command> commands_;
    velk::concurrent::Condition commandSpace_;
    velk::concurrent::Condition commandData_;

    // The entries of files being received, as other threads see them.
    velk::concurrent::Mutex receivingLock_;
    velk::concurrent::SharedPtr<SweepGate> sweepGate_;
};
