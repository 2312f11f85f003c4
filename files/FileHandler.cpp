#include "files/FileHandler.h"

#include <exception>
#include <system_error>

#include "files/FileNames.h"
#include "files/FileUpload.h"
#include "files/ReceivedFileList.h"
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
constexpr const char* kUpgradeFile = "Tavrel_Update.exe";

// Creates every missing level of a directory path; true when it exists
// afterwards.
bool MakeDirectories(const std::string& path) {
    if (path.empty() || platform::IsDirectory(path)) return true;
    size_t at = path[0] == '/' ? 1 : 0;
    for (;;) {
        const size_t slash = path.find('/', at);
        const std::string level = path.substr(0, slash);
        if (!level.empty() && !platform::MakeDirectory(level)) return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

void LogDeleteFailure(const std::string& destination, int osError) {
    velk::log(kModule, velk::LevelError, "DeleteFile文件 %s 时出错，错误码：%d",
              destination.c_str(), osError);
}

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
        if (!MakeDirectories(path)) {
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
    thread_.reset(new velk::concurrent::Thread(this, &FileHandler::run, ""));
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

// --- the data path -------------------------------------------------------------------

void FileHandler::onFileData(const Packet& packet) {
    const uint32_t channelId = packet.channelId();
    const size_t payload = packet.payloadLen();
    if (payload < files::kFileHeaderSize || payload > packet.payloadRoom()) {
        velk::log(kModule, velk::LevelError,
                  "信道 %u 的文件数据包长 %d 字节，不足文件头的 %d 字节，已丢弃！", channelId,
                  int(payload), int(files::kFileHeaderSize));
        return;
    }
    ChannelState* channel = host_->FindChannel(channelId);
    if (channel == nullptr) {
        velk::log(kModule, velk::LevelWarn, "信道 %u 不在处理范围内，文件数据包已丢弃！",
                  channelId);
        return;
    }
    const files::FileHeader header = files::FileHeader::Read(packet.payload());
    const uint8_t* chunk = packet.payload() + files::kFileHeaderSize;
    const size_t chunkLength = payload - files::kFileHeaderSize;
    RcvFileList& list = listOf(*channel);

    Entry entry = list.entries.end();
    for (Entry it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->header.sameFile(header)) {
            entry = it;
            break;
        }
    }
    if (entry != list.entries.end() && (entry->header.fileLength != header.fileLength ||
                                        entry->header.fileTime != header.fileTime)) {
        velk::log(kModule, velk::LevelInfo, "正在接收的文件 %s 的长度或时间有变化，重新接收！",
                  files::ShownName(header.rawName()).c_str());
        abandon(list, entry, false);
        entry = list.entries.end();
    }

    CRcvFile* file = nullptr;
    if (entry == list.entries.end()) {
        // Only the first chunk starts a file: a station that joins in the
        // middle of a transfer waits for the next one.
        if (header.position != 0) return;
        file = startFile(packet, header, chunkLength, *channel, list);
        if (file == nullptr) return;
        entry = std::prev(list.entries.end());
    } else {
        file = &*entry;
    }

    // The chunk must be the next one, and must not run past the file's end.
    const int64_t expected = file->header.position;
    if (header.position != expected ||
        int64_t(header.position) + int64_t(chunkLength) > int64_t(file->header.fileLength)) {
        velk::log(kModule, velk::LevelError,
                  "接收文件 %s 时数据包位置错，放弃接收！（预期位置：%d，数据包中位置：%d）",
                  file->destination.c_str(), int(expected), int(header.position));
        abandon(list, entry, true);
        return;
    }

    if (!file->file.writeAt(expected, chunk, chunkLength)) {
        velk::log(kModule, velk::LevelError, "写文件 %s 时出错，错误码：%d",
                  file->destination.c_str(), file->file.error().osError);
        abandon(list, entry, true);
        return;
    }
    {
        MutexLock g(receivingLock_);
        file->lastTick = platform::TickCount();
        file->header.position = int32_t(expected + int64_t(chunkLength));
    }
    currentCategory_.store(header.category);
    if (file->header.position == file->header.fileLength) finish(list, entry);
}

CRcvFile* FileHandler::startFile(const Packet& packet, const files::FileHeader& header,
                                 size_t chunkLength, ChannelState& channel, RcvFileList& list) {
    std::string destination, dirToMake;
    if (!destinationOf(packet.channelId(), channel, header, &destination, &dirToMake))
        return nullptr;
    // A length that cannot be right is refused before anything is created.
    if (header.fileLength < 0 || int64_t(chunkLength) > int64_t(header.fileLength)) {
        velk::log(kModule, velk::LevelError,
                  "接收文件 %s 时数据包位置错，放弃接收！（预期位置：%d，数据包中位置：%d）",
                  destination.c_str(), 0, int(header.position));
        return nullptr;
    }
    if (!dirToMake.empty()) MakeDirectories(dirToMake);
    if (!isWanted(destination, header)) return nullptr;
    velk::log(kModule, velk::LevelInfo, "主站开始发送文件 %s，长度 %d，时间 %s 。",
              destination.c_str(), int(header.fileLength),
              files::LocalTimeText(header.fileTime).c_str());

    CRcvFile* file = nullptr;
    {
        MutexLock g(receivingLock_);
        list.entries.emplace_back();
        file = &list.entries.back();
        file->header = header;
        file->header.position = 0;
        file->destination = destination;
    }
    if (!file->file.openOrCreate(file->tempPath())) {
        velk::log(kModule, velk::LevelInfo, "打开文件 %s 失败", destination.c_str());
        removeEntry(list, std::prev(list.entries.end()));
        return nullptr;
    }
    MutexLock g(receivingLock_);
    file->lastTick = platform::TickCount();
    return file;
}

bool FileHandler::destinationOf(uint32_t channelId, const ChannelState& channel,
                                const files::FileHeader& header, std::string* destination,
                                std::string* dirToMake) {
    const CRcvConf& conf = host_->config();
    dirToMake->clear();
    // An upgrade has one place whatever it is called.
    if (header.category == files::kCategoryUpgrade) {
        *destination = velk::util::JoinPath(host_->paths().programDir, kUpgradeFile);
        return true;
    }
    const std::string name = files::NameText(header.rawName());
    auto refuse = [&]() {
        velk::log(kModule, velk::LevelError,
                  "信道 %u 发来的文件名“%s”（子目录“%s”）不安全，拒绝接收，数据包已丢弃！",
                  channelId, files::ShownName(header.rawName()).c_str(),
                  files::ShownName(header.rawSubDir()).c_str());
        return false;
    };
    if (!files::IsSafeFileName(name)) return refuse();
    if (header.category == files::kCategoryAnnouncement) {
        *destination = velk::util::JoinPath(velk::util::TrimPath(conf.szTYBulletinPath), name);
        return true;
    }
    if (!channel.fileDir.empty() && header.fileDate == velk::util::TodayNumber()) {
        *destination = velk::util::JoinPath(velk::util::TrimPath(channel.fileDir), name);
        return true;
    }
    std::string sub;
    if (!files::SafeSubDirectory(velk::util::TrimPath(files::NameText(header.rawSubDir())), &sub))
        return refuse();
    const std::string base = velk::util::TrimPath(conf.szDefaultDataPath);
    *dirToMake = sub.empty() ? base : velk::util::JoinPath(base, sub);
    *destination = velk::util::JoinPath(*dirToMake, name);
    return true;
}

bool FileHandler::isWanted(const std::string& destination, const files::FileHeader& header) {
    platform::FileStatus st;
    platform::FileError err;
    if (!platform::StatFile(destination, &st, &err)) {
        if (err.cause == platform::FileCause::NotFound) return true;
        velk::log(kModule, velk::LevelError, "用 _stat() 取得文件 %s 的状态时出错，错误码 %d -- %s",
                  destination.c_str(), err.osError, velk::util::ErrorText(err.osError).c_str());
        return false;
    }
    const int64_t apart = st.modified - int64_t(header.fileTime);
    if (apart > -kSameTimeSeconds && apart < kSameTimeSeconds && st.size == header.fileLength) {
        velk::log(kModule, velk::LevelInfo, "主站重发文件 %s，没有更新，不再接收。",
                  destination.c_str());
        return false;
    }
    return true;
}

RcvFileList& FileHandler::listOf(ChannelState& channel) {
    MutexLock g(receivingLock_);
    return FilesOf(channel);
}

void FileHandler::removeEntry(RcvFileList& list, Entry entry) {
    MutexLock g(receivingLock_);
    list.entries.erase(entry);
}

void FileHandler::abandon(RcvFileList& list, Entry entry, bool deleteTemp) {
    entry->file.close();
    if (deleteTemp) {
        platform::FileError err;
        if (!platform::RemoveFile(entry->tempPath(), &err) &&
            err.cause != platform::FileCause::NotFound)
            LogDeleteFailure(entry->destination, err.osError);
    }
    removeEntry(list, entry);
}

void FileHandler::finish(RcvFileList& list, Entry entry) {
    const std::string destination = entry->destination;
    const std::string temp = entry->tempPath();
    const files::FileHeader header = entry->header;

    // The temporary file may hold a longer remnant of an earlier attempt.
    if (!entry->file.setLength(header.fileLength) || !entry->file.close()) {
        velk::log(kModule, velk::LevelError, "写文件 %s 时出错，错误码：%d", destination.c_str(),
                  entry->file.error().osError);
        abandon(list, entry, true);
        return;
    }
    if (velk::util::FileExists(destination)) {
        platform::FileError err;
        if (!platform::RemoveFile(destination, &err)) LogDeleteFailure(destination, err.osError);
    }
    platform::FileError renameErr;
    if (!platform::RenameFile(temp, destination, &renameErr)) {
        velk::log(kModule, velk::LevelError, "修改文件 %s 名称时出错，错误码：%d",
                  destination.c_str(), renameErr.osError);
        // The file did not arrive: it is neither counted, announced nor listed.
        abandon(list, entry, true);
        return;
    }

    bool openNotice = false;
    {
        // One step for readers of the list: the entry goes and the list line
        // comes together.
        MutexLock g(receivingLock_);
        list.entries.erase(entry);
        platform::FileError err;
        if (!platform::SetFileTimes(destination, header.fileTime, header.fileTime, &err)) {
            velk::log(kModule, velk::LevelDetail,
                      "用 utime() 设置文件 %s 的修改时间时出错，错误码 %d -- %s",
                      destination.c_str(), err.osError, velk::util::ErrorText(err.osError).c_str());
        }
        receivedFileCount_.fetch_add(1);
        announce(header, destination);
        openNotice = header.category == files::kCategoryNotice;

        const std::string& listFile = host_->paths().listFile;
        const std::string line =
            files::ListLine(platform::Now(), header.fileLength, header.fileTime, destination);
        if (listFile.empty() || !files::AppendListLine(listFile, line)) {
            velk::log(kModule, velk::LevelError, "不能创建或写入文件列表文件 %s ！",
                      listFile.c_str());
            host_->SetAlertCount(3);
        }
    }
    // Outside the lock: the window may be reading the list while it is asked
    // to open the notice.
    if (openNotice) host_->OpenDocument(destination);
}

void FileHandler::announce(const files::FileHeader& header, const std::string& destination) {
    const char* name = files::CategoryName(header.category);
    switch (header.category) {
        case files::kCategoryUpgrade:
            upgradeReceived_.store(true);
            if (newVersionAvailable_.load()) {
                velk::log(kModule, velk::LevelInfo, "收到%s %s，程序退出后将会自动升级！", name,
                          destination.c_str());
            } else {
                velk::log(kModule, velk::LevelInfo, "收到%s %s，与您当前版本相同，不必更新！", name,
                          destination.c_str());
            }
            break;
        case files::kCategoryNotice:
            velk::log(kModule, velk::LevelInfo, "收到通知%s %s！", name, destination.c_str());
            break;
        default:
            velk::log(kModule, velk::LevelInfo, "收到%s %s ！", name, destination.c_str());
            break;
    }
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
