/*
 * Makes one table object per table from its schema, and closes them all together.
 */
#include "quotes/QuoteTableSet.h"

QuoteTableSet::QuoteTableSet() {
    for (const QuoteTableInfo& t : kQuoteTables)
        tables_[size_t(t.id)] = std::make_unique<CDbf>(QuoteSchema(t.id));
}

void QuoteTableSet::closeAll() {
    for (auto& table : tables_) table->Close();
}
