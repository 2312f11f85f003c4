/*
 * Supplies the station's time functions: a 32-bit millisecond tick, wall-clock milliseconds,
 * sleeping, and conversion to and from local time. Every call goes through WithClock to whichever
 * ClockSource is installed, either the system clock or a test's FakeClock. InstallClock swaps the
 * source, waits until no thread is still inside the old one, and then wakes the registered
 * listeners. FakeClock keeps its tick, wall time and total sleep under its own mutex and wakes the
 * listeners after every change, so waiting components notice time moved by a test.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

class SystemClock : public ClockSource {
  public:
    // Monotonic milliseconds cut to 32 bits, so the value wraps to 0 after 2^32 ms and callers
    // compare ticks by unsigned subtraction.
    uint32_t tick() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
        return uint32_t(ms);
    }
    int64_t wallMillis() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    void sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A static object that lives for the whole program, which is why calls that reach it need no
// counting.
SystemClock g_system;
std::atomic<ClockSource*> g_clock{&g_system};

// An installed source may be destroyed right after it is uninstalled, while
// another thread has just read its address. Calls into a source other than
// the system clock are therefore counted in one of two slots, chosen by the
// install epoch; an install flips the epoch and waits until the slot of the
// calls that may still hold the old source is empty.
std::mutex g_installLock;
std::atomic<uint32_t> g_epoch{0};
std::atomic<int> g_inFlight[2] = {0, 0};

// Runs call on the current source. Calls to a source other than g_system are counted in g_inFlight
// under the parity of g_epoch; the Leave guard takes the count back down on every return path,
// including an exception.
template <typename Call>
auto WithClock(Call call) {
    ClockSource* source = g_clock.load(std::memory_order_acquire);
    if (source == &g_system) return call(g_system);  // never destroyed
    const uint32_t slot = g_epoch.load() & 1u;
    g_inFlight[slot].fetch_add(1);
    struct Leave {
        uint32_t slot;
        ~Leave() { g_inFlight[slot].fetch_sub(1); }
    } leave{slot};
    // The source is loaded a second time after the count is raised, so a source uninstalled in
    // between is replaced by the new one, not called after its uninstall.
    return call(*g_clock.load());
}

std::mutex g_listenerLock;
// A function-local static, so the map exists before the first listener is added, whatever order
// the globals are initialised in.
std::map<int, std::function<void()>>& Listeners() {
    static std::map<int, std::function<void()>> listeners;
    return listeners;
}
int g_nextListener = 0;

// Callbacks run on a copy taken under the lock and are called outside it, so a callback may add or
// remove listeners without deadlocking on g_listenerLock.
void NotifyListeners() {
    std::map<int, std::function<void()>> copy;
    {
        std::lock_guard<std::mutex> g(g_listenerLock);
        copy = Listeners();
    }
    for (auto& [id, fn] : copy) fn();
}

}  // namespace

uint32_t TickCount() {
    return WithClock([](ClockSource& c) { return c.tick(); });
}
int64_t NowMillis() {
    return WithClock([](ClockSource& c) { return c.wallMillis(); });
}
void SleepMs(uint32_t ms) {
    WithClock([ms](ClockSource& c) { c.sleep(ms); });
}

WallTime Now() {
    int64_t ms = NowMillis();
    // Rounds toward minus infinity so millis stays within 0..999 before 1970: ms = -1500 gives
    // secs = (-2499)/1000 = -2 and millis = 500; ms = 1500 gives 1 and 500.
    int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return ToLocal(secs, int(ms - secs * 1000));
}

WallTime ToLocal(int64_t seconds, int millis) {
    WallTime w;
    w.seconds = seconds;
    w.millis = millis;
    time_t t = time_t(seconds);
    tm lt{};
    // If localtime_r fails, the broken-down fields keep their WallTime defaults and only seconds
    // and millis are set.
    if (localtime_r(&t, &lt) != nullptr) {
        w.year = lt.tm_year + 1900;
        w.month = lt.tm_mon + 1;
        w.day = lt.tm_mday;
        w.hour = lt.tm_hour;
        w.minute = lt.tm_min;
        w.second = lt.tm_sec;
        w.weekday = lt.tm_wday;
    }
    return w;
}

int64_t FromLocal(int year, int month, int day, int hour, int minute, int second) {
    tm lt{};
    lt.tm_year = year - 1900;
    lt.tm_mon = month - 1;
    lt.tm_mday = day;
    lt.tm_hour = hour;
    lt.tm_min = minute;
    lt.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies; mktime also normalises out-of-range
    // fields and returns -1 for a time it cannot represent.
    lt.tm_isdst = -1;
    return int64_t(mktime(&lt));
}

void InstallClock(ClockSource* source) {
    {
        std::lock_guard<std::mutex> g(g_installLock);
        // A null source falls back to the system clock.
        g_clock.store(source != nullptr ? source : &g_system);
        // Calls counted from now on read the new source; wait for the rest.
        const uint32_t old = g_epoch.fetch_add(1) & 1u;
        while (g_inFlight[old].load() != 0) std::this_thread::yield();
    }
    // Listeners run after the install lock is released, so a listener that reads the time does not
    // wait on it.
    NotifyListeners();
}

int AddClockListener(std::function<void()> onAdvance) {
    std::lock_guard<std::mutex> g(g_listenerLock);
    // Ids start at 1 and are never reused while the counter lasts.
    int id = ++g_nextListener;
    Listeners()[id] = std::move(onAdvance);
    return id;
}

void RemoveClockListener(int id) {
    std::lock_guard<std::mutex> g(g_listenerLock);
    Listeners().erase(id);
}

struct FakeClock::State {
    std::mutex lock;
    uint32_t tick = 1000;
    int64_t wall = 0;
    uint64_t slept = 0;
};

FakeClock::FakeClock() : state_(new State) {
    // Starts the wall time at a fixed local date and time, so tests that break it down see the
    // same fields in any time zone.
    state_->wall = FromLocal(2017, 2, 13, 9, 30, 0) * 1000;
}

FakeClock::~FakeClock() {
    // A clock destroyed while still installed uninstalls itself first; InstallClock waits for
    // readers still inside it before state_ is freed.
    if (g_clock.load() == this) InstallClock(nullptr);
    delete state_;
}

uint32_t FakeClock::tick() {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->tick;
}

int64_t FakeClock::wallMillis() {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->wall;
}

// Instead of blocking, sleep records the time and moves the clock on; the yield lets other threads
// see the new time first.
void FakeClock::sleep(uint32_t ms) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->slept += ms;
    }
    advance(ms);
    std::this_thread::yield();
}

void FakeClock::setTick(uint32_t t) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->tick = t;
    }
    NotifyListeners();
}

void FakeClock::setWall(int year, int month, int day, int hour, int minute, int second,
                        int millis) {
    setWallMillis(FromLocal(year, month, day, hour, minute, second) * 1000 + millis);
}

void FakeClock::setWallMillis(int64_t ms) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->wall = ms;
    }
    NotifyListeners();
}

void FakeClock::advance(uint32_t ms) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        // tick is unsigned 32-bit, so advancing past 0xFFFFFFFF wraps as the system tick does.
        state_->tick += ms;
        state_->wall += ms;
    }
    NotifyListeners();
}

uint64_t FakeClock::totalSlept() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->slept;
}

}  // namespace platform
