/*
 * Checks that the system clock moves forward, that local-time conversion round-trips, and that
 * FakeClock takes over the public time functions only while installed, moves only when told, wraps
 * its tick, and wakes registered listeners. The last test runs reader threads against a clock that
 * is uninstalled and then marked dead, to show InstallClock returns only when no reader is still
 * inside the old source.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(Clock, SystemClockMovesForwardAndBreaksDownLocalTime) {
    uint32_t a = TickCount();
    SleepMs(2);
    // The subtraction is unsigned, so the difference stays right even if the tick wrapped between
    // the two reads.
    EXPECT_GE(uint32_t(TickCount() - a), 1u);
    WallTime w = Now();
    EXPECT_GE(w.year, 2020);
    EXPECT_GE(w.millis, 0);
    EXPECT_LE(w.millis, 999);
}

TEST(Clock, LocalConversionRoundTrips) {
    int64_t s = FromLocal(2017, 3, 9, 23, 59, 58);
    WallTime w = ToLocal(s, 125);
    EXPECT_EQ(w.year, 2017);
    EXPECT_EQ(w.month, 3);
    EXPECT_EQ(w.day, 9);
    EXPECT_EQ(w.hour, 23);
    EXPECT_EQ(w.minute, 59);
    EXPECT_EQ(w.second, 58);
    EXPECT_EQ(w.millis, 125);
}

TEST(FakeClock, ReplacesTheClockAndMovesOnlyWhenTold) {
    ScopedFakeClock clock;
    clock.setWall(2017, 2, 13, 9, 30, 0, 125);
    clock.setTick(5000);
    EXPECT_EQ(TickCount(), 5000u);
    WallTime w = Now();
    EXPECT_EQ(w.hour, 9);
    EXPECT_EQ(w.millis, 125);

    clock.advance(1500);
    EXPECT_EQ(TickCount(), 6500u);
    // From 09:30:00.125, advancing 1500 ms gives 09:30:01.625, so second is 1 and millis is 625.
    EXPECT_EQ(Now().second, 1);
    EXPECT_EQ(Now().millis, 625);

    // Sleeping on the fake clock is instant and moves time on.
    SleepMs(15);
    // 6500 + 15: the fake sleep moved the tick instead of blocking.
    EXPECT_EQ(TickCount(), 6515u);
    EXPECT_EQ(clock.totalSlept(), 15u);
}

TEST(FakeClock, TickWrapsAroundModulo2To32) {
    ScopedFakeClock clock;
    clock.setTick(0xFFFFFFF0u);
    clock.advance(0x20);
    // 0xFFFFFFF0 + 0x20 = 0x1_0000_0010, which wraps to 0x10 in 32 bits.
    EXPECT_EQ(TickCount(), 0x10u);
    EXPECT_EQ(uint32_t(TickCount() - 0xFFFFFFF0u), 0x20u);
}

TEST(FakeClock, WakesListenersWhenTimeMoves) {
    std::atomic<int> woken{0};
    int id = AddClockListener([&] { ++woken; });
    {
        ScopedFakeClock clock;  // installing wakes them too
        int before = woken.load();
        clock.advance(10);
        // The counter is read before advance, so the check ignores the wake-up caused by the
        // install itself.
        EXPECT_GT(woken.load(), before);
    }
    RemoveClockListener(id);
    int after = woken.load();
    // Once the listener is removed, installing and advancing another clock must leave the counter
    // unchanged.
    ScopedFakeClock other;
    other.advance(1);
    EXPECT_EQ(woken.load(), after);
}

TEST(FakeClock, UninstallRestoresTheSystemClock) {
    {
        ScopedFakeClock clock;
        clock.setWall(2001, 1, 1, 0, 0, 0);
    }
    EXPECT_GE(Now().year, 2020);
}

// A clock is destroyed right after it is uninstalled while other threads
// keep reading the time: none of them may still be inside it.
class CountingClock : public FakeClock {
  public:
    // alive is cleared on destruction; a call that sees it false has run inside a clock that is
    // gone or being torn down.
    ~CountingClock() override { alive = false; }
    uint32_t tick() override {
        entered.fetch_add(1);
        if (!alive) misuse.fetch_add(1);
        // The yield widens the window between the two alive checks, so a reader still inside
        // during an uninstall is likely to be caught.
        std::this_thread::yield();  // a call that takes its time
        const uint32_t t = FakeClock::tick();
        if (!alive) misuse.fetch_add(1);
        return t;
    }
    std::atomic<int> entered{0};
    std::atomic<bool> alive{true};
    static std::atomic<int> misuse;
};
std::atomic<int> CountingClock::misuse{0};

TEST(FakeClock, UninstallWaitsForCallsStillInsideTheOldClock) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) (void)TickCount();
        });
    for (int round = 0; round < 100; ++round) {
        auto clock = std::make_unique<CountingClock>();
        InstallClock(clock.get());
        while (clock->entered.load() == 0) std::this_thread::yield();
        InstallClock(nullptr);
        // Marks the object dead right after uninstall, while it is still allocated, so a late
        // reader counts as misuse instead of touching freed memory.
        clock->alive = false;  // what the memory holds once the clock is gone
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(CountingClock::misuse.load(), 0);
}

}  // namespace
}  // namespace platform
