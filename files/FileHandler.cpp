#include "files/FileHandler.h"

#include <exception>
#include <system_error>

#include "files/FileNames.h"
#include "files/FileUpload.h"
#include "packet/PacketTypes.h"
#include "platform/Clock.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Timer.h"
#include "runtime/Util.h"

using velk::concurrent::MutexLock;
using velk::concurrent::SharedPtr;
using velk::util::Timer;

namespace {

constexpr const char* kModule = "FileHandler";

}  // namespace

// The sweep timer's way back into the handler. The destructor clears target
// under the lock, so a callback that fires meanwhile either ends before the
// handler goes, or finds no target.
struct FileHandler::SweepGate {
    velk::concurrent::Mutex lock;
    FileHandler* target = nullptr;
    int32_t timerId = Timer::invalidId;
};

class FileHandler::SweepCallback : public Timer::Callback {
  public:
    explicit SweepCallback(SharedPtr<SweepGate> gate) : gate_(std::move(gate)) {}
    void invoke(int) override {
        MutexLock g(gate_->lock);
        if (gate_->target != nullptr) gate_->target->onSweepTimer();
    }

  private:
    SharedPtr<SweepGate> gate_;
};

FileHandler::FileHandler(SharedPtr<FileHost> host)
    : host_(std::move(host)), sweepGate_(new SweepGate) {
    sweepGate_->target = this;
}

FileHandler::~FileHandler() {
    stop();
    join();
    MutexLock g(sweepGate_->lock);
    sweepGate_->target = nullptr;
}

// --- lifecycle -----------------------------------------------------------------

int FileHandler::init() {
    const CRcvConf& conf = host_->config();
    for (const std::string& dir : {conf.szTYBulletinPath, conf.szDefaultDataPath}) {
        const std::string path = velk::util::TrimPath(dir);
        if (path.empty()) continue;
        if (!files::MakeDirectories(path)) {
            velk::log(kModule, velk::LevelError, "不能创建接收文件的目录 %s ！", path.c_str());
            return -1;
        }
    }
    return 0;
}

int FileHandler::start() {
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
    stopFlag_.store(false);
    thread_.reset(new velk::concurrent::Thread(this, &FileHandler::run, "FileHandler"));
    scheduleSweep();
    return 0;
}

void FileHandler::stop() {
    {
        // Under the lock, so a producer between its test of the flag and its
        // wait cannot miss the notification.
        MutexLock g(lock_);
        stopFlag_.store(true);
        packetSpace_.notifyAll();
        commandSpace_.notifyAll();
        packetData_.notifyAll();
    }
    cancelSweep();
}

void FileHandler::join() {
    if (thread_) thread_->join();
}

void FileHandler::scheduleSweep() {
    MutexLock g(sweepGate_->lock);
    if (sweepGate_->target == nullptr) return;
    sweepGate_->timerId =
        Timer::instance().schedule(new SweepCallback(sweepGate_), kSweepIntervalMs, false);
}

void FileHandler::cancelSweep() {
    MutexLock g(sweepGate_->lock);
    if (sweepGate_->timerId != Timer::invalidId) {
        Timer::instance().cancel(sweepGate_->timerId);
        sweepGate_->timerId = Timer::invalidId;
    }
}

int32_t FileHandler::sweepTimerId() const {
    MutexLock g(sweepGate_->lock);
    return sweepGate_->timerId;
}

void FileHandler::onSweepTimer() {
    if (stopFlag_.load()) return;
    putCommand(Command{kSweepCommand, 0});
    if (stopFlag_.load()) return;
    scheduleSweep();
}

// --- queues ----------------------------------------------------------------------

int FileHandler::putPacket(const Packet::Ptr& packet) {
    MutexLock g(lock_);
    while (packets_.size() >= kQueueLimit && !stopFlag_.load()) packetSpace_.wait(lock_);
    packets_.push_back(packet);
    packetData_.notify();
    return 0;
}

int FileHandler::putCommand(const Command& command) {
    MutexLock g(lock_);
    while (commands_.size() >= kQueueLimit && !stopFlag_.load()) commandSpace_.wait(lock_);
    commands_.push_back(command);
    commandData_.notify();
    packetData_.notify();
    return 0;
}

int FileHandler::queueLength() const {
    MutexLock g(lock_);
    return int(packets_.size());
}

// --- worker ------------------------------------------------------------------------

