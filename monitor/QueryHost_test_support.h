#pragma once
// A station for the monitor's tests: a configuration and a status snapshot
// that the test sets, read back by the service through QueryHost.
#include <atomic>
#include <mutex>

#include "monitor/QueryHost.h"

class FakeQueryHost : public QueryHost {
  public:
    const CRcvConf& config() const override { return conf; }
    bool IsExiting() const override { return exiting.load(); }
    int32_t GetVersionDate() const override { return versionDate; }
    void ReadStatus(MonitorStatus* out) override {
        std::lock_guard<std::mutex> g(lock);
        *out = status;
        ++reads;
    }
    void setStatus(const MonitorStatus& s) {
        std::lock_guard<std::mutex> g(lock);
        status = s;
    }
    int statusReads() {
        std::lock_guard<std::mutex> g(lock);
        return reads;
    }

    CRcvConf conf;
    std::atomic<bool> exiting{false};
    int32_t versionDate = 20170213;

  private:
    std::mutex lock;
    MonitorStatus status;
    int reads = 0;
};
