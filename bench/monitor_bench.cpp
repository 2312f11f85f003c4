// The monitor service: the cost of one RunStatus reply, of one request
// answered by the protocol, and the replies per second the server gives
// three clients over 127.0.0.1 (each read waits the service's 100 ms pause,
// so the figure is the protocol's pace, not the processor's).
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "config/Ipv4Text.h"
#include "monitor/QueryClient.h"
#include "monitor/QueryHost_test_support.h"
#include "monitor/QuerySession.h"
#include "monitor/QuerySupport.h"
#include "monitor/RunStatusReply.h"

namespace {

using velk::concurrent::SharedPtr;

MonitorStatus BusyStation() {
    MonitorStatus s;
    s.stationId = "000123";
    s.mcastStatus = 1;
    s.primary = {true, 2000011, Ipv4FromOctets(239, 20, 0, 11), 4003, Ipv4FromOctets(127, 0, 0, 1)};
    s.backup = {true, 2100011, Ipv4FromOctets(239, 21, 0, 11), 4003, Ipv4FromOctets(127, 0, 0, 1)};
    s.queueLength = 12;
    s.bytesReceived = 123456789012LL;
    s.packetsReceived = 98765432;
    s.marketStateText = "上午开市";
    s.openTimeText = "9:30-11:30 13:00-15:00";
    s.nqxx = {8000, 10300512};
    s.nqhq = {8000, 103005};
    s.nqxyxx = {52000, 103001};
    return s;
}

SharedPtr<FakeQueryHost> Host() {
    SharedPtr<FakeQueryHost> h(new FakeQueryHost);
    h->conf.dwFlag = CRcvConf::kFlagBindInterfaces;
    h->setStatus(BusyStation());
    return h;
}

void BM_RunStatusReply(benchmark::State& state) {
    CRcvConf conf;
    conf.dwFlag = CRcvConf::kFlagBindInterfaces;
    const MonitorStatus s = BusyStation();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string r = RunStatusReply(conf, s);
        bytes = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["reply_bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunStatusReply);

// Bytes in, parsed, answered (the host's snapshot, the reply, the log check).
void BM_AnswerRunStatusRequest(benchmark::State& state) {
    SharedPtr<FakeQueryHost> host = Host();
    VersionRegistry registry{SharedPtr<QueryHost>(host)};
    registry.registerVersion(VersionRegistry::kDefaultVersion);
    QuerySession session(registry);
    const std::string request = "type=QUERYRUNSTATUS\r\n\r\n";
    for (auto _ : state) {
        session.receive(request, [](const std::string& r) {
            benchmark::DoNotOptimize(r.data());
            return true;
        });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerRunStatusRequest);

// Three clients at once, each sending `batch` requests together and reading
// their replies, as often as the server answers.
void BM_RepliesPerSecondThreeClients(benchmark::State& state) {
    const int batch = int(state.range(0));
    SharedPtr<FakeQueryHost> host = Host();
    QuerySupport server{SharedPtr<QueryHost>(host)};
    const uint32_t loopback = Ipv4FromOctets(127, 0, 0, 1);
    if (server.startListening(loopback, 0) != 0 || server.start() != 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    QueryClient clients[3];
    for (QueryClient& c : clients) {
        if (!c.connect(loopback, server.listeningPort(), 5000)) {
            state.SkipWithError("no connection");
            return;
        }
    }
    std::string requests;
    for (int i = 0; i < batch; ++i) requests += "type=QUERYRUNSTATUS\n\n";
    int64_t replies = 0;
    bool failed = false;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        int got[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            threads.emplace_back([&, k] {
                if (!clients[k].sendRaw(requests)) return;
                std::string reply;
                while (got[k] < batch && clients[k].readReply(&reply, 10000)) ++got[k];
            });
        }
        for (auto& t : threads) t.join();
        for (int k = 0; k < 3; ++k) {
            replies += got[k];
            failed = failed || got[k] != batch;
        }
    }
    if (failed) state.SkipWithError("a reply did not come");
    state.SetItemsProcessed(replies);
    server.stop();
}
BENCHMARK(BM_RepliesPerSecondThreeClients)
    ->Arg(1)
    ->Arg(24)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
