/*
 * Generates the non-public market from the Market's securities with a random stream of its own: a
 * journal of trades and a changing set of declarations. Each trade is appended as a fixed-size
 * NQFGKCJXX record to one byte vector and numbered from 1, so tradeRecord finds it by offset;
 * tradeSpecial builds record 0 from the last trade's time. moveDeclarations withdraws, changes and
 * adds declarations kept by number and returns what changed, and declarationRecord and
 * declarationSpecial turn them into NQFGKSBXX records. Records are written directly through the
 * field layouts with small local helpers.
 */
#include "mastersim/NonPublic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace mastersim {

namespace {

constexpr const char* kMemberNames[] = {"华信", "东方", "中创", "恒达", "安泰", "通联",
                                        "鑫盛", "宏远", "博明", "瑞丰", "佳和", "润德"};

// Zeroes the whole record, then fills every text field with spaces, the same starting state as
// RecordBuilder::reset.
void Blank(const RecordLayout& l, uint8_t* rec) {
    std::memset(rec, 0, l.recordSize);
    for (const FieldLayout& f : l.fields)
        if (f.bin == BinType::Text) std::memset(rec + f.binOffset, ' ', f.binWidth);
}

// Blanks the field first, then copies at most its width, so a short value is space-padded and a
// long one cut.
void Text(const RecordLayout& l, const char* field, uint8_t* rec, std::string_view v) {
    const FieldLayout& f = l.field(field);
    std::memset(rec + f.binOffset, ' ', f.binWidth);
    std::memcpy(rec + f.binOffset, v.data(), std::min<size_t>(v.size(), f.binWidth));
}

void Num(const RecordLayout& l, const char* field, uint8_t* rec, int64_t v) {
    WriteNumber(l.field(field), rec, v);
}

// Zero-pads to width: Digits(42, 6) is "000042". snprintf does not cut a longer value; Text cuts
// it to the field.
std::string Digits(int64_t v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    return buf;
}

}  // namespace

// The generator seed is derived from the given seed, not used as it stands.
NonPublicMarket::NonPublicMarket(const Market& market, uint64_t seed)
    : market_(market), rng_(seed ^ 0x4E50u) {}

// The unit picks one of 12 names (unit % 12) and a number 1..97 (unit % 97 + 1); unit 25 gives
// name 1 and number 26. The result is GBK.
std::string NonPublicMarket::memberName(int64_t unit) const {
    const std::string name = std::string(kMemberNames[unit % 12]) + "证券股份有限公司第" +
                             std::to_string(unit % 97 + 1) + "营业部";
    return platform::Utf8ToGbk(name);
}

// An empty market makes no trades, since a security must be drawn for each.
void NonPublicMarket::trade(int32_t hhmmss, int count) {
    if (market_.size() == 0) return;
    const RecordLayout& l = NqfgkcjxxLayout();
    for (int k = 0; k < count; ++k) {
        // Numbers run 1, 2, 3 with no gaps, so trade n lies at offset (n - 1) * kTradeSize.
        const int32_t number = tradeCount() + 1;
        const Security& s = market_.security(int(rng_.below(uint64_t(market_.size()))));
        std::vector<uint8_t> rec(kTradeSize);
        Blank(l, rec.data());
        Num(l, "FGKCJXH", rec.data(), number);
        Text(l, "FGKZQDM", rec.data(), s.code);
        Text(l, "FGKZQJC", rec.data(), s.name);
        Text(l, "FGKZQLB", rec.data(), "GP");
        const int64_t buyer = rng_.range(1, 999999), seller = rng_.range(1, 999999);
        Text(l, "FGKBJYDY", rec.data(), Digits(buyer, 6));
        Text(l, "FGKBDYMC", rec.data(), memberName(buyer));
        Text(l, "FGKSDJYDY", rec.data(), Digits(seller, 6));
        Text(l, "FGKSDYMC", rec.data(), memberName(seller));
        // Quantity is a multiple of 1000 from 1000 to 2,000,000.
        Num(l, "FGKCJSL", rec.data(), rng_.range(1, 2000) * 1000);
        // Now and then a price with the highest bit set, which the station
        // must take as unsigned.
        const int64_t price = rng_.chance(0.01) ? int64_t(0x80000000u) + rng_.range(0, 99999)
                                                : int64_t(s.prevClose) + rng_.range(-500, 500);
        // The floor of 10 keeps every price positive, including prevClose - 500 for a cheap
        // security.
        Num(l, "FGKCJJG", rec.data(), std::max<int64_t>(price, 10));
        Text(l, "FGKCJSJ", rec.data(), Digits(hhmmss, 6));
        trades_.insert(trades_.end(), rec.begin(), rec.end());
        // Kept for tradeSpecial, which stamps the special record with the latest trade time.
        lastTradeTime_ = hhmmss;
    }
}

