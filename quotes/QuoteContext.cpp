/*
 * Stores and reads each quote table's published record count atomically, ignoring ids outside the
 * table range.
 */
#include "quotes/QuoteContext.h"

void QuoteContext::setTableCount(QuoteTableId id, int32_t count) {
    if (IsQuoteTableId(id)) counts_[id].store(count, std::memory_order_relaxed);
}

int32_t QuoteContext::tableCount(int id) const {
    if (!IsQuoteTableId(id)) return 0;
    return counts_[id].load(std::memory_order_relaxed);
}
