// What the range locks around every table write cost, measured against the
// same writes without them in the same run:
//   LockPair          one write lock taken and dropped (two fcntl calls)
//   RoundWrites/0     a live NQHQ.DBF round's writes, plain: 250 positioned
//                     writes of 40 records of 356 bytes (each packet's range)
//   RoundWrites/1     the same writes, each under its own range lock
// The live round itself, from packets to disk with the locks in, is
// BM_LiveRound_Nqhq in snapshot_bench; bench/README.md sets the two side by
// side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/File.h"

namespace {

constexpr size_t kRecord = 356;
constexpr size_t kPerPacket = 40;
constexpr size_t kPackets = 250;
constexpr int64_t kHeader = 1153;

class BenchDir {
  public:
    BenchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/tavrel-lock-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A file the size of a loaded NQHQ.DBF of 10,000 securities.
bool MakeTable(const BenchDir& dir, platform::File& file) {
    if (!dir.ok() || !file.create(dir.file("NQHQ.DBF"))) return false;
    return file.setLength(kHeader + int64_t(kRecord * kPerPacket * kPackets));
}

void BM_LockPair(benchmark::State& state) {
    BenchDir dir;
    platform::File file;
    if (!MakeTable(dir, file)) {
        state.SkipWithError("cannot create the table");
        return;
    }
    const int64_t length = int64_t(kRecord * kPerPacket);
    int64_t at = kHeader;
    for (auto _ : state) {
        if (!file.lockRange(at, length) || !file.unlockRange(at, length)) {
            state.SkipWithError("lock failed");
            break;
        }
        at += length;
        if (at > kHeader + length * int64_t(kPackets)) at = kHeader;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockPair);

void BM_RoundWrites(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    BenchDir dir;
    platform::File file;
    if (!MakeTable(dir, file)) {
        state.SkipWithError("cannot create the table");
        return;
    }
    const std::string block(kRecord * kPerPacket, 'x');
    const int64_t length = int64_t(block.size());
    for (auto _ : state) {
        int64_t at = kHeader;
        for (size_t p = 0; p < kPackets; ++p, at += length) {
            bool ok = true;
            if (locked) ok = file.lockRange(at, length);
            ok = ok && file.writeAt(at, block.data(), block.size());
            if (locked) ok = file.unlockRange(at, length) && ok;
            if (!ok) {
                state.SkipWithError("write failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPackets));
    state.SetBytesProcessed(state.iterations() * int64_t(kPackets) * length);
}
BENCHMARK(BM_RoundWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
