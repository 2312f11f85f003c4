/*
 * Checks the rotation of ServerInfos through its position getters and the sequence of servers
 * tried, then copying and comparison, then reading and writing both lists as ini text. Rotation
 * cases build lists whose addresses are single letters, so a run of tries reads as a string.
 * Storage cases parse GBK ini text and compare the lists read. They also check that refused writes
 * leave the ini file as it was.
 */
#include "config/ServerInfos.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<ServerInfo> Servers(const std::string& names) {
    std::vector<ServerInfo> out;
    // Each letter becomes one entry whose address is that letter, with port 7006 and empty station
    // id and comment.
    for (char c : names) out.push_back(ServerInfo{"", std::string(1, c), 7006, ""});
    return out;
}

ServerInfos Lists(const std::string& centreOne, const std::string& centreTwo) {
    ServerInfos s;
    s.setList(ServerInfos::kCentreOne, Servers(centreOne));
    s.setList(ServerInfos::kCentreTwo, Servers(centreTwo));
    return s;
}

// The servers tried: the first, then the current one after each advance;
// "-" when there is none.
std::string Tried(ServerInfos& s, int advances) {
    // One flag for the whole run, as a caller would keep it, so only the first advance sets the
    // pass start.
    int advancedOnce = 0;
    std::string out;
    for (int i = 0; i <= advances; ++i) {
        if (i > 0) s.advance(advancedOnce);
        const ServerInfo* info = s.current();
        // current() is read after each advance, so a string of k+1 letters records k advances.
        out += info != nullptr ? info->serverAddr : "-";
    }
    return out;
}

TEST(ServerRotation, FollowsCentreOneThenCentreTwo) {
    struct Case {
        const char* centreOne;
        const char* centreTwo;
        const char* tried;
    } cases[] = {
        // Every centre-one server, the first one twice, then centre two once.
        {"ABC", "DE", "ABCADEABCDEABCDEA"},
        {"AB", "C", "ABACABCABCA"},
        {"A", "", "AAAAA"},
        {"ABC", "", "ABCABCA"},
        {"A", "B", "AABABABA"},
        // Nowhere to go: the position stays valid and nothing is current.
        {"", "", "----"},
        {"", "AB", "----"},
    };
    // For "AB" with "C" the walk starts at A, then goes to B with pass start 1, then back to A.
    // The next step would be B, the pass start, so C follows. Centre two's single entry closes its
    // pass at once, so A comes next, and from then on each pass of centre one starts at 0. For "A"
    // with "B" the first advance sets pass start 0 and stays on A, and the next finds next equal
    // to it and moves to B.
    for (const Case& c : cases) {
        // The expected string's length fixes the number of advances: 17 letters for 16.
        ServerInfos s = Lists(c.centreOne, c.centreTwo);
        EXPECT_EQ(Tried(s, int(std::string(c.tried).size()) - 1), c.tried)
            << c.centreOne << "/" << c.centreTwo;
        // The list index stays 0 or 1 even when nothing is current.
        EXPECT_LE(s.currentList(), 1u);
    }
}

TEST(ServerRotation, PositionsOfTheTwoPlusOneCase) {
    ServerInfos s = Lists("AB", "C");
    int advancedOnce = 0;
    // The same walk as "ABACABCABCA", read as (list, entry) after each advance starting from A.
    const std::pair<uint32_t, uint32_t> expected[] = {{0, 1}, {0, 0}, {1, 0}, {0, 0},
                                                      {0, 1}, {1, 0}, {0, 0}};
    for (auto [list, entry] : expected) {
        s.advance(advancedOnce);
        // The flag is set on the first advance and never cleared by ServerInfos.
        EXPECT_EQ(advancedOnce, 1);
        EXPECT_EQ(s.currentList(), list);
        EXPECT_EQ(s.currentEntry(), entry);
    }
}

TEST(ServerRotation, AttemptCapSwitchesWhenThePassCannotCloseItself) {
    // A pass start left beyond a list that became shorter is never reached
    // again; the cap on attempts still moves on to centre two.
    ServerInfos s = Lists("ABCDE", "X");
    int advancedOnce = 0;
    // Four advances: entry 1 becomes the pass start, then 2, 3 and 4 follow.
    for (int i = 0; i < 4; ++i) s.advance(advancedOnce);
    ASSERT_EQ(s.currentEntry(), 4u);
    ASSERT_EQ(s.passStart(), 1u);
    // Shrinking centre one to one entry leaves entry 4 and pass start 1 out of range. next is
    // (4+1) % 1 = 0, never 1, and attempts becomes 5, above 3 * 1, so the cap switches lists.
    s.setList(ServerInfos::kCentreOne, Servers("A"));
    s.advance(advancedOnce);
    EXPECT_EQ(s.currentList(), 1u);
    EXPECT_EQ(s.current()->serverAddr, "X");
    EXPECT_EQ(s.attempts(), 1u);
}

