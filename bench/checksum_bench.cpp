// The packet checksums over a largest payload (8160 bytes) and over a long
// buffer, zlib's crc32/adler32 beside the station's (libdeflate's) in the
// same run; the bytes start one past an alignment, as a payload after its
// 20-byte header does.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "packet/Checksum.h"

namespace {

enum Kind { kZlibCrc32, kCrc32, kZlibAdler32, kAdler32 };

void Checksum(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const size_t length = size_t(state.range(1));
    std::vector<uint8_t> buffer(length + 1);
    std::mt19937 rng(3);
    for (auto& b : buffer) b = uint8_t(rng());
    const uint8_t* p = buffer.data() + 1;
    for (auto _ : state) {
        uint32_t sum = 0;
        switch (kind) {
            case kZlibCrc32:
                sum = uint32_t(crc32(0, p, uInt(length)));
                break;
            case kCrc32:
                sum = Crc32(p, length);
                break;
            case kZlibAdler32:
                sum = uint32_t(adler32(1, p, uInt(length)));
                break;
            case kAdler32:
                sum = Adler32(p, length);
                break;
        }
        benchmark::DoNotOptimize(sum);
    }
    static const char* const kLabels[] = {"zlib crc32", "Crc32 (libdeflate)", "zlib adler32",
                                          "Adler32 (libdeflate)"};
    state.SetLabel(kLabels[kind]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(Checksum)->ArgsProduct({{kZlibCrc32, kCrc32, kZlibAdler32, kAdler32}, {8160, 1 << 20}});

}  // namespace

BENCHMARK_MAIN();
