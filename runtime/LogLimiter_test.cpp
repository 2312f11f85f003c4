#include "runtime/LogLimiter.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

namespace velk {
namespace {

using testsupport::CaptureAppender;

const char* const kBad = "错包（信道 %d）：第 %d 个";
const char* const kOther = "丢包（信道 %d）：第 %d 个";

TEST(LogLimiter, AKindIsLoggedTwentyTimesASecondAndTheRestIsReportedOnce) {
    platform::ScopedFakeClock clock;
    CaptureAppender cap;
    for (int i = 1; i <= 25; ++i) logLimited("RcvController", LevelError, kBad, 2000011, i);
    EXPECT_EQ(cap.count("错包（信道 2000011）"), LogLimiter::kPerSecond);
    EXPECT_EQ(cap.count("第 20 个"), 1);
    EXPECT_EQ(cap.count("第 21 个"), 0);
    EXPECT_EQ(LogLimiter::instance().leftOutTotal(), 5);

    // Still the same second: nothing is reported yet.
    clock.advance(999);
    LogLimiter::instance().flush();
    logLimited("RcvController", LevelError, kBad, 2000011, 26);
    EXPECT_EQ(cap.count("同类消息过多"), 0);

    // The next second starts with the report of the last one, at the kind's
    // own level and module, naming the first message left out.
    clock.advance(1);
    logLimited("RcvController", LevelError, kBad, 2000011, 27);
    const auto events = cap.events();
    ASSERT_GE(events.size(), 2u);
    const LogEvent& report = events[events.size() - 2];
    EXPECT_EQ(
        report.text,
        "同类消息过多，1 秒内另有 6 条未写入日志，其中第一条：错包（信道 2000011）：第 21 个");
    EXPECT_EQ(report.module, "RcvController");
    EXPECT_EQ(report.level, LevelError);
    EXPECT_EQ(events.back().text, "错包（信道 2000011）：第 27 个");
    EXPECT_EQ(cap.count("同类消息过多"), 1);
}

TEST(LogLimiter, KindsAreCountedApartAndAQuietKindIsReportedByFlush) {
    platform::ScopedFakeClock clock;
    CaptureAppender cap;
    for (int i = 0; i < 30; ++i) logLimited("RcvController", LevelError, kBad, 1, i);
    for (int i = 0; i < 20; ++i) logLimited("RcvController", LevelInfo, kOther, 2, i);
    EXPECT_EQ(cap.count("错包"), 20);
    EXPECT_EQ(cap.count("丢包"), 20);

    // The flood stopped: the report still comes, once the second is over.
    LogLimiter::instance().flush();
    EXPECT_EQ(cap.count("同类消息过多"), 0);
    clock.advance(1500);
    LogLimiter::instance().flush();
    LogLimiter::instance().flush();
    EXPECT_EQ(
        cap.count("同类消息过多，1 秒内另有 10 条未写入日志，其中第一条：错包（信道 1）：第 20 个",
                  "RcvController", LevelError),
        1)
        << cap.dump();
    EXPECT_EQ(cap.count("同类消息过多"), 1);

    // Another kind's message also brings a finished second's report out.
    for (int i = 0; i < 21; ++i) logLimited("RcvController", LevelError, kBad, 3, i);
    clock.advance(1000);
    logLimited("RcvController", LevelInfo, kOther, 4, 0);
    EXPECT_EQ(cap.count("另有 1 条未写入日志，其中第一条：错包（信道 3）：第 20 个"), 1);
    // Messages of a kind in a fresh second are all written again.
    for (int i = 0; i < 20; ++i) logLimited("RcvController", LevelError, kBad, 5, i);
    EXPECT_EQ(cap.count("错包（信道 5）"), 20);

    // When the station stops, a second not yet over is reported as well.
    logLimited("RcvController", LevelError, kBad, 5, 20);
    LogLimiter::instance().flush();
    EXPECT_EQ(cap.count("其中第一条：错包（信道 5）"), 0);
    LogLimiter::instance().flush(true);
    EXPECT_EQ(cap.count("另有 1 条未写入日志，其中第一条：错包（信道 5）：第 20 个"), 1);
}

TEST(LogLimiter, TheSecondFollowsTheTickAcrossItsWrap) {
    platform::ScopedFakeClock clock;
    clock.setTick(0xFFFFFF00u);
    CaptureAppender cap;
    for (int i = 0; i < 22; ++i) logLimited("McastCommHandler", LevelError, kBad, 6, i);
    clock.advance(0x200);  // 512 ms later, past the wrap: the same second
    logLimited("McastCommHandler", LevelError, kBad, 6, 22);
    EXPECT_EQ(cap.count("错包（信道 6）"), 20);
    clock.advance(600);
    logLimited("McastCommHandler", LevelError, kBad, 6, 23);
    EXPECT_EQ(cap.count("另有 3 条未写入日志"), 1) << cap.dump();
    EXPECT_EQ(cap.count("第 23 个"), 1);
}

}  // namespace
}  // namespace velk
