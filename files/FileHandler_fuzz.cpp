// File data packets (type 41) and file requests (type 42) on arbitrary bytes,
// through the file handler as the controller hands them on. The first input
// byte chooses how the rest is used:
//   bit 0x01  a file request instead of file data;
//   bit 0x02  the station uses TCP (requests are served);
//   bit 0x04  the backup channel; bit 0x08 a channel the station does not have.
// The rest is the decoded payload. The handler keeps its transfers from one
// input to the next, so sequences of chunks are explored too; everything it
// writes stays in a directory of its own, emptied now and then.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/FileHandler.h"
#include "files/FileNames.h"
#include "files/FileUpload.h"

namespace {

class FuzzHost : public FileHost {
  public:
    explicit FuzzHost(const std::string& root) : root_(root) {
        conf.szDefaultDataPath = root + "/data";
        conf.szTYBulletinPath = root + "/bulletin";
        conf.szLogPath = root + "/Log";
        hostPaths.programDir = root + "/prog";
        hostPaths.configFile = root + "/prog/Tavrel.cfg";
        hostPaths.listFile = root + "/Log/NQHQ0101.Lst";
        context.createChannels();
        for (auto& c : context.channels) c->fileDir = conf.szTYBulletinPath;
        reset();
    }
    void reset() {
        std::error_code ec;
        for (const char* d : {"data", "bulletin", "Log", "prog"}) {
            std::filesystem::remove_all(root_ + "/" + d, ec);
            std::filesystem::create_directories(root_ + "/" + d, ec);
        }
        std::FILE* f = std::fopen(hostPaths.configFile.c_str(), "wb");
        if (f != nullptr) {
            std::fputs("[CONFIG]\r\n", f);
            std::fclose(f);
        }
    }
    const CRcvConf& config() const override { return conf; }
    const FileHostPaths& paths() const override { return hostPaths; }
    ChannelState* GetChannel(int32_t index) override { return context.channel(index); }
    ChannelState* FindChannel(uint32_t id) override { return context.findChannel(id); }
    int SendPacket(const uint8_t* bytes, size_t length) override {
        if (length > Packet::kMaxSize) std::abort();
        for (size_t i = 0; i < length; ++i) sum += bytes[i];
        return 0;
    }
    void OpenDocument(const std::string& path) override { sum += uint32_t(path.size()); }
    void SetAlertCount(int32_t) override {}

    CRcvConf conf;
    FileHostPaths hostPaths;
    DecodeContext context;
    uint32_t sum = 0;

  private:
    std::string root_;
};

struct Fixture {
    Fixture() {
        char tmpl[] = "/tmp/tavrel-fuzz-files-XXXXXX";
        root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp/tavrel-fuzz-files";
        host.reset(new FuzzHost(root));
        handler.reset(new FileHandler(velk::concurrent::SharedPtr<FileHost>(host)));
    }
    ~Fixture() {
        handler.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
    velk::concurrent::SharedPtr<FuzzHost> host;
    velk::concurrent::SharedPtr<FileHandler> handler;
    int runs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const size_t payload = std::min<size_t>(size - 1, Packet::kMaxPayload);
    std::vector<uint8_t> bytes(20 + payload, 0);
    const uint32_t channel = (mode & 0x08) != 0   ? 12345u
                             : (mode & 0x04) != 0 ? kBackupChannelId
                                                  : kPrimaryChannelId;
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(channel >> (8 * i));
    bytes[8] = (mode & 0x01) != 0 ? 42 : 41;
    for (size_t at : {10, 12, 14}) {
        bytes[at] = uint8_t(payload);
        bytes[at + 1] = uint8_t(payload >> 8);
    }
    if (payload > 0) std::memcpy(bytes.data() + 20, data + 1, payload);
    f.host->conf.rcv_Mcast = (mode & 0x02) != 0 ? 1 : 0;

    f.handler->putPacket(Packet::FromBytes(bytes.data(), bytes.size()));
    f.handler->dealPacket();

    // The name checks on the same bytes, as a name and as a request.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out;
    files::SafeSubDirectory(files::NameText(text), &out);
    files::SafeRelativeFile(files::NameText(text), &out);
    files::ShownName(text);

    if (++f.runs % 4096 == 0) {
        f.handler->sweepStaleFiles();
        f.handler.reset(new FileHandler(velk::concurrent::SharedPtr<FileHost>(f.host)));
        for (auto& c : f.host->context.channels) c->files.reset();
        f.host->reset();
    }
    return 0;
}
