#pragma once
// Test helpers of file reception: a host standing for the receive controller
// (a program directory with its data, bulletin and log directories, the two
// channels, a recording TCP session and window), and file packets built byte
// by byte from the documented layout.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/FileHandler.h"
#include "files/FileHost.h"
#include "packet/DecodeContext.h"
#include "packet/Packet.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePacket.h"

namespace filetest {

using Bytes = std::vector<uint8_t>;

class RecordingHost : public FileHost {
  public:
    explicit RecordingHost(const std::string& root) : root_(root) {
        for (const char* d : {"prog", "data", "bulletin", "Log"})
            std::filesystem::create_directories(root + "/" + d);
        conf.szDefaultDataPath = root + "/data";
        conf.szTYBulletinPath = root + "/bulletin";
        conf.szLogPath = root + "/Log";
        hostPaths.programDir = root + "/prog";
        hostPaths.configFile = root + "/prog/Tavrel.cfg";
        hostPaths.listFile = root + "/Log/NQHQ0213.Lst";
        context.createChannels();
        for (auto& c : context.channels) c->fileDir = conf.szTYBulletinPath;
    }

    const CRcvConf& config() const override { return conf; }
    const FileHostPaths& paths() const override { return hostPaths; }
    ChannelState* GetChannel(int32_t index) override { return context.channel(index); }
    ChannelState* FindChannel(uint32_t id) override {
        if (onFindChannel) onFindChannel();
        return context.findChannel(id);
    }
    int SendPacket(const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> g(m_);
        if (!sessionUp) return -1;
        sent.emplace_back(bytes, bytes + length);
        return 0;
    }
    void OpenDocument(const std::string& path) override {
        std::lock_guard<std::mutex> g(m_);
        documents.push_back(path);
    }
    void SetAlertCount(int32_t n) override { alertCount = n; }

    std::vector<Bytes> sentPackets() {
        std::lock_guard<std::mutex> g(m_);
        return sent;
    }
    std::vector<std::string> openedDocuments() {
        std::lock_guard<std::mutex> g(m_);
        return documents;
    }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    CRcvConf conf;
    FileHostPaths hostPaths;
    DecodeContext context;
    bool sessionUp = true;
    std::atomic<int32_t> alertCount{0};
    // Runs at every channel lookup (on the handler's thread): lets a test
    // make the lookup fail the way nothing in the station does.
    std::function<void()> onFindChannel;

  private:
    std::string root_;
    std::mutex m_;
    std::vector<Bytes> sent;
    std::vector<std::string> documents;
};

// The fields of a file data packet; names are given as UTF-8 and sent as GBK
// unless raw is set.
struct Chunk {
    std::string name = "a.txt";
    std::string subDir;
    uint8_t category = 4;
    int32_t fileTime = 1486949400;  // 2017-02-13 01:30:00 UTC
    int32_t fileLength = 0;
    int32_t position = 0;
    int32_t fileDate = 0;
    bool raw = false;
    uint32_t channelId = kPrimaryChannelId;
};

inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A decoded file data packet as the controller hands it on: header and
// payload in the clear, the three lengths equal.
inline Packet::Ptr FilePacket(const Chunk& c, const Bytes& data) {
    Bytes b = testsupport::ClearPacketBytes(c.channelId, 0, 41, 0, Bytes(149 + data.size(), 0));
    uint8_t* p = b.data() + 20;
    const std::string name = c.raw ? c.name : platform::Utf8ToGbk(c.name);
    const std::string sub = c.raw ? c.subDir : platform::Utf8ToGbk(c.subDir);
    std::memcpy(p, name.data(), std::min<size_t>(64, name.size()));
    std::memcpy(p + 64, sub.data(), std::min<size_t>(64, sub.size()));
    p[128] = c.category;
    PutLe32(p + 129, uint32_t(c.fileTime));
    PutLe32(p + 133, uint32_t(c.fileLength));
    PutLe32(p + 137, uint32_t(c.position));
    PutLe32(p + 145, uint32_t(c.fileDate));
    if (!data.empty()) std::memcpy(p + 149, data.data(), data.size());
    return Packet::FromBytes(b.data(), b.size());
}

// A file request (type 42) as the master station sends it.
inline Packet::Ptr UploadRequestPacket(const std::string& name, int32_t number,
                                       uint32_t channelId = kPrimaryChannelId) {
    Bytes b = testsupport::ClearPacketBytes(channelId, 0, 42, 0x40, Bytes(4 + name.size() + 1, 0));
    PutLe32(b.data() + 20, uint32_t(number));
    std::memcpy(b.data() + 24, name.data(), name.size());
    return Packet::FromBytes(b.data(), b.size());
}

// Deterministic file contents.
inline Bytes Contents(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

inline Bytes Slice(const Bytes& all, size_t at, size_t n) {
    return Bytes(all.begin() + long(at), all.begin() + long(std::min(all.size(), at + n)));
}

inline std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Every file and directory below root, relative, sorted.
inline std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

inline int64_t ModifiedTime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) : -1;
}

inline unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

}  // namespace filetest
