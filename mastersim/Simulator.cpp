/*
 * Drives a simulated master station through a compressed trading day. advance maps real elapsed
 * seconds to an hhmmss market time and steps the market. For each schedule that is due, it builds
 * a payload, has packer_ split it into wires, and hands them to emit, which counts packets and
 * bytes in stats_. Snapshot rounds keep their last records in lastQuote_, lastInfo_ and
 * lastMaker_, while each declaration table feeds its DeclarationTruth record by record as parts
 * are sent. truth() turns both into the tables a station should hold, and finish sends a closing
 * round of each table regardless of schedule.
 */
#include "mastersim/Simulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"

namespace mastersim {

namespace {

// An entry is a four-byte little-endian record number followed by the binary record: 198 bytes for
// quotes, 186 for info, 31 for market-maker quotes. The truth buffers below copy the bare record
// sizes, so these constants and those memcpy sizes must stay in step.
constexpr size_t kQuoteEntry = 4 + 198;
constexpr size_t kInfoEntry = 4 + 186;
constexpr size_t kMakerEntry = 4 + 31;
// The declaration prefix holds the entry count at 0, the mode at 8, the round at 10 and the delta
// number at 14, as sendDeclarationPart fills it; bytes 4..7 stay zero.
constexpr size_t kDeclarationHeader = 18;

// Operations of a delta entry.
constexpr int16_t kOpAdd = 1;
constexpr int16_t kOpWithdraw = 2;
constexpr int16_t kOpChange = 3;

// Only the morning and afternoon sessions count as open; order entry and the breaks do not.
bool OpenState(int s) {
    return s == kStateMorning || s == kStateAfternoon;
}
// State values rise in time order, so this range covers order entry, both sessions and the midday
// break between them.
bool OrdersAllowed(int s) {
    return s >= kStateOrders && s <= kStateAfternoon;
}

// Gives the local date as yyyymmdd; it is used when the options give no trading date.
int32_t Today() {
    const platform::WallTime now = platform::Now();
    return now.year * 10000 + now.month * 100 + now.day;
}

// Moves a periodic event on; true when it is due now.
bool Due(double& next, double interval, double elapsed) {
    if (elapsed < next) return false;
    next += interval;
    if (next <= elapsed) next = elapsed + interval;
    return true;
}

// Record number 0 marks the special record; securities are numbered 1..n.
void PutEntry(uint8_t* at, int32_t recordNo) {
    StoreLe<uint32_t>(at, uint32_t(recordNo));
}

}  // namespace

// The bounds are half-open: 092959 is order entry, 093000 is morning, and 113000 starts the midday
// break.
int StateAt(int32_t t) {
    if (t < 91500) return kStateNotOpen;
    if (t < 93000) return kStateOrders;
    if (t < 113000) return kStateMorning;
    if (t < 130000) return kStateMorningClosed;
    if (t < 150000) return kStateAfternoon;
    if (t < 153000) return kStateAfternoonClosed;
    return kStateDone;
}

// Twelve bytes: the newest and minimum version as 32-bit values, then the market time narrowed to
// 32 bits.
std::vector<uint8_t> SystemInfoPayload(int32_t newest, int32_t minimum, int64_t marketTime) {
    std::vector<uint8_t> p(12);
    StoreLe<uint32_t>(p.data(), uint32_t(newest));
    StoreLe<uint32_t>(p.data() + 4, uint32_t(minimum));
    StoreLe<uint32_t>(p.data() + 8, uint32_t(int32_t(marketTime)));
    return p;
}

std::vector<uint8_t> MarketStatePayload(int state) {
    // The state comes first, then the announced session times as hhmm, then two zero fields, each
    // a little-endian 16-bit value.
    const int16_t v[7] = {int16_t(state), 930, 1130, 1300, 1500, 0, 0};
    std::vector<uint8_t> p(14);
    for (int i = 0; i < 7; ++i) StoreLe<uint16_t>(p.data() + 2 * i, uint16_t(v[i]));
    return p;
}

// A zero tradingDate means today's date. Each declaration table is given its packet type and
// layout, and its truth is built from that same layout so the images match what is sent.
Simulator::Simulator(const SimOptions& options)
    : options_(options),
      market_(options.securities, options.seed,
              options.tradingDate != 0 ? options.tradingDate : Today()),
      encoder_(options.zlibLevel),
      mix_(options.encodings),
      packer_(encoder_, mix_),
      agreement_{23, &NqxyxxLayout(), DeclarationTruth(NqxyxxLayout())},
      nonPublicRounds_{26, &NqfgksbxxLayout(), DeclarationTruth(NqfgksbxxLayout())},
      nonPublic_(market_, options.seed) {
    // Replayed rounds are packed without the special record, so in replay mode the special record
    // must always travel in a packet of its own.
    if (options_.replayRounds > 0) options_.specialAlone = true;
    nonPublic_.setStartTime(options_.startTime);
}

Simulator::~Simulator() = default;

// Market time is the start time in seconds of the day plus elapsed times daySpeed, floored. For
// example, start 090000 at speed 180 gives 093000 after 10 real seconds.
int32_t Simulator::marketTime(double elapsed) const {
    const double s = double(SecondsOfDay(options_.startTime)) + elapsed * options_.daySpeed;
    return HhmmssOf(int64_t(std::floor(s)));
}

// Only the last wire of the list carries nqhqRound, which marks the round's final packet. The high
// bit of the type is masked off to index the 128 per-type counters.
void Simulator::emit(int8_t type, const std::vector<Wire>& wires, std::vector<OutPacket>& out,
                     int64_t nqhqRound) {
    for (size_t i = 0; i < wires.size(); ++i) {
        OutPacket p{wires[i], type, i + 1 == wires.size() ? nqhqRound : 0};
        stats_.packets += 1;
        stats_.packetsOfType[uint8_t(type) & 0x7F] += 1;
        stats_.bytes += wires[i]->size();
        out.push_back(std::move(p));
    }
}

void Simulator::advance(double elapsed, bool idle, std::vector<OutPacket>& out) {
    const int32_t t = marketTime(elapsed);
    const int state = StateAt(t);
    market_.step(t, OpenState(state), OrdersAllowed(state));
    stats_.lastTime = t;

    // Status goes out on its interval and also whenever the state changes. lastState_ starts at
    // -1, so the first call always sends.
    if (Due(nextStatus_, options_.statusInterval, elapsed) || state != lastState_)
        sendStatus(t, out);
    if (Due(nextInfo_, options_.infoInterval, elapsed)) sendInfoRound(elapsed, out);

    // Deltas and market-maker rounds follow roundInterval, or statusInterval when rounds run back
    // to back (roundInterval 0).
    const double deltaInterval =
        options_.roundInterval > 0 ? options_.roundInterval : options_.statusInterval;
    // The first call sends a base round and schedules the next one a full baseInterval later. Each
    // base round also restarts the delta clock, so no delta follows it at once.
    if (!agreement_.sent || Due(agreement_.nextBase, options_.baseInterval, elapsed)) {
        if (!agreement_.sent) agreement_.nextBase = elapsed + options_.baseInterval;
        sendBaseRound(t, out);
        agreement_.nextDelta = elapsed + deltaInterval;
    } else if (Due(agreement_.nextDelta, deltaInterval, elapsed)) {
        sendDelta(t, out);
    }
    if (options_.fgksbxx) {
        DeclarationRounds& d = nonPublicRounds_;
        if (!d.sent || Due(d.nextBase, options_.baseInterval, elapsed)) {
            if (!d.sent) d.nextBase = elapsed + options_.baseInterval;
            sendNonPublicBase(t, out);
            d.nextDelta = elapsed + deltaInterval;
        } else if (Due(d.nextDelta, deltaInterval, elapsed)) {
            sendNonPublicDelta(t, out);
        }
    }
    // makeTrades runs on every call, open or not, so its last-elapsed mark stays current.
    if (options_.fgkcjxx) makeTrades(elapsed, t, OpenState(state));

    // With roundInterval 0, a quote round is built whenever the sender is idle, so the round rate
    // follows the sender.
    const bool quoteDue =
        options_.roundInterval > 0 ? Due(nextQuote_, options_.roundInterval, elapsed) : idle;
    if (quoteDue) sendQuoteRound(t, out);
    if (options_.zsxx && Due(nextMaker_, deltaInterval, elapsed)) sendMakerRound(t, out);
}

// A delta is sent only once a base round exists for that table.
void Simulator::finish(double elapsed, std::vector<OutPacket>& out) {
    const int32_t t = marketTime(elapsed);
    stats_.lastTime = t;
    sendStatus(t, out);
    sendInfoRound(elapsed, out);
    if (agreement_.sent) sendDelta(t, out);
    if (nonPublicRounds_.sent) sendNonPublicDelta(t, out);
    sendQuoteRound(t, out);
    // A count of one here means the round just sent was the first with the close mark. One more
    // round makes a whole round arrive after the mark.
    if (stats_.nqhqCloseRounds == 1) sendQuoteRound(t, out);
    if (options_.zsxx) sendMakerRound(t, out);
}

// The lastState_ set here is what advance compares against to detect state changes. Both payloads
// take the next encoding from the mix in turn.
void Simulator::sendStatus(int32_t t, std::vector<OutPacket>& out) {
    const int state = StateAt(t);
    lastState_ = state;
    stats_.lastState = state;
    const int32_t date = market_.tradingDate();
    // The parts are split by division: 20170213 gives 2017, 2, 13, and 093015 gives 9, 30, 15.
    const int64_t when = platform::FromLocal(date / 10000, date / 100 % 100, date % 100, t / 10000,
                                             t / 100 % 100, t % 100);
    const auto info = SystemInfoPayload(options_.versionNewest, options_.versionMinimum, when);
    const auto st = MarketStatePayload(state);
    emit(11, {encoder_.encode(11, mix_.next(), info.data(), info.size())}, out);
    emit(12, {encoder_.encode(12, mix_.next(), st.data(), st.size())}, out);
}

void Simulator::sendInfoRound(double elapsed, std::vector<OutPacket>& out) {
    const int n = market_.size();
    const double s = double(SecondsOfDay(options_.startTime)) + elapsed * options_.daySpeed;
    const int32_t t = marketTime(elapsed);
    // Hundredths come from the fractional market second: s ending in .456 gives cc 45. They are
    // clamped to 0..99 and written as hhmmsscc.
    const int32_t cc = int32_t(std::fmod(s, 1.0) * 100);
    std::vector<uint8_t> prefix(8, 0);
    StoreLe<uint32_t>(prefix.data(), uint32_t(n + 1));
    std::vector<uint8_t> entries(size_t(n + 1) * kInfoEntry);
    // lastInfo_ is rebuilt each round with the special record in slot 0 and security i in slot
    // i+1, even though the special record comes last on the wire.
    lastInfo_.assign(size_t(n + 1) * 186, 0);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = entries.data() + size_t(i) * kInfoEntry;
        PutEntry(e, i + 1);
        market_.infoRecord(i, e + 4);
        std::memcpy(lastInfo_.data() + size_t(i + 1) * 186, e + 4, 186);
    }
    // The special record takes the last entry slot, numbered 0.
    uint8_t* special = entries.data() + size_t(n) * kInfoEntry;
    PutEntry(special, 0);
    market_.infoSpecial(t * 100 + std::clamp(cc, 0, 99), special + 4);
    std::memcpy(lastInfo_.data(), special + 4, 186);
    std::vector<Wire> wires;
    packer_.pack(21, prefix, entries.data(), kInfoEntry, size_t(n + 1), wires);
    emit(21, wires, out);
    ++stats_.nqxxRounds;
}

