// A 3 MB broadcast file received: the file handler's data path over the
// 375 chunks of the file (position checks, positioned writes into the
// temporary file, then the cut, rename, times and the list line), with and
// without the decoding every chunk passes first on the controller's worker
// (Adler-32 and RC6, the master station's 0x24), beside a plain write of the
// same bytes into a new file. Files go to $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/FileHandler.h"
#include "mastersim/FileBroadcast.h"
#include "mastersim/PacketEncoder.h"
#include "packet/DecodePacket.h"
#include "platform/File.h"

namespace {

constexpr size_t kFileSize = 3000000;
constexpr size_t kChunks = (kFileSize + 8010) / 8011;

std::string Root() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr ? base : "/tmp") + "/tavrel-files-bench-" +
           std::to_string(getpid());
}

class BenchHost : public FileHost {
  public:
    explicit BenchHost(const std::string& root) {
        for (const char* d : {"data", "bulletin", "Log", "prog"})
            std::filesystem::create_directories(root + "/" + d);
        conf.szDefaultDataPath = root + "/data";
        conf.szTYBulletinPath = root + "/bulletin";
        conf.szLogPath = root + "/Log";
        hostPaths = {root + "/prog", root + "/prog/Tavrel.cfg", root + "/Log/NQHQ0101.Lst"};
        context.createChannels();
    }
    const CRcvConf& config() const override { return conf; }
    const FileHostPaths& paths() const override { return hostPaths; }
    ChannelState* GetChannel(int32_t index) override { return context.channel(index); }
    ChannelState* FindChannel(uint32_t id) override { return context.findChannel(id); }
    int SendPacket(const uint8_t*, size_t) override { return -1; }
    void OpenDocument(const std::string&) override {}
    void SetAlertCount(int32_t) override {}

    CRcvConf conf;
    FileHostPaths hostPaths;
    DecodeContext context;
};

std::vector<uint8_t> Content() {
    std::vector<uint8_t> b(kFileSize);
    uint32_t x = 12345;
    for (uint8_t& c : b) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 16);
    }
    return b;
}

// The file's packets as the master station sends them (flags 0x24), each
// with the primary channel and its sequence number; fileTime varies per
// transmission so that none is skipped as an unchanged resend.
std::vector<std::vector<uint8_t>> Wires(int32_t fileTime, uint8_t flags, uint32_t* seq) {
    mastersim::BroadcastFile f{"big.bin", "bench", 7, fileTime, 0, Content()};
    mastersim::PacketEncoder encoder;
    mastersim::EncodingMix mix({flags});
    std::vector<std::vector<uint8_t>> out;
    for (const mastersim::Wire& w : mastersim::FilePackets(f, encoder, mix)) {
        out.push_back(*w);
        mastersim::SetChannelAndSeq(out.back().data(), kPrimaryChannelId, (*seq)++);
    }
    return out;
}

void ReceiveFile(benchmark::State& state, bool decode) {
    const std::string root = Root();
    velk::concurrent::SharedPtr<BenchHost> host(new BenchHost(root));
    FileHandler handler{velk::concurrent::SharedPtr<FileHost>(host)};
    uint32_t seq = 1;
    int32_t fileTime = 1500000000;
    for (auto _ : state) {
        state.PauseTiming();
        const auto wires = Wires(fileTime += 10, decode ? 0x24 : 0x00, &seq);
        std::vector<Packet::Ptr> packets;
        for (const auto& w : wires) packets.push_back(Packet::FromBytes(w.data(), w.size()));
        state.ResumeTiming();
        for (const Packet::Ptr& p : packets) {
            if (decode && DecodePacket(host->context, *p) != DecodeVerdict::Ok) std::abort();
            handler.putPacket(p);
            handler.dealPacket();
        }
    }
    if (handler.receivedFileCount() != int32_t(state.iterations())) std::abort();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChunks));
    std::filesystem::remove_all(root);
}

void BM_ReceiveFile(benchmark::State& state) {
    ReceiveFile(state, false);
}
void BM_DecodeAndReceiveFile(benchmark::State& state) {
    ReceiveFile(state, true);
}

// The same bytes in the same chunks, written into a new file that is closed
// and renamed: what any program pays to put the file on disk.
void BM_PlainWrite(benchmark::State& state) {
    const std::string root = Root();
    std::filesystem::create_directories(root);
    const std::vector<uint8_t> content = Content();
    int n = 0;
    for (auto _ : state) {
        const std::string path = root + "/plain" + std::to_string(n++ % 2);
        platform::File f;
        if (!f.create(path + ".tmp")) std::abort();
        for (size_t at = 0; at < content.size(); at += 8011)
            if (!f.write(content.data() + at, std::min<size_t>(8011, content.size() - at)))
                std::abort();
        f.close();
        platform::RenameFile(path + ".tmp", path);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kChunks));
    std::filesystem::remove_all(root);
}

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndReceiveFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
