/*
 * Runs one session: a Simulator and a FileSchedule make packets into a bounded queue, and a token
 * bucket paces them out to the multicast channels, the optional TCP servers, or both. RunMaster is
 * a single loop that services TCP, derives schedule time net of any stop-both pause, detects the
 * end, makes packets, sends a burst, reports progress and sleeps; after it, TCP stations get a
 * linger period. ExpectationLines flattens the result into the key/value pairs of expect.txt,
 * WriteRunOutputs writes those with the truth tables and round log, SummaryText gives the closing
 * report, and CompareTables checks written DBF tables against saved truth.
 */
#include "mastersim/MasterRun.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "mastersim/SessionWire.h"
#include "platform/Clock.h"
#include "runtime/Util.h"

namespace mastersim {

namespace {

// Packets made ahead of the sender at most; the schedule waits beyond.
constexpr size_t kMaxQueued = 200000;

// Absolute CLOCK_MONOTONIC nanoseconds, stored with each NQHQ round in roundTimes, unlike the
// run-relative seconds used elsewhere.
int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Splits an HHMMSS integer, e.g. 93015 gives "09:30:15".
std::string Hms(int32_t t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 10000, t / 100 % 100, t % 100);
    return buf;
}

}  // namespace

RunResult RunMaster(const MasterOptions& o, DatagramSink& sink, const std::atomic<bool>& stop,
                    const std::atomic<bool>& stopNow, FILE* progress) {
    RunResult r;
    Simulator sim(o.sim);
    const platform::WallTime today = platform::Now();
    // Today's date packed as YYYYMMDD (year 2017, month 2, day 13 gives 20170213), together with
    // the seconds of the current day.
    FileSchedule files(o.files, o.sim, today.year * 10000 + today.month * 100 + today.day,
                       today.seconds);
    Channels channels(o.faults, sink, o.firstSeq);
    std::unique_ptr<TcpServers> tcp;
    if (o.tcp.enabled()) {
        tcp = std::make_unique<TcpServers>(o.tcp, o.sim.encodings, &sim.nonPublic(), progress);
        // On failure the result returns with its error set and tcp false, before any packet is
        // made.
        if (!tcp->open(&r.error)) return r;
        r.tcp = true;
    }
    // With TCP servers the tables that only TCP carries stay off the
    // multicast channels.
    auto onMulticast = [&](int8_t type) {
        // With multicast off nothing goes to the channels; with TCP servers types 24, 26 and 27 go
        // only over TCP, and without them every type is multicast.
        if (!o.tcp.multicast) return false;
        return !tcp || (type != 24 && type != 26 && type != 27);
    };
    std::deque<OutPacket> queue;
    std::vector<OutPacket> made;

    // Waits up to waitForStation seconds for a first subscriber, servicing connections every
    // millisecond; either stop request ends the wait early.
    if (tcp && o.tcp.waitForStation > 0) {
        // The day starts when a station is there to see all of it.
        const auto w0 = std::chrono::steady_clock::now();
        while (!stopNow.load() && !stop.load() && !tcp->anySubscriber() &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count() <
                   o.tcp.waitForStation) {
            tcp->service(0);
            SleepSeconds(0.001);
        }
    }
    // t0 is taken after the wait, so both elapsed and schedule time start when a station arrived
    // or the wait ran out.
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsedNow = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // A datagram burst must fit the receivers' buffers; a TCP connection
    // has flow control of its own, and a larger burst keeps the rate when
    // the machine is slow to wake the sender up.
    const double burstSeconds = o.tcp.multicast ? 0.002 : 0.05;
    // Bucket size: rate 50000/s gives 100 tokens with multicast (0.002 s) and 2500 without (0.05
    // s), never below 1; a zero rate means unpaced and the bucket is unused.
    const double burst = o.rate > 0 ? std::max(1.0, o.rate * burstSeconds) : 0;
    // The bucket starts full, so the first burst goes out at once.
    double tokens = burst, lastRefill = 0;
    double nextProgress = o.progressEvery;
    uint64_t sentPackets = 0, sentAtLastProgress = 0;
    double lastProgress = 0;
    bool finishing = false;

    for (;;) {
        if (stopNow.load()) break;
        const double el = elapsedNow();
        if (tcp) tcp->service(el);
        // While both channels are stopped the master station's schedule
        // stands still as well.
        const double paused =
            o.stopBoth.active() ? std::clamp(el - o.stopBoth.at, 0.0, o.stopBoth.length) : 0;
        const double scheduleTime = el - paused;
        if (!finishing) {
            // The run ends on stop, on a fixed real-time duration when one is set, or otherwise
            // when the simulator says the day is over in schedule time.
            const bool over =
                stop.load() || (o.duration > 0 ? el >= o.duration : sim.dayOver(scheduleTime));
            if (over) {
                // The closing packets are made exactly once; finishing then blocks both a second
                // finish and any further advance.
                made.clear();
                sim.finish(scheduleTime, made);
                files.finish(made);
                for (OutPacket& p : made) queue.push_back(std::move(p));
                finishing = true;
            }
        }
        // The loop leaves only after the last queued packet was sent, so closing rounds are never
        // cut off by a plain stop.
        if (finishing && queue.empty()) break;
        // Inside the stop-both window nothing is made or sent; the queue keeps its packets and TCP
        // is still serviced above.
        if (o.stopBoth.contains(el)) {
            SleepSeconds(0.005);
            continue;
        }
        // Production stops while the queue holds kMaxQueued packets, bounding memory when the
        // sender falls behind the schedule.
        if (!finishing && queue.size() < kMaxQueued) {
            made.clear();
            sim.advance(scheduleTime, queue.empty(), made);
            files.advance(scheduleTime, made);
            for (OutPacket& p : made) queue.push_back(std::move(p));
        }
        r.maxQueued = std::max(r.maxQueued, queue.size());

        if (o.rate > 0) {
            // Refill in proportion to the time since the last refill, capped at burst; rate 1000
            // and 0.003 s give 3 tokens.
            tokens = std::min(burst, tokens + (el - lastRefill) * o.rate);
            lastRefill = el;
        }
        int sentNow = 0;
        // At most 256 packets per pass so TCP servicing, the end check and progress still run
        // during a long backlog; with rate 0 tokens are ignored.
        while (!queue.empty() && (o.rate == 0 || tokens >= 1) && sentNow < 256) {
            OutPacket& p = queue.front();
            if (onMulticast(p.type)) channels.send(p, el);
            if (tcp) tcp->broadcast(p);
            // Pairs the NQHQ round number with the moment its packet left, for the round log.
            if (p.nqhqRound > 0) r.roundTimes.push_back({p.nqhqRound, MonotonicNs()});
            queue.pop_front();
            if (o.rate > 0) tokens -= 1;
            ++sentNow;
            ++sentPackets;
        }

        if (progress != nullptr && o.progressEvery > 0 && el >= nextProgress) {
            // Packets per second since the previous progress line, not over the whole run.
            const double rate = double(sentPackets - sentAtLastProgress) / (el - lastProgress);
            std::fprintf(progress,
                         "tavrel-master: %6.1f s  market %s state %d  packets %" PRIu64
                         " (%.0f/s)  NQHQ rounds %" PRId64 "  queued %zu",
                         el, Hms(sim.marketTime(scheduleTime)).c_str(), sim.stats().lastState,
                         sentPackets, rate, sim.stats().nqhqRounds, queue.size());
            if (tcp)
                std::fprintf(progress, "  tcp connections %zu, trades %" PRId64,
                             tcp->connectionCount(), sim.stats().trades);
            std::fputc('\n', progress);
            std::fflush(progress);
            sentAtLastProgress = sentPackets;
            lastProgress = el;
            nextProgress = el + o.progressEvery;
        }

        // With back-to-back rounds (interval 0) and an empty queue the loop goes straight on to
        // make the next round.
        if (queue.empty()) {
            // Back-to-back rounds are made at once; otherwise wait for the
            // schedule's next event.
            if (finishing || o.sim.roundInterval > 0) SleepSeconds(0.001);
        } else if (o.rate > 0 && tokens < 1) {
            // Sleeps about until the next token: tokens 0.4 at rate 1000 gives 0.6 ms, clamped to
            // 50 µs..2 ms.
            SleepSeconds(std::clamp((1 - tokens) / o.rate, 0.00005, 0.002));
        }
    }
    channels.flush();
    if (tcp) {
        // The stations take what is still queued for them, and the trade
        // subscribers the rest of the journal.
        const double from = elapsedNow();
        // Lingers until every station's queue is drained and, when NQFGKCJXX is produced, the
        // trade subscribers caught up; linger time or stopNow ends it sooner.
        for (;;) {
            const double el = elapsedNow();
            tcp->service(el);
            const bool tradesTaken = !o.sim.fgkcjxx || tcp->subscriberCaughtUp(kSubTrades);
            if (stopNow.load() || (tcp->drained() && tradesTaken) || el - from >= o.tcp.linger)
                break;
            SleepSeconds(0.001);
        }
        r.tcpStats = tcp->stats();
        tcp->closeAll();
    }
    // Only stopNow marks the run incomplete; a plain stop still finishes the rounds under way.
    r.complete = !stopNow.load();
    r.seconds = elapsedNow();
    r.sim = sim.stats();
    for (int ch = 0; ch < kChannels; ++ch) r.channels[ch] = channels.stats(ch);
    r.files = files.stats();
    r.fileCount = files.files().size();
    // The truth directory gets tables, expect.txt, the round log and, with files enabled, the file
    // truth; without it a requested round log is written alone, since WriteRunOutputs skips the
    // truth part. Both steps share one error string.
    if (!o.truthDir.empty()) {
        std::string error;
        if (!WriteRunOutputs(o, r, sim.truth(), &error) ||
            (o.files.enabled && !WriteFileTruth(o.truthDir, files.files(), files.today(), &error)))
            r.error = error;
    } else if (!o.roundLog.empty()) {
        std::string error;
        if (!WriteRunOutputs(o, r, {}, &error)) r.error = error;
    }
    return r;
}