// Builds replayRounds quote rounds once, and the market evolves between rounds so consecutive
// rounds differ. The prefix still announces n+1 records, because the special record is packed
// separately in sendQuoteRound. The entries buffer is reused, and each round is packed before the
// next overwrites it.
void Simulator::buildReplayRounds(int32_t t) {
    const int n = market_.size();
    std::vector<uint8_t> prefix(4);
    StoreLe<uint32_t>(prefix.data(), uint32_t(n + 1));
    std::vector<uint8_t> entries(size_t(n) * kQuoteEntry);
    for (int r = 0; r < options_.replayRounds; ++r) {
        if (r > 0) market_.evolve(1.0, t, true, true);
        ReplayRound rr;
        rr.records.resize(size_t(n) * 198);
        for (int i = 0; i < n; ++i) {
            uint8_t* e = entries.data() + size_t(i) * kQuoteEntry;
            PutEntry(e, i + 1);
            market_.quoteRecord(i, e + 4);
            std::memcpy(rr.records.data() + size_t(i) * 198, e + 4, 198);
        }
        packer_.pack(22, prefix, entries.data(), kQuoteEntry, size_t(n), rr.packets);
        replay_.push_back(std::move(rr));
    }
}

void Simulator::sendQuoteRound(int32_t t, std::vector<OutPacket>& out) {
    const int n = market_.size();
    // Round numbers start at 1 and count every round, built or replayed. Round 12 after the close
    // puts 121 into the special record.
    const int64_t round = ++stats_.nqhqRounds;
    // Rounds at or after 150000 carry the close mark.
    const bool closeMark = StateAt(t) >= kStateAfternoonClosed;
    if (closeMark) ++stats_.nqhqCloseRounds;

    std::vector<uint8_t> prefix(4);
    StoreLe<uint32_t>(prefix.data(), uint32_t(n + 1));
    uint8_t specialEntry[kQuoteEntry];
    PutEntry(specialEntry, 0);
    // The round number in the special record's volume lets a watcher tell
    // the rounds apart on disk; its last digit is the close mark.
    market_.quoteSpecial(t, round * 10 + (closeMark ? 1 : 0), specialEntry + 4);

    std::vector<Wire> wires;
    // lastQuote_ keeps the special record in slot 0 and securities in slots 1..n, whichever way
    // the round is sent.
    lastQuote_.resize(size_t(n + 1) * 198);
    std::memcpy(lastQuote_.data(), specialEntry + 4, 198);
    if (options_.replayRounds > 0) {
        if (replay_.empty()) buildReplayRounds(t);
        // Stored rounds cycle by round number: with 3 stored, rounds 1, 4 and 7 reuse the first.
        // The special record is still built fresh, so its time and round number advance.
        const ReplayRound& rr = replay_[size_t(round - 1) % replay_.size()];
        wires = rr.packets;
        std::memcpy(lastQuote_.data() + 198, rr.records.data(), rr.records.size());
    } else {
        // There is room for n+1 entries so the special record can be appended when it shares the
        // round.
        std::vector<uint8_t> entries(size_t(n + 1) * kQuoteEntry);
        for (int i = 0; i < n; ++i) {
            uint8_t* e = entries.data() + size_t(i) * kQuoteEntry;
            PutEntry(e, i + 1);
            market_.quoteRecord(i, e + 4);
            std::memcpy(lastQuote_.data() + size_t(i + 1) * 198, e + 4, 198);
        }
        if (options_.specialAlone) {
            packer_.pack(22, prefix, entries.data(), kQuoteEntry, size_t(n), wires);
        } else {
            // The special record ends the round, after the last security.
            std::memcpy(entries.data() + size_t(n) * kQuoteEntry, specialEntry, kQuoteEntry);
            packer_.pack(22, prefix, entries.data(), kQuoteEntry, size_t(n + 1), wires);
        }
    }
    // The special record's packet is appended after the body packets, so it is the last wire and
    // emit gives it the round number.
    if (options_.specialAlone) packer_.pack(22, prefix, specialEntry, kQuoteEntry, 1, wires);
    emit(22, wires, out, round);
}