TEST(ServerRotation, CopiesCarryTheListsAndThePosition) {
    ServerInfos s = Lists("AB", "C");
    int advancedOnce = 0;
    // Three advances from A reach C in centre two: B, A, then C.
    s.advance(advancedOnce);
    s.advance(advancedOnce);
    s.advance(advancedOnce);
    ServerInfos copy(s);
    EXPECT_TRUE(copy == s);
    EXPECT_EQ(copy.currentList(), 1u);
    ServerInfos assigned;
    assigned = s;
    EXPECT_EQ(assigned.current()->serverAddr, "C");
    // Uses the same flag, already 1, so this advance closes centre two's pass and returns to
    // centre one.
    assigned.advance(advancedOnce);
    EXPECT_EQ(s.currentList(), 1u);  // the original did not move
    EXPECT_FALSE(assigned == s);

    ServerInfo out;
    EXPECT_TRUE(s.current(&out));
    EXPECT_EQ(out.serverAddr, "C");
    // A fresh ServerInfos has empty lists, so nothing is current.
    EXPECT_FALSE(ServerInfos().current(&out));
    EXPECT_TRUE(ServerInfos().isCentreOneEmpty());
    EXPECT_FALSE(s.isCentreOneEmpty());
}

// --- ini storage --------------------------------------------------------

std::string Gbk(const std::string& utf8) {
    return platform::Utf8ToGbk(utf8);
}

platform::IniFile Ini(const std::string& utf8Text) {
    platform::IniFile ini;
    // Ini text in the tests is written in UTF-8 and converted, so it reaches the parser as the GBK
    // bytes a file would hold.
    ini.parse(Gbk(utf8Text));
    return ini;
}

TEST(ServerListsRead, TakesPiecesInListOrder) {
    ServerInfos s;
    // " 7007x" reads as 7007 and "abc" as 0, and neither is out of range, so the read still
    // returns 0. A lone "|" gives one empty piece for centre two's single entry.
    ASSERT_EQ(s.ReadServerLists(Ini("[ServerInfoNUM]\nServers0=2\nServers1=1\n"
                                    "[ServerInfo0]\nStationId=s1|s2|\n"
                                    "ServerAddr=10.0.0.1|10.0.0.2|\nPort=7006| 7007x|\n"
                                    "Comment=主用|备用|\n"
                                    "[ServerInfo1]\nStationId=|\nServerAddr=10.1.0.1|\n"
                                    "Port=abc|\nComment=|\n")),
              0);
    EXPECT_EQ(s.list(0), (std::vector<ServerInfo>{{"s1", "10.0.0.1", 7006, "主用"},
                                                  {"s2", "10.0.0.2", 7007, "备用"}}));
    EXPECT_EQ(s.list(1), (std::vector<ServerInfo>{{"", "10.1.0.1", 0, ""}}));
}