std::vector<std::pair<std::string, std::string>> ExpectationLines(
    const MasterOptions& o, const RunResult& r, const std::vector<TruthTable>& truth) {
    std::vector<std::pair<std::string, std::string>> kv;
    // Formats any streamable value with operator<<, so numbers, sizes and strings all become text.
    auto add = [&](const std::string& k, auto v) {
        std::ostringstream os;
        os << v;
        kv.push_back({k, os.str()});
    };
    add("complete", r.complete ? 1 : 0);
    add("seconds", r.seconds);
    add("securities", o.sim.securities);
    add("seed", o.sim.seed);
    add("packets", r.sim.packets);
    // Per-type packet counts of the listed types; type 27 is not among them.
    for (int t : {11, 12, 21, 22, 23, 24, 26})
        add("packets.type." + std::to_string(t), r.sim.packetsOfType[t]);
    add("rounds.NQHQ", r.sim.nqhqRounds);
    add("rounds.NQHQ.close", r.sim.nqhqCloseRounds);
    add("rounds.NQXX", r.sim.nqxxRounds);
    add("rounds.NQZSXX", r.sim.nqzsxxRounds);
    add("rounds.NQXYXX.base", r.sim.baseRounds);
    add("rounds.NQXYXX.delta", r.sim.deltas);
    add("rounds.NQFGKSBXX.base", r.sim.nonPublicBaseRounds);
    add("rounds.NQFGKSBXX.delta", r.sim.nonPublicDeltas);
    add("trades", r.sim.trades);
    add("files", r.fileCount);
    add("files.transmissions", r.files.transmissions);
    add("files.packets", r.files.packets);
    add("market.state", r.sim.lastState);
    add("market.time", r.sim.lastTime);
    for (const TruthTable& t : truth) {
        add(std::string("records.") + t.layout->table, t.images.size());
        size_t count = t.images.size();
        // For declaration tables the station's count is 1 for the special record plus the images
        // whose status byte is '1': 5 images with 3 active give 4. Other tables count every image.
        if (t.layout->kind == TableKind::Declaration) {
            // The station counts the active declarations and the special record.
            const size_t at = t.layout->fields[size_t(t.layout->statusField)].dbfOffset;
            count = 1;
            for (const std::string& image : t.images) count += image[at] == '1' ? 1 : 0;
        }
        add(std::string("count.") + t.layout->table, count);
    }
    if (r.tcp) {
        const TcpStats& t = r.tcpStats;
        add("tcp.connections", t.connections);
        add("tcp.refused", t.refused);
        // Only codes that occurred get a line, so absent keys mean zero.
        for (int code = 0; code < 256; ++code)
            if (t.logonsByCode[code] != 0)
                add("tcp.logons.code." + std::to_string(code), t.logonsByCode[code]);
        add("tcp.subscriptions", t.subscriptions);
        std::string resumed;
        // Comma-joined resume points, e.g. "0,15"; empty when no subscriber resumed.
        for (int32_t n : t.resumedFrom) resumed += (resumed.empty() ? "" : ",") + std::to_string(n);
        add("tcp.resumed_from", resumed);
        add("tcp.version_reports", t.versionReports);
        add("tcp.password_changes", t.passwordChanges);
        add("tcp.idle_received", t.idleReceived);
        add("tcp.packets", t.packetsSent);
        add("tcp.bytes", t.bytesSent);
        add("tcp.trades_sent", t.tradesSent);
        add("tcp.cuts", t.cuts);
        add("tcp.disorders", t.disorders);
        add("tcp.restarts", t.restarts);
        add("tcp.dropped", t.dropped);
        add("tcp.uploads.complete", t.uploadsComplete);
        add("tcp.uploads.refused", t.uploadsRefused);
        add("tcp.uploads.failed", t.uploadsFailed);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelStats& s = r.channels[ch];
        const std::string p = "channel." + std::to_string(Channels::ChannelId(ch)) + ".";
        add(p + "numbered", s.numbered);
        add(p + "datagrams", s.datagrams);
        add(p + "bytes", s.bytes);
        add(p + "dropped", s.dropped);
        add(p + "duplicated", s.duplicated);
        add(p + "reordered", s.reordered);
        add(p + "corrupt.checksum", s.corruptChecksum);
        add(p + "corrupt.length", s.corruptLength);
        add(p + "silenced", s.silenced);
        add(p + "send_errors", s.sendErrors);
        add(p + "last_seq", s.lastSeq);
        // What the station counts and logs while this channel is active.
        add(p + "expect.lost", s.view.lost);
        add(p + "expect.out_of_order", s.view.outOfOrder);
        add(p + "expect.loss_lines.single", s.view.singleLossLines);
        add(p + "expect.loss_lines.range", s.view.rangeLossLines);
        // The station's expected error count is the sum of both kinds of corrupted datagrams.
        add(p + "expect.errors", s.corruptChecksum + s.corruptLength);
    }
    return kv;
}