// This follows the same pattern as the info round: the special record goes last on the wire and
// first in lastMaker_, and the prefix announces n+1 records.
void Simulator::sendMakerRound(int32_t t, std::vector<OutPacket>& out) {
    const int n = market_.makerQuoteCount();
    std::vector<uint8_t> prefix(8, 0);
    StoreLe<uint32_t>(prefix.data(), uint32_t(n + 1));
    std::vector<uint8_t> entries(size_t(n + 1) * kMakerEntry);
    lastMaker_.assign(size_t(n + 1) * 31, 0);
    for (int k = 0; k < n; ++k) {
        uint8_t* e = entries.data() + size_t(k) * kMakerEntry;
        PutEntry(e, k + 1);
        market_.makerQuoteRecord(k, e + 4);
        std::memcpy(lastMaker_.data() + size_t(k + 1) * 31, e + 4, 31);
    }
    uint8_t* special = entries.data() + size_t(n) * kMakerEntry;
    PutEntry(special, 0);
    market_.makerSpecial(t, special + 4);
    std::memcpy(lastMaker_.data(), special + 4, 31);
    std::vector<Wire> wires;
    packer_.pack(24, prefix, entries.data(), kMakerEntry, size_t(n + 1), wires);
    emit(24, wires, out);
    ++stats_.nqzsxxRounds;
}

