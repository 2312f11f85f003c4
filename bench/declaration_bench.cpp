// The declaration tables and the trade journal on disk: a base round of
// 50,000 NQXYXX.DBF declarations into an empty table, delta rounds of 1,000
// changes on top of it, the start-up load of a 200,000-record file, and
// trades appended one by one with a flush after each, as the journal does.
//
// Files live in a scratch directory on the same disk as /tmp; every commit
// and every trade ends with the table's flush to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/CRcvConf.h"
#include "dbf/CDbf.h"
#include "packet/Packet.h"
#include "quotes/CJQuota.h"
#include "quotes/DetailedQuota.h"
#include "quotes/QuoteContext.h"
#include "quotes/QuoteHost.h"
#include "quotes/QuoteRecords.h"
#include "quotes/QuoteTableSet.h"

namespace {

// A quote host with a default configuration and version date 0 that only counts reconnect
// requests. Its tables member supplies the table set that each quota opens.
class BenchHost : public QuoteHost {
  public:
    const CRcvConf& config() const override { return conf; }
    int32_t GetVersionDate() override { return 0; }
    void ReportInvalidVersion() override {}
    void SetNewVersionAvailable() override {}
    void ReconnectTcp() override { ++reconnects; }

    QuoteTableSet tables;
    CRcvConf conf;
    int reconnects = 0;
};

// A scratch directory removed at the end.
class Scratch {
  public:
    // If mkdtemp fails, the path falls back to /tmp, and the destructor then skips removal so /tmp
    // itself is left alone.
    Scratch() {
        char name[] = "/tmp/tavrel-decl-bench-XXXXXX";
        path_ = mkdtemp(name) ? name : "/tmp";
    }
    ~Scratch() {
        std::error_code ignored;
        if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Fills a fixed-width field the way record images hold text: spaces padded to N bytes, with no
// terminating NUL. Text longer than N is cut at N.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Declaration i of a realistic base: 2,000 securities, 25 declarations each.
NQXYXX_OrderRec_t Declaration(int i, int64_t quantity, char status = '1') {
    NQXYXX_OrderRec_t r;
    char code[8];
    // Security codes cycle through 430000 to 431999, so every 2000 declarations reuse the same
    // codes.
    std::snprintf(code, sizeof code, "%06d", 430000 + i % 2000);
    // Declaration 0 differs from the rest: code "000000" and a blank status.
    Put(r.XYZQDM, i == 0 ? "000000" : code);
    Put(r.XYJYDY, "A00001");
    Put(r.XYYWLB, "OB");
    r.XYWTSL = quantity;
    r.XYWTJG = 1000 + i % 90000;
    r.XYYDH = i;
    Put(r.XYWTSJ, "093000");
    r.XYJLZT = i == 0 ? ' ' : status;
    r.XYBYBZ = ' ';
    return r;
}

struct Change {
    int32_t entryNo;
    int16_t operation;
    NQXYXX_OrderRec_t rec;
};

// The packets of one round part, at most 185 entries each (a full packet).
std::vector<Packet::Ptr> Packets(int16_t mode, int32_t round, int32_t delta,
                                 const std::vector<Change>& entries) {
    // As many entries as fit in one payload after the header, worked out from the struct sizes.
    constexpr size_t kPerPacket = (Packet::kMaxPayload - sizeof(DeclarationHeader)) /
                                  sizeof(DeclarationEntry<NQXYXX_OrderRec_t>);
    std::vector<Packet::Ptr> out;
    // The entries are split into runs of kPerPacket, with the last packet holding the remainder.
    for (size_t first = 0; first < entries.size(); first += kPerPacket) {
        const size_t n = std::min(kPerPacket, entries.size() - first);
        const uint32_t length =
            uint32_t(sizeof(DeclarationHeader) + n * sizeof(DeclarationEntry<NQXYXX_OrderRec_t>));
        Packet::Ptr p = Packet::Create(length);
        p->setType(23);
        p->setOrigLen(uint16_t(length));
        DeclarationHeader h{};
        // Every packet of the part carries the size of the whole entries list, not its own count
        // n.
        h.totalCount = int32_t(entries.size());
        h.mode = mode;
        h.round = round;
        h.delta = delta;
        // The header and then each entry are copied byte by byte into the payload, packed back to
        // back.
        std::memcpy(p->payload(), &h, sizeof h);
        uint8_t* at = p->payload() + sizeof h;
        for (size_t i = first; i < first + n; ++i) {
            DeclarationEntry<NQXYXX_OrderRec_t> e;
            e.entryNo = entries[i].entryNo;
            e.operation = entries[i].operation;
            e.rec = entries[i].rec;
            std::memcpy(at, &e, sizeof e);
            at += sizeof e;
        }
        out.push_back(p);
    }
    return out;
}

// Entries run from 0 to count inclusive, so there are count + 1 of them, all with operation 0 and
// quantity 1000.
std::vector<Change> BaseRound(int count) {
    std::vector<Change> entries;
    for (int i = 0; i <= count; ++i) entries.push_back({i, 0, Declaration(i, 1000)});
    return entries;
}

void BM_BaseRoundIntoEmptyTable(benchmark::State& state) {
    const int count = int(state.range(0));
    // Packets are built once, before the timing, and replayed in every iteration.
    const std::vector<Packet::Ptr> packets = Packets(0, 1, 0, BaseRound(count));
    Scratch dir;
    for (auto _ : state) {
        state.PauseTiming();
        // Host, context and quota are rebuilt and the table file is deleted outside the timing, so
        // each round goes into an empty table.
        BenchHost host;
        QuoteContext context(host);
        DetailedQuota quota(kNqxyxx, context);
        std::filesystem::remove(dir.file("NQXYXX.DBF"));
        if (quota.open(host.tables[kNqxyxx], dir.file("NQXYXX.DBF")) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        state.ResumeTiming();
        for (const Packet::Ptr& p : packets) quota.onPacket(*p);
        // Success means the table holds all count + 1 entries after the last packet.
        if (quota.tableCount() != count + 1) state.SkipWithError("round not committed");
    }
    state.SetItemsProcessed(state.iterations() * (count + 1));
}
BENCHMARK(BM_BaseRoundIntoEmptyTable)->Arg(50000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Delta rounds of 1,000 entries on a table of 50,000: 800 changed, 100 new,
// 100 withdrawn.
void BM_DeltaRounds(benchmark::State& state) {
    const int base = 50000;
    const int changes = int(state.range(0));
    Scratch dir;
    BenchHost host;
    QuoteContext context(host);
    DetailedQuota quota(kNqxyxx, context);
    if (quota.open(host.tables[kNqxyxx], dir.file("NQXYXX.DBF")) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    // The base round goes in once, untimed, and every delta round builds on it.
    for (const Packet::Ptr& p : Packets(0, 1, 0, BaseRound(base))) quota.onPacket(*p);
    int32_t delta = 0;
    int next = base + 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++delta;
        std::vector<Change> entries;
        for (int k = 0; k < changes; ++k) {
            // Every tenth entry (kind 8) is new and gets the next unused entry number. Kind 9
            // sends operation 2 for an existing entry, and the other eight kinds send operation 0
            // with quantity 1000 + delta. For 1000 changes that gives 100, 100 and 800.
            const int kind = k % 10;
            if (kind == 8) {
                entries.push_back({next, 0, Declaration(next, 500)});
                ++next;
            } else {
                // Existing entries are picked in the range 1 to base and never 0. Example: delta 1
                // picks 7920 for k = 0 and 7957 for k = 1.
                const int i = 1 + (delta * 7919 + k * 37) % base;
                entries.push_back({i, int16_t(kind == 9 ? 2 : 0), Declaration(i, 1000 + delta)});
            }
        }
        // Mode 1 with a delta number one higher in each iteration.
        const std::vector<Packet::Ptr> packets = Packets(1, 1, delta, entries);
        state.ResumeTiming();
        for (const Packet::Ptr& p : packets) quota.onPacket(*p);
    }
    state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_DeltaRounds)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadAtStartUp(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    Scratch dir;
    {
        // The file is written straight through CDbf, and the scope closes the table before any
        // timing starts.
        CDbf maker(QuoteSchema(kNqxyxx));
        maker.CreatDB(dir.file("NQXYXX.DBF"));
        std::string images;
        images.reserve(size_t(count) * 52);
        // Only records 0 to count - 1 are written here, so the load must report exactly count of
        // them.
        for (uint32_t i = 0; i < count; ++i) images += FormatRecord(Declaration(int(i), 1000));
        if (maker.AppendRecord(images.data(), count) != 0) {
            state.SkipWithError("file not written");
            return;
        }
        maker.Close();
    }
    for (auto _ : state) {
        BenchHost host;
        QuoteContext context(host);
        DetailedQuota quota(kNqxyxx, context);
        if (quota.open(host.tables[kNqxyxx], dir.file("NQXYXX.DBF")) != 0 ||
            quota.knownCount() != count) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadAtStartUp)->Arg(200000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Trades in packets of 26 (the largest that fits a packet), each appended
// and flushed on its own.
void BM_TradesAppended(benchmark::State& state) {
    const int count = int(state.range(0));
    constexpr int kPerPacket = 26;
    std::vector<Packet::Ptr> packets;
    // Trades are numbered 0 to count, so count + 1 trades in all. Example: 2600 gives 101 packets,
    // the last holding one trade.
    for (int first = 0; first <= count; first += kPerPacket) {
        const int n = std::min(kPerPacket, count + 1 - first);
        const uint32_t length = uint32_t(n * sizeof(NQFGKCJXX_TradeRec_t));
        Packet::Ptr p = Packet::Create(length);
        p->setType(27);
        p->setOrigLen(uint16_t(length));
        for (int i = 0; i < n; ++i) {
            NQFGKCJXX_TradeRec_t t;
            // Pre-filling with spaces blanks every field that is not set below.
            std::memset(&t, ' ', sizeof t);
            t.FGKCJXH = first + i;
            Put(t.FGKZQDM, first + i == 0 ? "000000" : "430001");
            t.FGKCJSL = 1000;
            t.FGKCJJG = 12345u;
            Put(t.FGKCJSJ, "100000");
            std::memcpy(p->payload() + i * sizeof t, &t, sizeof t);
        }
        packets.push_back(p);
    }
    Scratch dir;
    for (auto _ : state) {
        state.PauseTiming();
        BenchHost host;
        QuoteContext context(host);
        CJQuota quota(context);
        std::filesystem::remove(dir.file("NQFGKCJXX.DBF"));
        if (quota.open(host.tables[kNqfgkcjxx], dir.file("NQFGKCJXX.DBF")) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        state.ResumeTiming();
        for (const Packet::Ptr& p : packets) quota.onPacket(*p);
        // After the last packet, the next trade number must be one past the highest trade sent.
        if (quota.nextTradeNo() != count + 1) state.SkipWithError("trades missing");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Exactly one iteration per argument.
BENCHMARK(BM_TradesAppended)
    ->Arg(2600)
    ->Arg(100000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
