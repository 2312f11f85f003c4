// The file handler's data path: a file data packet's chunk checked and
// written into its file's temporary file, the file started, abandoned or
// finished, and announced.
#include "files/FileHandler.h"
#include "files/FileNames.h"
#include "files/ReceivedFileList.h"
#include "platform/Clock.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Util.h"

using velk::concurrent::MutexLock;

namespace {

constexpr const char* kModule = "FileHandler";
constexpr const char* kUpgradeFile = "Tavrel_Update.exe";

void LogDeleteFailure(const std::string& destination, int osError) {
    velk::log(kModule, velk::LevelError, "DeleteFile文件 %s 时出错，错误码：%d",
              destination.c_str(), osError);
}

}  // namespace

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
    if (!dirToMake.empty()) files::MakeDirectories(dirToMake);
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