// A base round opens a new round number, resets the delta count and marks a base start in the
// truth. It sends the special record, then every active declaration with op 0 and status '1'.
void Simulator::sendBaseRound(int32_t t, std::vector<OutPacket>& out) {
    DeclarationRounds& d = agreement_;
    ++d.round;
    d.delta = 0;
    d.sent = true;
    d.truth.beginBase();
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> entries;
    // rec is reused for every record; each push_back stores a copy of it.
    std::vector<uint8_t> rec(38);
    Market::declarationSpecial(t, rec.data());
    entries.push_back({0, rec});
    for (const auto& [key, decl] : market_.activeDeclarations()) {
        market_.declarationRecord(decl, '1', rec.data());
        entries.push_back({0, rec});
    }
    sendDeclarationPart(d, 0, entries, out);
    ++stats_.baseRounds;
}

// A delta sends the special record, then each change the market reports: withdrawals with status
// '0' and op 2, additions with op 1, anything else with op 3.
void Simulator::sendDelta(int32_t t, std::vector<OutPacket>& out) {
    DeclarationRounds& d = agreement_;
    ++d.delta;
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> entries;
    std::vector<uint8_t> rec(38);
    Market::declarationSpecial(t, rec.data());
    entries.push_back({0, rec});
    for (const Market::DeclarationChange& c : market_.moveDeclarations(t)) {
        const bool withdraw = c.kind == Market::DeclarationChange::Withdraw;
        market_.declarationRecord(c.declaration, withdraw ? '0' : '1', rec.data());
        entries.push_back({withdraw                                   ? kOpWithdraw
                           : c.kind == Market::DeclarationChange::Add ? kOpAdd
                                                                      : kOpChange,
                           rec});
    }
    sendDeclarationPart(d, 1, entries, out);
    ++stats_.deltas;
}

