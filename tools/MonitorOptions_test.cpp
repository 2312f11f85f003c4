/*
 * Checks ParseMonitorOptions from two sides. It tests command lines that must be accepted, along
 * with the options each should produce. It also tests command lines that must be refused, each of
 * which must leave a message in error.
 */
#include "tools/MonitorOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MonitorOptions, ParsesTheTargetAndEveryOption) {
    MonitorOptions o;
    std::string error;
    ASSERT_TRUE(ParseMonitorOptions({"127.0.0.1:4010"}, &o, &error)) << error;
    EXPECT_EQ("127.0.0.1", o.host);
    EXPECT_EQ(4010, o.port);
    EXPECT_EQ(0, o.watchMs);
    EXPECT_EQ(std::vector<std::string>{"QUERYRUNSTATUS"}, o.queries);

    // Reuses o from the first call, which relies on the parser resetting it. Options sit on both
    // sides of the target, and the two --query options append.
    ASSERT_TRUE(
        ParseMonitorOptions({"--watch", "2", "station.example:9001", "--query", "static,datetime",
                             "--query", "HEARTBEAT", "--raw", "--timeout", "3"},
                            &o, &error))
        << error;
    EXPECT_EQ("station.example", o.host);
    EXPECT_EQ(9001, o.port);
    EXPECT_EQ(2000, o.watchMs);
    EXPECT_EQ((std::vector<std::string>{"QUERYSTATICSTATUS", "QUERYDATETIME", "HEARTBEAT"}),
              o.queries);
    EXPECT_TRUE(o.raw);
    EXPECT_EQ(3000, o.timeoutMs);
    // Each pair is a --watch text and its milliseconds; ".5" has an empty whole part and still
    // gives 500.
    for (const auto& [given, ms] : std::vector<std::pair<std::string, int>>{
             {"0.1", 100}, {"0.25", 250}, {"1.5", 1500}, {".5", 500}, {"86400", 86400000}}) {
        ASSERT_TRUE(ParseMonitorOptions({"a:1", "--watch", given}, &o, &error)) << given;
        EXPECT_EQ(ms, o.watchMs) << given;
    }
    ASSERT_TRUE(ParseMonitorOptions({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
}

TEST(MonitorOptions, RefusesWhatCannotBeUsed) {
    // Each entry fails a different check: no target or two targets, bad port, empty host, missing
    // or out-of-range value, unknown query or option.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"127.0.0.1"},
        {"127.0.0.1:0"},
        {"127.0.0.1:65536"},
        {":4010"},
        {"127.0.0.1:40x"},
        {"a:1", "b:2"},
        {"a:1", "--watch"},
        {"a:1", "--watch", "0"},
        {"a:1", "--watch", "-5"},
        {"a:1", "--watch", "0.05"},
        {"a:1", "--watch", "1."},
        {"a:1", "--watch", "."},
        {"a:1", "--watch", "0.1234"},
        {"a:1", "--watch", "86401"},
        {"a:1", "--query", "bogus"},
        {"a:1", "--timeout", "0"},
        {"a:1", "--verbose"},
    };
    for (const auto& args : bad) {
        MonitorOptions o;
        std::string error;
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(ParseMonitorOptions(args, &o, &error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

}  // namespace