const uint8_t* NonPublicMarket::tradeRecord(int32_t number) const {
    // Out-of-range numbers, 0 included, give nullptr; record 0 comes from tradeSpecial.
    if (number < 1 || number > tradeCount()) return nullptr;
    return trades_.data() + size_t(number - 1) * kTradeSize;
}

void NonPublicMarket::tradeSpecial(uint8_t* out) const {
    const RecordLayout& l = NqfgkcjxxLayout();
    Blank(l, out);
    Num(l, "FGKCJXH", out, 0);
    Text(l, "FGKZQDM", out, "000000");
    Text(l, "FGKCJSJ", out, Digits(lastTradeTime_, 6));
}

NonPublicDeclaration NonPublicMarket::newDeclaration(int32_t hhmmss) {
    NonPublicDeclaration d;
    // Draws from the whole market; only reached through moveDeclarations, which returns first when
    // the market is empty.
    d.security = int(rng_.below(uint64_t(market_.size())));
    // Numbers only increase and are never reused, so they serve as the keys of active_.
    d.number = nextDeclarationNo_++;
    d.unit = Digits(rng_.range(1, 999999), 6);
    d.buy = rng_.chance(0.5);
    d.quantity = rng_.range(1, 200) * 1000;
    d.price = int32_t(
        std::max<int64_t>(10, market_.security(d.security).prevClose + rng_.range(-300, 300)));
    d.time = hhmmss;
    return d;
}

std::vector<NonPublicMarket::Change> NonPublicMarket::moveDeclarations(int32_t hhmmss) {
    std::vector<Change> changes;
    if (market_.size() == 0) return changes;
    // Target number of active declarations: 300 securities give 15, and small markets at least 4.
    const size_t target = std::max<size_t>(4, size_t(market_.size()) / 20);
    auto randomActive = [&]() {
        auto it = active_.begin();
        std::advance(it, long(rng_.below(active_.size())));
        return it;
    };
    // Withdrawals only above half the target: with target 15, once more than 7 are active.
    if (active_.size() > target / 2) {
        for (int64_t k = rng_.range(0, 2); k > 0 && !active_.empty(); --k) {
            auto it = randomActive();
            NonPublicDeclaration d = it->second;
            d.time = hhmmss;
            active_.erase(it);
            changes.push_back({Change::Withdrawn, d});
        }
    }
    // A declaration already stamped with this time is skipped, and the skip uses up one of the
    // picks, so each one is reported at most once per time.
    for (int64_t k = rng_.range(0, 2); k > 0 && !active_.empty(); --k) {
        NonPublicDeclaration& d = randomActive()->second;
        if (d.time == hhmmss) continue;
        d.quantity = rng_.range(1, 200) * 1000;
        d.time = hhmmss;
        changes.push_back({Change::Changed, d});
    }
    // Below target 1 to 3 are added, otherwise 0 or 1, which keeps the set near the target.
    const int64_t adds = active_.size() < target ? rng_.range(1, 3) : rng_.range(0, 1);
    for (int64_t k = 0; k < adds; ++k) {
        NonPublicDeclaration d = newDeclaration(hhmmss);
        active_[d.number] = d;
        changes.push_back({Change::Added, d});
    }
    return changes;
}

void NonPublicMarket::declarationRecord(const NonPublicDeclaration& d, char status,
                                        uint8_t* out) const {
    const RecordLayout& l = NqfgksbxxLayout();
    Blank(l, out);
    Text(l, "FGKZQDM", out, market_.security(d.security).code);
    Text(l, "FGKJYDY", out, d.unit);
    Text(l, "FGKZQLB", out, "GP");
    Text(l, "FGKSBLB", out, d.buy ? "1B" : "1S");
    Num(l, "FGKWTSL", out, d.quantity);
    Num(l, "FGKWTJG", out, d.price);
    Num(l, "FGKYDH", out, d.number);
    Text(l, "FGKWTSJ", out, Digits(d.time, 6));
    Text(l, "FGKJLZT", out, std::string(1, status));
    // The blank status marks the special record, so it is never counted as an active '1'
    // declaration.
    Text(l, "FGKBYBZ", out, " ");
}

// Built with code "000000", the given time and a blank status; all other fields keep their blank
// values.
void NonPublicMarket::declarationSpecial(int32_t hhmmss, uint8_t* out) {
    const RecordLayout& l = NqfgksbxxLayout();
    Blank(l, out);
    Text(l, "FGKZQDM", out, "000000");
    Text(l, "FGKWTSJ", out, Digits(hhmmss, 6));
    Text(l, "FGKJLZT", out, " ");
}

}  // namespace mastersim
