#pragma once
// What the quote handler shares with the tables it drives: the controller's
// side (configuration, the calls back into the station), the published record
// counts and data times, and the stop request that ends a table's long waits.
// The handler owns one; every table keeps a reference.
//
// The counts and times are written by the quote handler's thread and read by
// the window and the monitor without a lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "quotes/QuoteHost.h"
#include "quotes/QuoteTables.h"
#include "quotes/QuoteTimes.h"

class QuoteContext {
  public:
    explicit QuoteContext(QuoteHost& host) : host_(host) {}
    QuoteContext(const QuoteContext&) = delete;
    QuoteContext& operator=(const QuoteContext&) = delete;

    QuoteHost& host() const { return host_; }
    // The configuration the station runs with.
    const CRcvConf& config() const { return host_.config(); }

    QuoteTimes& times() { return times_; }
    const QuoteTimes& times() const { return times_; }

    // The published record count of a table; 0 for an id outside 0..5.
    void setTableCount(QuoteTableId id, int32_t count);
    int32_t tableCount(int id) const;

    // Errors for the operator found while the tables were opened (shown by
    // the window in error boxes, "错误", when the start-up fails); the
    // opening thread alone adds and takes them.
    void tellOperator(std::string text) { operatorErrors_.push_back(std::move(text)); }
    std::vector<std::string> takeOperatorErrors() { return std::move(operatorErrors_); }
    const std::vector<std::string>& operatorErrors() const { return operatorErrors_; }

    // Set by the handler's stop; a table that waits or retries gives up when
    // it is set.
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    void setStopRequested(bool stop) { stop_.store(stop, std::memory_order_release); }

  private:
    QuoteHost& host_;
    QuoteTimes times_;
    std::atomic<int32_t> counts_[kQuoteTableCount] = {};
    std::atomic<bool> stop_{false};
    std::vector<std::string> operatorErrors_;
};
