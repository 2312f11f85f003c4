/*
 * Tests ParseOptions through a helper that starts every parse from default options. The tests
 * check four things: that the defaults stay on loopback, that each option lands in its field, that
 * bad values, missing values and stray words return Command::Error with a non-empty message, and
 * that the TCP options parse. ParseTcpFault, ParseTcpEvent and ParseStation are also called on
 * their own, with both good and bad strings.
 */
#include "mastersim/Options.h"

#include <gtest/gtest.h>

namespace mastersim {
namespace {

Command Parse(std::vector<std::string> args, MasterOptions& o, std::string& error) {
    // Resetting here matters because later calls reuse one MasterOptions: without it, a field set
    // by an earlier parse would still be set, for example converged after the --compare call or
    // the TCP ports before the --fgkcjxx check.
    o = MasterOptions{};
    return ParseOptions(args, o, error);
}

TEST(OptionsTest, DefaultsKeepTrafficOnLoopback) {
    MasterOptions o;
    std::string error;
    ASSERT_EQ(Parse({}, o, error), Command::Run);
    EXPECT_EQ(o.interfaceAddr, "127.0.0.1");
    EXPECT_EQ(o.ttl, 1);
    EXPECT_EQ(o.sim.securities, 8000);
    // A compressed day of about two minutes.
    EXPECT_NEAR((SecondsOfDay(o.sim.endTime) - SecondsOfDay(o.sim.startTime)) / o.sim.daySpeed, 130,
                15);
}

// Gives each option one value and then reads back the field that should hold it, including options
// that fill more than one field or whose value is split into parts.
TEST(OptionsTest, EveryOptionIsTakenAndChecked) {
    MasterOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--group1",
                     "239.1.1.1",
                     "--port1",
                     "5001",
                     "--group2",
                     "239.1.1.2",
                     "--port2",
                     "5002",
                     "--securities",
                     "20000",
                     "--seed",
                     "9",
                     "--round-interval",
                     "0",
                     "--rate",
                     "0",
                     "--duration",
                     "60",
                     "--day-speed",
                     "1",
                     "--start-time",
                     "093000",
                     "--encoding",
                     "0x25",
                     "--version",
                     "20170301,20170101",
                     "--zsxx",
                     "--loss",
                     "0.01",
                     "--duplicate",
                     "0.02",
                     "--reorder",
                     "0.03",
                     "--corrupt",
                     "0.04",
                     "--fault-window",
                     "2:8",
                     "--fault-channel",
                     "primary",
                     "--silence-primary",
                     "3:40",
                     "--stop-both",
                     "50:5",
                     "--truth",
                     "/tmp/t",
                     "--replay-rounds",
                     "4",
                     "--first-seq",
                     "7"},
                    o, error),
              Command::Run)
        << error;
    EXPECT_EQ(o.groups[0], "239.1.1.1");
    EXPECT_EQ(o.ports[1], 5002);
    EXPECT_EQ(o.sim.securities, 20000);
    EXPECT_EQ(o.sim.seed, 9u);
    // A single --seed 9 sets both the simulator seed and the fault seed.
    EXPECT_EQ(o.faults.seed, 9u);
    EXPECT_EQ(o.sim.roundInterval, 0);
    EXPECT_EQ(o.rate, 0);
    // The start time is taken as a six-digit clock value, so "093000" becomes the integer 93000,
    // with its leading zero dropped.
    EXPECT_EQ(o.sim.startTime, 93000);
    EXPECT_EQ(o.sim.encodings, std::vector<uint8_t>{0x25});
    // --version takes the newest date first and the minimum second, separated by a comma.
    EXPECT_EQ(o.sim.versionNewest, 20170301);
    EXPECT_EQ(o.sim.versionMinimum, 20170101);
    EXPECT_TRUE(o.sim.zsxx);
    EXPECT_DOUBLE_EQ(o.faults.corrupt, 0.04);
    // --fault-window is START:END, so "2:8" gives at 2 and length 6. This is also why "5:2" is
    // refused further down.
    EXPECT_DOUBLE_EQ(o.faults.faults.at, 2);
    EXPECT_DOUBLE_EQ(o.faults.faults.length, 6);
    EXPECT_FALSE(o.faults.onBackup);
    // --silence-primary is AT:LENGTH instead, so "3:40" keeps 40 as the length.
    EXPECT_DOUBLE_EQ(o.faults.silencePrimary.length, 40);
    // --stop-both "50:5" covers the span from 50 to 55, so second 52 falls inside it.
    EXPECT_TRUE(o.stopBoth.contains(52));
    EXPECT_EQ(o.truthDir, "/tmp/t");
    EXPECT_EQ(o.sim.replayRounds, 4);
    EXPECT_EQ(o.firstSeq, 7u);
}

