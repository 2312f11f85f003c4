#pragma once
// What the monitor service reads of the station, taken from the receive
// controller's getters: the controller's counters and channels, the quote
// handler's published values, the TCP session's current server and file
// reception's count. Runs on the monitor thread; the controller stops the
// monitor before it lets go of anything read here.
#include "monitor/QueryHost.h"

class RcvController;

class MonitorLink : public QueryHost {
  public:
    explicit MonitorLink(RcvController* controller) : c_(controller) {}

    const CRcvConf& config() const override;
    bool IsExiting() const override;
    int32_t GetVersionDate() const override;
    void ReadStatus(MonitorStatus* out) override;

  private:
    RcvController* c_;
};