void FileHandler::run() {
    while (!stopFlag_.load()) {
        int work = 0;
        // Nothing here throws by design (every file operation reports its
        // failure); what still escapes must not end reception.
        try {
            const int r = dealPacket();
            if (r < 0) velk::log(kModule, velk::LevelError, "deal packet failed");
            work += r > 0 ? 1 : 0;
        } catch (const std::system_error& e) {
            velk::log(kModule, velk::LevelWarn, "FileHandler处理文件出错，错误码：%d",
                      e.code().value());
            work = 1;
        } catch (...) {
            velk::log(kModule, velk::LevelWarn, "FileHandler出现未知错误");
            work = 1;
        }
        try {
            const int r = dealCommand();
            if (r < 0) velk::log(kModule, velk::LevelError, "deal command failed");
            work += r > 0 ? 1 : 0;
        } catch (const std::system_error& e) {
            velk::log(kModule, velk::LevelWarn, "FileHandler处理文件出错，错误码：%d",
                      e.code().value());
            work = 1;
        } catch (...) {
            velk::log(kModule, velk::LevelWarn, "FileHandler出现未知错误");
            work = 1;
        }
        if (work != 0) continue;
        MutexLock g(lock_);
        if (packets_.empty() && commands_.empty() && !stopFlag_.load())
            packetData_.waitFor(lock_, kIdleWaitMs);
    }
    // What is still queued is dropped unhandled.
    MutexLock g(lock_);
    packets_.clear();
    commands_.clear();
}

int FileHandler::dealPacket() {
    Packet::Ptr packet;
    {
        MutexLock g(lock_);
        if (packets_.empty()) return 0;
        packet = std::move(packets_.front());
        packets_.pop_front();
        packetSpace_.notify();
    }
    if (packet) dispatch(*packet);
    return 1;
}

int FileHandler::dealCommand() {
    Command command;
    {
        MutexLock g(lock_);
        if (commands_.empty()) return 0;
        command = commands_.front();
        commands_.pop_front();
        commandSpace_.notify();
    }
    if (command.type == kSweepCommand) {
        sweepStaleFiles();
    } else {
        velk::log(kModule, velk::LevelInfo, "unkown command type %d", int(command.type));
    }
    return 1;
}

void FileHandler::dispatch(const Packet& packet) {
    switch (packet.type()) {
        case PacketType::kFileData:
            onFileData(packet);
            break;
        case PacketType::kFileRequest:
            files::ServeUpload(*host_, packet);
            break;
        default:
            velk::log(kModule, velk::LevelWarn, "unkown packet type %d", int(packet.type()));
            break;
    }
}

const char* FileHandler::GetCategoryName() const {
    return files::CategoryName(currentCategory_.load());
}

// --- the sweep -----------------------------------------------------------------------------

void FileHandler::sweepStaleFiles() {
    const uint32_t now = platform::TickCount();
    for (int32_t i = 0;; ++i) {
        ChannelState* channel = host_->GetChannel(i);
        if (channel == nullptr) break;
        if (FilesOfOrNull(*channel) == nullptr) continue;
        RcvFileList& list = listOf(*channel);
        for (Entry it = list.entries.begin(); it != list.entries.end();) {
            Entry entry = it++;
            uint32_t idle = 0;
            if (now < entry->lastTick) {
                // The tick wrapped: the count starts again from now.
                MutexLock g(receivingLock_);
                entry->lastTick = now;
            } else {
                idle = now - entry->lastTick;
            }
            if (idle < kStaleAfterMs) continue;
            const std::string temp = entry->tempPath();
            entry->file.close();
            platform::FileError err;
            if (!platform::RemoveFile(temp, &err)) {
                velk::log(kModule, velk::LevelWarn, "Remove文件 %s 时出错，错误码：%d",
                          temp.c_str(), err.osError);
            }
            removeEntry(list, entry);
        }
    }
}

// --- readers ---------------------------------------------------------------------------------

void FileHandler::inspectReceiving(
    const std::function<void(const std::vector<files::ReceivingFile>&)>& f) {
    MutexLock g(receivingLock_);
    std::vector<files::ReceivingFile> out;
    for (int32_t i = 0;; ++i) {
        ChannelState* channel = host_->GetChannel(i);
        if (channel == nullptr) break;
        const RcvFileList* list = FilesOfOrNull(*channel);
        if (list == nullptr) continue;
        for (const CRcvFile& e : list->entries)
            out.push_back(
                {e.header.fileLength, e.header.position, e.header.fileTime, e.tempPath()});
    }
    f(out);
}