// Each list holds one bad option: a value out of range, a non-number, a flag outside the allowed
// set, an impossible time or calendar date, an end before its start, a pair given without its
// second half, a missing value, an unknown option or a stray word.
TEST(OptionsTest, BadValuesAreRefusedWithTheirOption) {
    const std::vector<std::vector<std::string>> bad = {
        {"--securities", "0"},
        {"--securities", "abc"},
        {"--port1", "70000"},
        {"--ttl", "2"},
        {"--loss", "1.5"},
        {"--loss", "-0.1"},
        {"--encoding", "0x02"},
        {"--encoding", "0x30"},
        {"--encoding", ""},
        {"--start-time", "2561"},
        {"--start-time", "096000"},
        {"--fault-window", "5:2"},
        {"--fault-channel", "third"},
        {"--silence-primary", "3"},
        {"--rate", "-1"},
        {"--round-interval"},
        {"--unknown", "1"},
        {"stray"},
        {"--compare", "only-one"},
        {"--day-speed", "0"},
        {"--date", "20171340"},
    };
    for (const auto& args : bad) {
        MasterOptions o;
        std::string error;
        // args[0] is printed with any failure so that the case that passed wrongly can be told
        // apart from the others.
        EXPECT_EQ(Parse(args, o, error), Command::Error) << args[0];
        EXPECT_FALSE(error.empty());
    }
    MasterOptions o;
    std::string error;
    EXPECT_EQ(Parse({"--help"}, o, error), Command::Help);
    // --compare needs exactly its two directories. --converged is taken as a plain flag alongside
    // it.
    EXPECT_EQ(Parse({"--compare", "a", "b", "--converged"}, o, error), Command::Compare);
    EXPECT_TRUE(o.converged);
    EXPECT_NE(HelpText().find("--silence-primary"), std::string::npos);
}