// This mirrors sendBaseRound for the non-public table, with its own record size and counters.
void Simulator::sendNonPublicBase(int32_t t, std::vector<OutPacket>& out) {
    DeclarationRounds& d = nonPublicRounds_;
    ++d.round;
    d.delta = 0;
    d.sent = true;
    d.truth.beginBase();
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> entries;
    std::vector<uint8_t> rec(NonPublicMarket::kDeclarationSize);
    NonPublicMarket::declarationSpecial(t, rec.data());
    entries.push_back({0, rec});
    for (const auto& [number, decl] : nonPublic_.activeDeclarations()) {
        nonPublic_.declarationRecord(decl, '1', rec.data());
        entries.push_back({0, rec});
    }
    sendDeclarationPart(d, 0, entries, out);
    ++stats_.nonPublicBaseRounds;
}

// This mirrors sendDelta for the non-public table.
void Simulator::sendNonPublicDelta(int32_t t, std::vector<OutPacket>& out) {
    DeclarationRounds& d = nonPublicRounds_;
    ++d.delta;
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> entries;
    std::vector<uint8_t> rec(NonPublicMarket::kDeclarationSize);
    NonPublicMarket::declarationSpecial(t, rec.data());
    entries.push_back({0, rec});
    for (const NonPublicMarket::Change& c : nonPublic_.moveDeclarations(t)) {
        const bool withdraw = c.kind == NonPublicMarket::Change::Withdrawn;
        nonPublic_.declarationRecord(c.declaration, withdraw ? '0' : '1', rec.data());
        entries.push_back({withdraw                                   ? kOpWithdraw
                           : c.kind == NonPublicMarket::Change::Added ? kOpAdd
                                                                      : kOpChange,
                           rec});
    }
    sendDeclarationPart(d, 1, entries, out);
    ++stats_.nonPublicDeltas;
}

