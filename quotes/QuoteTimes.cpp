/*
 * Holds each quote table's latest data time in relaxed atomics; guard lets a time only move
 * forward, returning and logging the stored one when given an older time, and guardText applies
 * this to a decimal text field.
 */
#include "quotes/QuoteTimes.h"

#include "quotes/NumberFormat.h"
#include "runtime/LogLimiter.h"
#include "runtime/SimpleLogger.h"

int32_t QuoteTimes::get(int id) const {
    if (!IsQuoteTableId(id)) return 0;
    return times_[id].load(std::memory_order_relaxed);
}

uint32_t QuoteTimes::guard(QuoteTableId id, uint32_t t) {
    if (!IsQuoteTableId(id)) return t;
    uint32_t q = uint32_t(times_[id].load(std::memory_order_relaxed));
    // An equal time passes without a message: with 93005 stored, 93000 yields 93005 and a log
    // line, while 100000 is stored.
    if (t < q) {
        velk::logLimited("TyQuotaHandler", velk::LevelInfo, QuoteTable(id).timeGuard, int32_t(t),
                         int32_t(q));
        return q;
    }
    times_[id].store(int32_t(t), std::memory_order_relaxed);
    return t;
}

void QuoteTimes::guardText(QuoteTableId id, char* field, size_t width) {
    uint32_t t = uint32_t(ParseDecimalField(field, width));
    uint32_t kept = guard(id, t);
    if (kept != t) FormatIntField(field, unsigned(width), int64_t(kept));
}

void QuoteTimes::reset() {
    for (auto& t : times_) t.store(0, std::memory_order_relaxed);
}
