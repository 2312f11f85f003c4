#pragma once
// The six table objects, each made with its table's schema before it is ever
// opened. The quote handler owns one: it opens the tables at start-up, its
// thread alone writes them, and it closes them when the station stops.
#include <array>
#include <memory>

#include "dbf/CDbf.h"
#include "quotes/QuoteTables.h"

class QuoteTableSet {
  public:
    QuoteTableSet();
    QuoteTableSet(const QuoteTableSet&) = delete;
    QuoteTableSet& operator=(const QuoteTableSet&) = delete;

    CDbf& operator[](QuoteTableId id) { return *tables_[size_t(id)]; }
    const CDbf& operator[](QuoteTableId id) const { return *tables_[size_t(id)]; }

    // Closes every table file (a table never opened is left as it is).
    void closeAll();

  private:
    std::array<std::unique_ptr<CDbf>, kQuoteTableCount> tables_;
};
