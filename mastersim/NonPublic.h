#pragma once
// The non-public transfer market, whose two tables only the TCP session
// carries: declarations that come and go (NQFGKSBXX.DBF, rounds like those
// of NQXYXX.DBF) and the journal of trades (NQFGKCJXX.DBF), numbered from 1
// without a gap. Everything follows from the seed and the securities of the
// market.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mastersim/Market.h"

namespace mastersim {

struct NonPublicDeclaration {
    int security = 0;
    int32_t number = 0;  // FGKYDH, unique over the day: the key
    std::string unit;    // FGKJYDY
    bool buy = true;
    int64_t quantity = 0;
    int32_t price = 0;  // thousandths
    int32_t time = 0;   // hhmmss
};

class NonPublicMarket {
  public:
    static constexpr size_t kTradeSize = 307;
    static constexpr size_t kDeclarationSize = 40;

    NonPublicMarket(const Market& market, uint64_t seed);

    // --- trades ---------------------------------------------------------------
    // Adds count trades made at hhmmss to the journal.
    void trade(int32_t hhmmss, int count);
    // Trades in the journal; they are numbered 1 .. tradeCount().
    int32_t tradeCount() const { return int32_t(trades_.size() / kTradeSize); }
    // The binary record of trade number (1 .. tradeCount()).
    const uint8_t* tradeRecord(int32_t number) const;
    // The special record: number 0, code "000000", the time of the last
    // trade (of the start when there is none yet).
    void tradeSpecial(uint8_t* out) const;

    // --- declarations -----------------------------------------------------------
    struct Change {
        enum Kind { Added, Changed, Withdrawn } kind;
        NonPublicDeclaration declaration;
    };
    std::vector<Change> moveDeclarations(int32_t hhmmss);
    const std::map<int32_t, NonPublicDeclaration>& activeDeclarations() const { return active_; }
    void declarationRecord(const NonPublicDeclaration& d, char status, uint8_t* out) const;
    static void declarationSpecial(int32_t hhmmss, uint8_t* out);

    void setStartTime(int32_t hhmmss) { lastTradeTime_ = hhmmss; }

  private:
    NonPublicDeclaration newDeclaration(int32_t hhmmss);
    std::string memberName(int64_t unit) const;

    const Market& market_;
    Rng rng_;
    std::vector<uint8_t> trades_;
    int32_t lastTradeTime_ = 0;
    std::map<int32_t, NonPublicDeclaration> active_;
    int32_t nextDeclarationNo_ = 1;
};

}  // namespace mastersim
