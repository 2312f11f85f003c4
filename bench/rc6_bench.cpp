// RC6 deciphering of a largest payload (8160 bytes, 510 blocks), ours on each
// engine beside Crypto++'s RC6 in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "packet/Rc6.h"

#include <cryptopp/modes.h>
#include <cryptopp/rc6.h>

namespace {

// Must stay a multiple of 16: the loops below run kPayload / 16 blocks or step by 16, so any tail
// bytes would be left unciphered.
constexpr size_t kPayload = 8160;

struct Data {
    uint8_t key[16];
    std::vector<uint8_t> in, out;
    Data() : in(kPayload), out(kPayload) {
        // A fixed seed means every benchmark and every run uses the same key and input; the key
        // takes the first 16 draws and the input the next 8160.
        std::mt19937 rng(1);
        for (auto& b : key) b = uint8_t(rng());
        for (auto& b : in) b = uint8_t(rng());
    }
};

// Registered below with an engine and a direction. An engine the processor lacks is skipped rather
// than timed, and each iteration ciphers the whole payload from in into out.
void Ours(benchmark::State& state, Rc6::Engine engine, bool decrypt) {
    if (!Rc6::Available(engine)) {
        state.SkipWithError("engine not available on this processor");
        return;
    }
    Data d;
    const Rc6 rc6(d.key);
    for (auto _ : state) {
        if (decrypt) {
            rc6.decryptBlocks(d.in.data(), d.out.data(), kPayload / 16, engine);
        } else {
            rc6.encryptBlocks(d.in.data(), d.out.data(), kPayload / 16, engine);
        }
        benchmark::DoNotOptimize(d.out.data());
        // Makes the writes to out count as observed, so the cipher call cannot be dropped from the
        // loop.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}

BENCHMARK_CAPTURE(Ours, decrypt_auto, Rc6::Engine::Auto, true);
BENCHMARK_CAPTURE(Ours, decrypt_avx2, Rc6::Engine::Avx2, true);
BENCHMARK_CAPTURE(Ours, decrypt_portable, Rc6::Engine::Portable, true);
// Encryption is measured only for Auto and Portable.
BENCHMARK_CAPTURE(Ours, encrypt_auto, Rc6::Engine::Auto, false);
BENCHMARK_CAPTURE(Ours, encrypt_portable, Rc6::Engine::Portable, false);

void KeySchedule(benchmark::State& state) {
    Data d;
    // Times setKey alone; the schedule is kept live so the key expansion is not optimised away.
    Rc6 rc6;
    for (auto _ : state) {
        rc6.setKey(d.key);
        benchmark::DoNotOptimize(rc6.schedule());
    }
}
BENCHMARK(KeySchedule);

// Crypto++ in ECB mode over the whole payload (its own multi-block path) and
// block by block.
void CryptoppEcbDecrypt(benchmark::State& state) {
    Data d;
    CryptoPP::ECB_Mode<CryptoPP::RC6>::Decryption dec(d.key, sizeof d.key);
    for (auto _ : state) {
        // Crypto++ takes the output first and the input second, the reverse of our calls.
        dec.ProcessData(d.out.data(), d.in.data(), kPayload);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(CryptoppEcbDecrypt);

void CryptoppBlockDecrypt(benchmark::State& state) {
    Data d;
    CryptoPP::RC6::Decryption dec(d.key, sizeof d.key);
    for (auto _ : state) {
        // This makes 510 separate ProcessBlock calls per iteration.
        for (size_t i = 0; i < kPayload; i += 16)
            dec.ProcessBlock(d.in.data() + i, d.out.data() + i);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(CryptoppBlockDecrypt);

}  // namespace

BENCHMARK_MAIN();