// Stops at the first failure, leaving error set; outputs written before it stay on disk.
bool WriteRunOutputs(const MasterOptions& o, const RunResult& r,
                     const std::vector<TruthTable>& truth, std::string* error) {
    if (!o.truthDir.empty()) {
        if (velk::util::EnsureDir(o.truthDir) != 0) {
            if (error) *error = "cannot create " + o.truthDir;
            return false;
        }
        for (const TruthTable& t : truth)
            if (!WriteTruthTable(o.truthDir, t, error)) return false;
        if (!WriteKeyValues(o.truthDir + "/expect.txt", ExpectationLines(o, r, truth))) {
            if (error) *error = "cannot write " + o.truthDir + "/expect.txt";
            return false;
        }
    }
    if (!o.roundLog.empty()) {
        std::ofstream out(o.roundLog, std::ios::trunc);
        for (const auto& [round, ns] : r.roundTimes) out << "round " << round << " " << ns << "\n";
        // Checked once after all writes, which also covers a file that failed to open.
        if (!out) {
            if (error) *error = "cannot write " + o.roundLog;
            return false;
        }
    }
    return true;
}

std::string SummaryText(const RunResult& r) {
    std::ostringstream os;
    os << "tavrel-master: " << (r.complete ? "finished" : "stopped") << " after " << r.seconds
       << " s, market " << Hms(r.sim.lastTime) << " state " << r.sim.lastState << "\n";
    os << "  packets " << r.sim.packets << " (" << r.sim.bytes << " bytes): system information "
       << r.sim.packetsOfType[11] << ", market state " << r.sim.packetsOfType[12] << ", NQXX "
       << r.sim.packetsOfType[21] << ", NQHQ " << r.sim.packetsOfType[22] << ", NQXYXX "
       << r.sim.packetsOfType[23] << ", NQZSXX " << r.sim.packetsOfType[24] << ", NQFGKSBXX "
       << r.sim.packetsOfType[26] << "; non-public trades " << r.sim.trades << "\n";
    os << "  rounds: NQHQ " << r.sim.nqhqRounds << " (" << r.sim.nqhqCloseRounds
       << " after the close), NQXX " << r.sim.nqxxRounds << ", NQXYXX " << r.sim.baseRounds
       << " base + " << r.sim.deltas << " deltas, NQZSXX " << r.sim.nqzsxxRounds << "\n";
    if (r.fileCount > 0) {
        os << "  files: " << r.fileCount << " in " << r.files.transmissions << " transmissions, "
           << r.files.packets << " packets, " << r.files.bytes << " file bytes\n";
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelStats& s = r.channels[ch];
        os << "  channel " << Channels::ChannelId(ch) << ": " << s.datagrams
           << " datagrams, seq 1.." << s.lastSeq << "; dropped " << s.dropped << ", duplicated "
           << s.duplicated << ", reordered " << s.reordered << ", corrupted "
           << s.corruptChecksum + s.corruptLength << ", silenced " << s.silenced << ", send errors "
           << s.sendErrors << "\n";
    }
    if (r.tcp) {
        const TcpStats& t = r.tcpStats;
        os << "  tcp: " << t.connections << " connections (" << t.refused << " refused), "
           << t.subscriptions << " subscriptions, " << t.packetsSent << " packets (" << t.bytesSent
           << " bytes), " << t.tradesSent << " trades sent; " << t.versionReports
           << " version reports, " << t.passwordChanges << " password changes, " << t.cuts
           << " cuts, " << t.disorders << " disorders, " << t.restarts << " restarts\n";
    }
    if (!r.error.empty()) os << "  error: " << r.error << "\n";
    return os.str();
}