TEST(ServerListsRead, CountAndPiecesRules) {
    // Empty values split into one empty piece each; with Servers1=0 no entry uses them.
    const std::string lists1 = "[ServerInfo1]\nStationId=\nServerAddr=\nPort=\nComment=\n";
    const std::string twoEntries =
        "[ServerInfo0]\nStationId=a|b|\nServerAddr=1.1.1.1|2.2.2.2|\nPort=1|2|\n"
        "Comment=x|y|\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
        size_t size0;
    } cases[] = {
        {"third entry from the pieces after the last separator",
         "[ServerInfoNUM]\nServers0=3\nServers1=0\n" + twoEntries + lists1, 0, 3},
        {"a fourth entry has no pieces",
         "[ServerInfoNUM]\nServers0=4\nServers1=0\n" + twoEntries + lists1, -1, 4},
        {"both lists empty", "[ServerInfoNUM]\nServers0=0\nServers1=0\n" + lists1, 0, 0},
        {"Servers0 absent", "[ServerInfoNUM]\nServers1=0\n" + twoEntries, -1, 9},
        {"Servers1 absent", "[ServerInfoNUM]\nServers0=2\n" + twoEntries, -1, 2},
        {"count below -1", "[ServerInfoNUM]\nServers0=-2\nServers1=0\n" + twoEntries, -1, 9},
        {"count no list can hold", "[ServerInfoNUM]\nServers0=256\nServers1=0\n" + twoEntries, -1,
         9},
        {"huge count", "[ServerInfoNUM]\nServers0=2000000000\nServers1=0\n" + twoEntries, -1, 9},
    };
    // "a|b|" splits into three pieces, the last empty, so with a count of 3 the third entry reads
    // empty strings and port 0 and the result is 0. A fourth entry finds no pieces and fails.
    for (const Case& c : cases) {
        ServerInfos s;
        // Nine default entries show which cases resize centre one and which return before touching
        // it.
        s.setList(0, std::vector<ServerInfo>(9));  // what was there before
        EXPECT_EQ(s.ReadServerLists(Ini(c.text)), c.result) << c.name;
        // size0 stays 9 when reading stops at Servers0 before any resize. When Servers1 is absent,
        // centre one has already been resized to 2.
        EXPECT_EQ(s.list(0).size(), c.size0) << c.name;
    }

    ServerInfos three;
    three.ReadServerLists(Ini("[ServerInfoNUM]\nServers0=3\nServers1=0\n" + twoEntries + lists1));
    EXPECT_EQ(three.list(0)[2], (ServerInfo{"", "", 0, ""}));

    ServerInfos four;
    four.ReadServerLists(Ini("[ServerInfoNUM]\nServers0=4\nServers1=0\n" + twoEntries + lists1));
    // The fourth entry finds no station id piece, so only stationId is cleared and the rest keeps
    // the default entry's values, port 7006 among them.
    EXPECT_EQ(four.list(0)[3], (ServerInfo{"", "", 7006, ""}));  // only the id was emptied

    // A missing piece empties its member; the rest of the entry stays.
    ServerInfos partial;
    partial.setList(0, {ServerInfo{"old", "old", 1, "old"}, ServerInfo{"old", "old", 1, "old"}});
    // ServerAddr has no separator, so it is one piece. The first entry gets "A", and the second
    // has its address cleared while keeping its old port and comment.
    EXPECT_EQ(partial.ReadServerLists(Ini("[ServerInfoNUM]\nServers0=2\nServers1=0\n"
                                          "[ServerInfo0]\nStationId=a|b|\nServerAddr=A\n"
                                          "Port=5|6|\nComment=c|d|\n" +
                                          lists1)),
              -1);
    EXPECT_EQ(partial.list(0)[0], (ServerInfo{"a", "A", 5, "c"}));
    EXPECT_EQ(partial.list(0)[1], (ServerInfo{"b", "", 1, "old"}));
}

TEST(ServerListsRead, DoubleByteCharactersAreUnits) {
    // 0x817C is one GBK character whose trail byte is the separator's code.
    const std::string gbkChar = "\x81\x7C";
    platform::IniFile ini;
    // Parsed without conversion, so the raw two bytes reach the reader.
    ini.parse(
        "[ServerInfoNUM]\nServers0=1\nServers1=0\n[ServerInfo0]\nStationId=|\n"
        "ServerAddr=1.2.3.4|\nPort=7006|\nComment=" +
        gbkChar + "|\n[ServerInfo1]\nStationId=\n");
    ServerInfos s;
    ASSERT_EQ(s.ReadServerLists(ini), 0);
    EXPECT_EQ(s.list(0)[0].comment, platform::GbkToUtf8(gbkChar));
}