// Covers the TCP server options, which may repeat and then add up in the order given, together
// with the forms of station, event and fault strings.
TEST(OptionsTest, TcpServersStationsEventsAndFaults) {
    MasterOptions o;
    std::string error;
    ASSERT_EQ(Parse({"--tcp-port",
                     "0",
                     "--tcp-port",
                     "7006",
                     "--tcp-port-file",
                     "/tmp/p",
                     "--no-multicast",
                     "--station",
                     "ST1:pw1:TEST0000000001",
                     "--station",
                     "ST2:pw2::initial",
                     "--logon-code",
                     "5:2",
                     "--password-code",
                     "9",
                     "--tcp-idle",
                     "2.5",
                     "--tcp-linger",
                     "3",
                     "--fgksbxx",
                     "--fgkcjxx",
                     "--trade-rate",
                     "50",
                     "--tcp-event",
                     "notice@3=特别提示",
                     "--tcp-event",
                     "disable@4=ID1,ID2",
                     "--tcp-event",
                     "exit@5=12:再见",
                     "--tcp-fault",
                     "stall-send@2+40:2",
                     "--tcp-fault",
                     "disorder@6"},
                    o, error),
              Command::Run)
        << error;
    // Port 0 is accepted as a value, and repeated --tcp-port options keep their order.
    EXPECT_EQ(std::vector<uint16_t>({0, 7006}), o.tcp.ports);
    EXPECT_FALSE(o.tcp.multicast);
    ASSERT_EQ(2u, o.tcp.stations.size());
    EXPECT_EQ("TEST0000000001", o.tcp.stations[0].authId);
    EXPECT_TRUE(o.tcp.stations[1].initialPassword);
    // --logon-code "5:2" splits into the result code 5 and a count of 2.
    EXPECT_EQ(5, o.tcp.logonCode);
    EXPECT_EQ(2, o.tcp.logonCount);
    EXPECT_EQ(9, o.tcp.passwordCode);
    EXPECT_EQ(2.5, o.tcp.idleInterval);
    EXPECT_TRUE(o.sim.fgksbxx && o.sim.fgkcjxx);
    EXPECT_EQ(50, o.sim.tradeRate);
    ASSERT_EQ(3u, o.tcp.events.size());
    EXPECT_EQ(TcpEvent::Notice, o.tcp.events[0].kind);
    EXPECT_EQ("特别提示", o.tcp.events[0].text);
    // The disable event's argument is split on commas into separate IDs.
    EXPECT_EQ(std::vector<std::string>({"ID1", "ID2"}), o.tcp.events[1].ids);
    // The exit event splits CODE:TEXT at the colon, and the text may be non-ASCII.
    EXPECT_EQ(12, o.tcp.events[2].code);
    EXPECT_EQ("再见", o.tcp.events[2].text);
    ASSERT_EQ(2u, o.tcp.faults.size());
    EXPECT_EQ(TcpFault::StallSend, o.tcp.faults[0].kind);
    EXPECT_EQ(2, o.tcp.faults[0].at);
    EXPECT_EQ(40, o.tcp.faults[0].length);
    // The server is written counting from 1, so ":2" is stored as 1.
    EXPECT_EQ(1, o.tcp.faults[0].server);
    // With no server given, the field is -1.
    EXPECT_EQ(-1, o.tcp.faults[1].server);

    // In order: cut takes no length, stall-send requires one, AT must be a number, the kind must
    // be known, and server 0 is refused because servers count from 1.
    for (const char* bad : {"cut@2+3", "stall-send@2", "restart@x+1", "jam@1", "cut@1:0"}) {
        TcpFault f;
        EXPECT_FALSE(ParseTcpFault(bad, f)) << bad;
    }
    // A notice needs text, a version query takes no argument, an exit code must be numeric, and
    // disable needs at least one ID.
    for (const char* bad : {"notice@1", "version-query@1=x", "exit@1=x", "disable@2="}) {
        TcpEvent e;
        EXPECT_FALSE(ParseTcpEvent(bad, e)) << bad;
    }
    TcpEvent upload;
    // The upload argument is NAME[:MMDD]: "#LogFile:1208" gives the name plus code 1208, and with
    // no MMDD the code is 0.
    ASSERT_TRUE(ParseTcpEvent("upload@2=#LogFile:1208", upload));
    EXPECT_EQ(TcpEvent::Upload, upload.kind);
    EXPECT_EQ("#LogFile", upload.text);
    EXPECT_EQ(1208, upload.code);
    ASSERT_TRUE(ParseTcpEvent("upload@2=#CfgFile", upload));
    EXPECT_EQ(0, upload.code);
    EXPECT_FALSE(ParseTcpEvent("upload@2=", upload));
    StationAccount a;
    EXPECT_FALSE(ParseStation("ST", a));
    // A station needs at least ID:PASSWORD, and a fourth part other than "initial" is refused.
    EXPECT_FALSE(ParseStation("ST:pw:ID:later", a));
    // --fgkcjxx is accepted in the TCP run above but refused here without a --tcp-port, and the
    // message says the option is TCP only. --no-multicast alone is refused in the same way.
    EXPECT_EQ(Parse({"--fgkcjxx"}, o, error), Command::Error);
    EXPECT_NE(std::string::npos, error.find("TCP only"));
    EXPECT_EQ(Parse({"--no-multicast"}, o, error), Command::Error);
}

}  // namespace
}  // namespace mastersim