// Returns 2 when no truth could be read, 1 when any table differs, else 0; converged selects
// CompareMode::Converged over Exact for every table.
int CompareTables(const std::string& truthDir, const std::string& tableDir, bool converged,
                  FILE* out) {
    std::string error;
    const std::vector<TruthTable> truth = ReadTruthDir(truthDir, &error);
    if (truth.empty()) {
        std::fprintf(out, "no truth in %s%s%s\n", truthDir.c_str(), error.empty() ? "" : ": ",
                     error.c_str());
        return 2;
    }
    int status = 0;
    for (const TruthTable& t : truth) {
        const TableComparison c =
            CompareWithDbf(t, tableDir + "/" + t.layout->table,
                           converged ? CompareMode::Converged : CompareMode::Exact);
        if (c.equal) {
            std::fprintf(out, "%-11s equal to the truth (%zu records)\n", t.layout->table,
                         c.tableRecords);
            continue;
        }
        status = 1;
        std::fprintf(out, "%-11s DIFFERS: %zu records, truth %zu, %zu records differ\n",
                     t.layout->table, c.tableRecords, c.truthRecords, c.differingRecords);
        for (const std::string& d : c.differences) std::fprintf(out, "    %s\n", d.c_str());
    }
    return status;
}

}  // namespace mastersim