// Trades accrue at tradeRate per real second while the market is open, and only whole trades are
// made. Rate 5 over 0.5 s adds 2.5, makes 2 and carries 0.5. While closed, the mark still moves
// on, so closed time is never counted later.
void Simulator::makeTrades(double elapsed, int32_t t, bool open) {
    if (open) tradeBudget_ += (elapsed - lastTradeElapsed_) * options_.tradeRate;
    lastTradeElapsed_ = elapsed;
    const int n = int(tradeBudget_);
    if (n <= 0) return;
    tradeBudget_ -= n;
    nonPublic_.trade(t, n);
    stats_.trades = nonPublic_.tradeCount();
}

// Each entry is its index (0 for the special record), the op code and the record; the prefix gives
// count, mode (0 base, nonzero delta), round, and delta number (0 for a base). Every record is
// applied to the truth in the order sent. Each record vector must hold at least the layout's
// recordSize bytes.
void Simulator::sendDeclarationPart(
    DeclarationRounds& d, int16_t mode,
    const std::vector<std::pair<int16_t, std::vector<uint8_t>>>& entries,
    std::vector<OutPacket>& out) {
    const size_t recordSize = d.layout->recordSize;
    const size_t entrySize = 4 + 2 + recordSize;
    std::vector<uint8_t> prefix(kDeclarationHeader, 0);
    StoreLe<uint32_t>(prefix.data(), uint32_t(entries.size()));
    StoreLe<uint16_t>(prefix.data() + 8, uint16_t(mode));
    StoreLe<uint32_t>(prefix.data() + 10, uint32_t(d.round));
    StoreLe<uint32_t>(prefix.data() + 14, uint32_t(mode != 0 ? d.delta : 0));
    std::vector<uint8_t> bytes(entries.size() * entrySize);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = bytes.data() + i * entrySize;
        StoreLe<uint32_t>(e, uint32_t(i));  // 0: the special record
        StoreLe<uint16_t>(e + 4, uint16_t(entries[i].first));
        std::memcpy(e + 6, entries[i].second.data(), recordSize);
        d.truth.apply(entries[i].second.data(), i == 0, mode != 0, entries[i].first);
    }
    std::vector<Wire> wires;
    packer_.pack(d.type, prefix, bytes.data(), entrySize, entries.size(), wires);
    emit(d.type, wires, out);
}

TruthTable Simulator::snapshotTruth(const RecordLayout& l,
                                    const std::vector<uint8_t>& records) const {
    TruthTable t{&l, {}};
    // Integer division drops any trailing partial record; only record 0 is formatted as the
    // special record.
    const size_t n = records.size() / l.recordSize;
    t.images.reserve(n);
    for (size_t i = 0; i < n; ++i)
        t.images.push_back(FormatImage(l, records.data() + i * l.recordSize, i == 0));
    return t;
}

// Tables appear in a fixed order and only once their data exists: quotes, info, maker quotes, the
// two declaration tables, then trades.
std::vector<TruthTable> Simulator::truth() const {
    std::vector<TruthTable> tables;
    if (!lastQuote_.empty()) tables.push_back(snapshotTruth(NqhqLayout(), lastQuote_));
    if (!lastInfo_.empty()) tables.push_back(snapshotTruth(NqxxLayout(), lastInfo_));
    if (!lastMaker_.empty()) tables.push_back(snapshotTruth(NqzsxxLayout(), lastMaker_));
    if (agreement_.sent) tables.push_back(agreement_.truth.table());
    if (nonPublicRounds_.sent) tables.push_back(nonPublicRounds_.truth.table());
    // The trades table holds the special record, then trades 1..tradeCount; it is present whenever
    // fgkcjxx is on, even before any trade.
    if (options_.fgkcjxx) {
        const RecordLayout& l = NqfgkcjxxLayout();
        TruthTable trades{&l, {}};
        std::vector<uint8_t> special(NonPublicMarket::kTradeSize);
        nonPublic_.tradeSpecial(special.data());
        trades.images.push_back(FormatImage(l, special.data(), false));
        for (int32_t n = 1; n <= nonPublic_.tradeCount(); ++n)
            trades.images.push_back(FormatImage(l, nonPublic_.tradeRecord(n), false));
        tables.push_back(std::move(trades));
    }
    return tables;
}

}  // namespace mastersim