// A port that would wrap round in the session's 16 bits makes the list one
// to fix (the item "服务器组配置项;"); the value read stays for the settings.
TEST(ServerListsRead, PortsOutsideTheirRangeAreRefused) {
    // 70000 and -5 are outside 0 to 65535, and 4294967296 does not fit in 32 bits. Each makes the
    // read return -1 while the entry still holds what ParseInt gives.
    for (const char* port : {"70000", "-5", "4294967296"}) {
        SCOPED_TRACE(port);
        platform::IniFile ini;
        ini.parse(std::string("[ServerInfoNUM]\nServers0=2\nServers1=0\n[ServerInfo0]\n"
                              "StationId=||\nServerAddr=1.2.3.4|1.2.3.5|\nPort=7006|") +
                  port + "|\nComment=||\n");
        ServerInfos s;
        EXPECT_EQ(s.ReadServerLists(ini), -1);
        ASSERT_EQ(s.list(0).size(), 2u);
        EXPECT_EQ(s.list(0)[1].port, platform::IniFile::ParseInt(port));
    }
    platform::IniFile ini;
    ini.parse(
        "[ServerInfoNUM]\nServers0=1\nServers1=0\n[ServerInfo0]\nStationId=|\n"
        "ServerAddr=1.2.3.4|\nPort=0|\nComment=|\n");
    ServerInfos s;
    // Port 0 is the lower end of the range and is accepted.
    EXPECT_EQ(s.ReadServerLists(ini), 0);
}

TEST(ServerListsWrite, WritesTheKeysInOrderAndReadsBackTheSame) {
    ServerInfos s;
    s.setList(0,
              {ServerInfo{"", "10.0.0.1", 7006, "主用"}, ServerInfo{"id", "10.0.0.2", 65535, ""}});
    platform::IniFile ini;
    ASSERT_EQ(s.WriteServerLists(ini), 0);
    // An empty list still writes its four keys with empty values, and the count section comes
    // first with both counts.
    EXPECT_EQ(ini.text(), Gbk("[ServerInfoNUM]\r\nServers0=2\r\nServers1=0\r\n"
                              "[ServerInfo0]\r\nStationId=|id|\r\n"
                              "ServerAddr=10.0.0.1|10.0.0.2|\r\nPort=7006|65535|\r\n"
                              "Comment=主用||\r\n"
                              "[ServerInfo1]\r\nStationId=\r\nServerAddr=\r\nPort=\r\n"
                              "Comment=\r\n"));
    ServerInfos back;
    ASSERT_EQ(back.ReadServerLists(ini), 0);
    // back and s both sit at position 0, so == compares the lists read against those written.
    EXPECT_TRUE(back == s);
}

TEST(ServerListsWrite, RefusesListsThatWouldNotReadBackTheSame) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Tavrel.cfg");
    const std::string before = "[CONFIG]\r\nusrId=1\r\n";
    testsupport::WriteFile(path, before);

    // Default entries: 255 empty station ids need 255 separators, one byte more than the key
    // holds.
    std::vector<ServerInfo> tooMany(255);  // 255 separators in a 254-byte key
    // Each address takes 15 bytes plus a separator: 70 * 16 = 1120 bytes, more than a 1023-byte
    // value.
    std::vector<ServerInfo> longAddresses(70, ServerInfo{"", "255.255.255.255", 7006, ""});
    struct Case {
        const char* name;
        std::vector<ServerInfo> centreTwo;
    } cases[] = {
        {"separator in a comment", {ServerInfo{"", "1.1.1.1", 7006, "a|b"}}},
        {"separator in an address", {ServerInfo{"", "1.1.1.1|", 7006, ""}}},
        {"line break in a station id", {ServerInfo{"x\ny", "1.1.1.1", 7006, ""}}},
        {"more entries than a key can hold", tooMany},
        {"addresses beyond what is read", longAddresses},
        {"a port beyond 65535", {ServerInfo{"", "1.1.1.1", 70000, ""}}},
        {"a negative port", {ServerInfo{"", "1.1.1.1", -5, ""}}},
    };
    for (const Case& c : cases) {
        ServerInfos s;
        s.setList(0, Servers("A"));
        s.setList(1, c.centreTwo);
        EXPECT_EQ(s.WriteServerLists(path), -1) << c.name;
        // The file still holds its earlier text, since the refusal comes before saving.
        EXPECT_EQ(testsupport::ReadFile(path), before) << c.name;
    }

    // Default entries write port 7006: 200 * (4 + 1) = 1000 bytes of ports.
    std::vector<ServerInfo> most(200);  // 200 ports of 4 digits fit in 1023 bytes
    ServerInfos full;
    full.setList(0, most);
    ASSERT_EQ(full.WriteServerLists(path), 0);
    ServerInfos back;
    EXPECT_EQ(back.ReadServerLists(path), 0);
    EXPECT_EQ(back.list(0).size(), 200u);
    // The CONFIG section written before is still at the start after saving.
    EXPECT_EQ(testsupport::ReadFile(path).rfind(before, 0), 0u);  // CONFIG kept
}

}  // namespace
