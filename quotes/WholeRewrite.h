#pragma once
// A snapshot table whose whole write failed (a full disk during the first
// load or a resize, a file that had to be recreated) holds a record count
// that does not match its data, and range writes never touch the count. The
// table is written whole again at the next opportunity once writes work,
// with one message when it fails and one when it has recovered; the retries
// come at most once a second, so a disk that stays full does not hold up
// every packet.
#include <cstdint>
#include <string>

class WholeRewrite {
  public:
    static constexpr uint32_t kRetryMs = 1000;

    // A whole-table write of path ended with result (a failure code): the
    // first failure of a series is logged with its cause.
    void failed(const std::string& path, int result);
    // A whole-table write of path with records records succeeded; logs the
    // recovery when one was pending.
    void succeeded(const std::string& path, int32_t records);
    bool pending() const { return pending_; }
    // Whether a whole write may be tried now: always when none failed,
    // otherwise once a second. Counts as a try.
    bool due();

  private:
    bool pending_ = false;
    uint32_t lastTry_ = 0;
};
