// The station as an operator runs it: the real `tavrel --headless --dir DIR`
// in a program directory of its own, fed from this test with packets built
// byte by byte from their layouts on both multicast channels (loopback,
// bound to 127.0.0.1), stopped with SIGTERM.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/Ipv4Text.h"
#include "packet/DecodePacket.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "tests/E2eStation.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Channel identifiers that Wire writes at header offset 0: kPrimary goes to group1/port1 and
// kBackup to group2/port2, and the log checks name channels by these same numbers.
constexpr uint32_t kPrimary = 2000011;
constexpr uint32_t kBackup = 2100011;
// Key handed to EncryptPayload for every kRc6 packet; the first test's RC6 round only reaches the
// table if the station deciphers it with the same key.
constexpr const char* kKey = "7391739173917391";

// Writes the low width bytes of v little-endian starting at at, into a vector the caller has
// already sized; Put(w, 10, 0x0102, 2) stores 0x02 and then 0x01.
void Put(Bytes& b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Reads four little-endian bytes at at, building the value from the highest byte down; the caller
// ensures s is long enough, as Table::Read does with its 32-byte check.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

// Bits of header byte 9; Wire tests each one separately, so they combine with |.
enum Method : uint8_t { kZlib = 0x01, kRc6 = 0x04, kCrc32 = 0x10, kAdler32 = 0x20 };

// One packet on the wire: compressed, enciphered, then checksummed as sent.
Bytes Wire(uint32_t channel, uint32_t seq, int8_t type, uint8_t flags, const Bytes& plain) {
    Bytes body = plain;
    // Compression comes first, so the cipher and the checksum both see compressed bytes;
    // compressBound sizes the buffer and n comes back as the real compressed length.
    if (flags & kZlib) {
        uLongf n = compressBound(uLong(plain.size()));
        body.resize(n);
        EXPECT_EQ(Z_OK, compress2(body.data(), &n, plain.data(), uLong(plain.size()), 6));
        body.resize(n);
    }
    // plainLen is the length before cipher padding and goes to header offset 12, while the padded
    // size goes to offset 10; a 14-byte MarketState under kRc6 pads to (14 + 15) / 16 * 16 = 16.
    const size_t plainLen = body.size();
    if (flags & kRc6) {
        body.resize((plainLen + 15) / 16 * 16, 0);
        // The test expects EncryptPayload to encipher body in place and return the padded length.
        EXPECT_EQ(int(body.size()), EncryptPayload(body.data(), body.size(), plainLen, kKey));
    }
    // The checksum covers the body as sent, after compression and cipher; with neither checksum
    // flag it stays 0, and with both the Adler-32 value replaces the CRC-32 one.
    uint32_t sum = 0;
    if (flags & kCrc32) sum = uint32_t(crc32(0, body.data(), uInt(body.size())));
    if (flags & kAdler32) sum = uint32_t(adler32(1, body.data(), uInt(body.size())));
    // 20-byte header, all little-endian: channel at 0, sequence at 4, type at 8, flags at 9, then
    // sent length, length before padding and original plain length at 10, 12 and 14, and the
    // checksum at 16; the body follows.
    Bytes w(20, 0);
    Put(w, 0, channel, 4);
    Put(w, 4, seq, 4);
    w[8] = uint8_t(type);
    w[9] = flags;
    Put(w, 10, body.size(), 2);
    Put(w, 12, plainLen, 2);
    Put(w, 14, plain.size(), 2);
    Put(w, 16, sum, 4);
    w.insert(w.end(), body.begin(), body.end());
    return w;
}

// Market state 40 with two trading periods (seven int16).
Bytes MarketState() {
    // Seven little-endian int16; the four times come back in the log check as the periods
    // 09:30-11:30 and 13:00-15:00.
    const int16_t v[7] = {40, 930, 1130, 1300, 1500, 0, 0};
    Bytes p(14);
    for (int i = 0; i < 7; ++i) Put(p, size_t(2 * i), uint16_t(v[i]), 2);
    return p;
}

struct Security {
    const char* code;
    const char* name;   // UTF-8; GBK on the wire
    // 12345 shows in the table as "   12.345".
    int32_t lastPrice;  // thousandths
    int32_t quoteTime;  // the special record's time
};

// A security quotes snapshot: totalCount, then (recordNo, 198-byte record)
// entries; the special record (record 0) last, as it closes a round.
Bytes Snapshot(const std::vector<Security>& securities, int32_t quoteTime) {
    // The count includes the special record: two securities give a total of 3 and entries numbered
    // 1, 2 and 0.
    const uint32_t total = uint32_t(securities.size() + 1);
    Bytes p(4, 0);
    Put(p, 0, total, 4);
    auto entry = [&p](uint32_t recordNo, const std::string& code, const std::string& gbkName,
                      int32_t price, int32_t count) {
        // Each entry is a 4-byte record number and a zeroed 198-byte record; code and name share a
        // 14-byte space-filled field at record offset 0, the code in its first 6 bytes and the
        // name in the next 8.
        Bytes e(4 + 198, 0);
        Put(e, 0, recordNo, 4);
        std::memset(e.data() + 4, ' ', 14);
        std::memcpy(e.data() + 4, code.data(), 6);
        // The GBK name is cut to 8 bytes and shorter names keep the trailing spaces, so "测试一" (6
        // GBK bytes) reads back with two spaces after it.
        std::memcpy(e.data() + 4 + 6, gbkName.data(), std::min<size_t>(8, gbkName.size()));
        Put(e, 4 + 14, uint32_t(price), 4);  // HQZRSP
        Put(e, 4 + 22, uint32_t(price), 4);  // HQZJCJ
        Put(e, 4 + 26, 1000, 8);             // HQCJSL
        // The count field carries 7 for each security and, in the special record, the round's
        // quote time.
        Put(e, 4 + 42, uint32_t(count), 4);  // HQCJBS
        p.insert(p.end(), e.begin(), e.end());
    };
    uint32_t n = 1;
    for (const Security& s : securities)
        entry(n++, s.code, platform::Utf8ToGbk(s.name), s.lastPrice, 7);
    // Special record last: code "000000", no name, price 0 and quoteTime in the count field, which
    // the table then shows in record 0 at offset 71.
    entry(0, "000000", "", 0, quoteTime);
    return p;
}

// NQHQ.DBF as its layout says: count at 4, header length at 8, record
// length at 10; fields at their offsets within a record.
struct Table {
    uint32_t count = 0;
    std::string bytes;
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    // A missing file or one shorter than 32 bytes gives count 0 and zero lengths, so a poll made
    // before the station writes simply fails the wait condition.
    static Table Read(const std::string& path) {
        Table t;
        t.bytes = testsupport::ReadFile(path);
        if (t.bytes.size() < 32) return t;
        t.count = Get32(t.bytes, 4);
        t.headerLength = uint16_t(uint8_t(t.bytes[8]) | uint8_t(t.bytes[9]) << 8);
        t.recordLength = uint16_t(uint8_t(t.bytes[10]) | uint8_t(t.bytes[11]) << 8);
        return t;
    }
    // Position is header length plus record times record length plus offset, e.g. record 2 at
    // offset 33 with lengths 1153 and 356 is 1153 + 712 + 33 = 1898; an out-of-range read gives an
    // empty string, so a half-written file only fails the comparison.
    std::string field(uint32_t record, size_t offset, size_t width) const {
        const size_t at = size_t(headerLength) + size_t(record) * recordLength + offset;
        return at + width <= bytes.size() ? bytes.substr(at, width) : std::string();
    }
};

TEST(StationE2eTest, HeadlessStationWritesTheQuotesOfTheActiveChannelAndStopsCleanly) {
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const e2e::Channels channels = e2e::Channels::ForThisProcess(3);
    e2e::WriteStationConfig(dir.path(), channels);

    e2e::Child station;
    // Runs the real station binary headless on the temporary directory, its output captured in
    // station.out for failure messages and the status summary check.
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station.out")));
    auto log = [&] { return e2e::LogText(dir.path()); };
    // Waits up to 10 s for the start-up line before sending, as multicast datagrams sent before
    // the station joins the groups would not reach it.
    ASSERT_TRUE(
        e2e::WaitFor([&] { return log().find("通信模块启动成功!") != std::string::npos; }, 10000))
        << log() << testsupport::ReadFile(dir.file("station.out"));

    const std::vector<Security> round1 = {{"430001", "测试一", 12345, 0},
                                          {"430002", "样本二号", 8000, 0}};
    std::vector<Security> round2 = round1;
    // Only the second security's price changes in round 2, so 8.125 in the table proves the second
    // snapshot was applied.
    round2[1].lastPrice = 8125;
    // Each packet takes a different path through Wire: CRC-32 alone, RC6 with Adler-32, then zlib
    // with CRC-32.
    const std::vector<std::pair<int8_t, std::pair<uint8_t, Bytes>>> packets = {
        {12, {kCrc32, MarketState()}},
        {22, {kRc6 | kAdler32, Snapshot(round1, 93005)}},
        {22, {kZlib | kCrc32, Snapshot(round2, 93010)}},
    };
    platform::SocketHandle s = platform::OpenMulticastSender(Ipv4FromOctets(127, 0, 0, 1), 1);
    ASSERT_NE(platform::kInvalidSocket, s);
    size_t bytesSent = 0;
    uint32_t seq = 1;
    // Sequence numbers start at 1 and rise by one per packet on both channels alike, which is why
    // no loss or disorder is expected in the totals.
    for (const auto& [type, p] : packets) {
        // The same data on both channels, as the master station sends it;
        // the backup's copies are taken and counted, and dropped.
        for (uint32_t channel : {kPrimary, kBackup}) {
            const Bytes w = Wire(channel, seq, type, p.first, p.second);
            const bool primary = channel == kPrimary;
            ASSERT_TRUE(platform::SendDatagram(
                s, ParseIpv4(primary ? channels.group1 : channels.group2),
                uint16_t(primary ? channels.port1 : channels.port2), w.data(), w.size()));
            // Counts both copies of every packet, headers included, to compare with the station's
            // byte total.
            bytesSent += w.size();
        }
        ++seq;
    }
    platform::CloseSocket(s);

    const std::string nqhq = dir.file("data/NQHQ.DBF");
    Table table;
    // Polls because the station writes the table on its own schedule; it needs both 3 records (two
    // securities plus record 0) and the round-2 price, so a table holding only round 1 does not
    // end the wait.
    const bool written = e2e::WaitFor(
        [&] {
            table = Table::Read(nqhq);
            return table.count == 3 && table.field(2, 33, 9) == "    8.125";
        },
        10000);
    EXPECT_TRUE(written) << log();
    EXPECT_EQ(356, table.recordLength);
    // 32 * 35 + 33 = 1153, the offset where record 0 begins.
    EXPECT_EQ(32 * 35 + 33, table.headerLength);
    EXPECT_EQ("000000", table.field(0, 1, 6));
    // Round 2's quote time 93010, right-aligned in 9 characters.
    EXPECT_EQ("    93010", table.field(0, 71, 9));
    EXPECT_EQ("430001", table.field(1, 1, 6));
    EXPECT_EQ(platform::Utf8ToGbk("测试一") + "  ", table.field(1, 7, 8));
    EXPECT_EQ("   12.345", table.field(1, 33, 9));
    EXPECT_EQ("430002", table.field(2, 1, 6));
    // "样本二号" is four characters, exactly 8 GBK bytes, so no padding follows.
    EXPECT_EQ(platform::Utf8ToGbk("样本二号"), table.field(2, 7, 8));

    // The status summary shows the table (within one summary period of ten
    // seconds; at once, normally).
    std::string out;
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            out = testsupport::ReadFile(dir.file("station.out"));
            // 09:30:10 is round 2's quoteTime 93010 written as hours, minutes and seconds.
            return out.find("NQHQ.DBF 3 条 09:30:10") != std::string::npos;
        },
        15000))
        << out;
    EXPECT_NE(std::string::npos, out.find("状态：组播 正常")) << out;
    station.signal(SIGTERM);
    // Exit status 0 after SIGTERM is part of stopping cleanly, and the 10 s bound keeps a hung
    // station from hanging the test.
    ASSERT_EQ(0, station.wait(10000)) << testsupport::ReadFile(dir.file("station.out"));

    const std::string text = log();
    EXPECT_EQ(1, e2e::CountLines(text, "Tavrel:欢迎使用Tavrel，版本日期为 20170213。"));
    EXPECT_EQ(1, e2e::CountLines(text, "Tavrel:收到信号 SIGTERM，程序退出。"));
    EXPECT_EQ(1, e2e::CountLines(text, "TyQuotaHandler:股市开市时间：09:30-11:30, 13:00-15:00"))
        << text;
    EXPECT_EQ(1, e2e::CountLines(text, "RcvController:系统退出！"));
    // No channel switch is logged: the primary stayed active, so the backup's copies were counted
    // but never fed the table.
    EXPECT_EQ(0, e2e::CountLines(text, "现转由信道"));
    const e2e::Totals totals = e2e::ParseTotals(text);
    ASSERT_TRUE(totals.found) << text;
    // 3 packets on each of the 2 channels.
    EXPECT_EQ(6, totals.packets);
    EXPECT_EQ((long long)bytesSent, totals.bytes);
    EXPECT_EQ(0, totals.errors);
    EXPECT_EQ(0, totals.lost);
    EXPECT_EQ(0, totals.outOfOrder);
    // Every line of the file ends as a Windows text line.
    EXPECT_EQ(std::string::npos, text.find("\n\n\n\n")) << "CR LF, not bare line feeds";
}

TEST(StationE2eTest, AConfigurationToFixIsListedAndTheStationDoesNotStart) {
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const e2e::Channels channels = e2e::Channels::ForThisProcess(3);
    e2e::WriteStationConfig(dir.path(), channels);
    std::string cfg = testsupport::ReadFile(dir.file("Tavrel.cfg"));
    // "AuthID=TEST0000000001" is 21 characters, the span replaced, leaving an authorization ID the
    // station must refuse.
    const size_t at = cfg.find("AuthID=TEST0000000001");
    ASSERT_NE(std::string::npos, at);
    cfg.replace(at, 21, "AuthID=SHORT");
    testsupport::WriteFile(dir.file("Tavrel.cfg"), cfg);

    e2e::Child station;
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station.out")));
    EXPECT_EQ(2, station.wait(10000));
    const std::string out = testsupport::ReadFile(dir.file("station.out"));
    EXPECT_NE(std::string::npos, out.find("中完成以下配置项后重新启动：\n  行情授权ID")) << out;
    // The configuration must come back byte for byte and no data directory may exist, showing the
    // refusal happens before anything is written.
    EXPECT_EQ(cfg, testsupport::ReadFile(dir.file("Tavrel.cfg"))) << "nothing is written";
    EXPECT_FALSE(testsupport::Exists(dir.file("data")));
}

// Hostile traffic on the groups: empty datagrams, datagrams of a foreign
// channel and damaged packets by the thousand. Reception goes on, the data
// that follow reach the table, and the log takes each kind of message only
// in part, with the rest counted.
TEST(StationE2eTest, HostileDatagramsNeitherEndReceptionNorFloodTheLog) {
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const e2e::Channels channels = e2e::Channels::ForThisProcess(4);
    e2e::WriteStationConfig(dir.path(), channels);
    e2e::Child station;
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station.out")));
    auto log = [&] { return e2e::LogText(dir.path()); };
    ASSERT_TRUE(
        e2e::WaitFor([&] { return log().find("通信模块启动成功!") != std::string::npos; }, 10000))
        << log() << testsupport::ReadFile(dir.file("station.out"));

    platform::SocketHandle s = platform::OpenMulticastSender(Ipv4FromOctets(127, 0, 0, 1), 1);
    ASSERT_NE(platform::kInvalidSocket, s);
    const uint32_t group1 = ParseIpv4(channels.group1), group2 = ParseIpv4(channels.group2);
    const uint16_t port1 = uint16_t(channels.port1), port2 = uint16_t(channels.port2);
    auto send = [&](uint32_t group, uint16_t port, const Bytes& d) {
        ASSERT_TRUE(platform::SendDatagram(s, group, port, d.data(), d.size()));
    };
    send(group1, port1, Bytes());
    send(group2, port2, Bytes());
    // 64 bytes whose first four name channel 12345, the foreign identifier the log check looks
    // for.
    Bytes foreign(64, 0x5A);
    Put(foreign, 0, 12345, 4);
    // A valid CRC-32 packet with sequence 0, then one bit flipped at byte 60, inside the body past
    // the 20-byte header, so its checksum no longer matches.
    Bytes damaged = Wire(kPrimary, 0, 22, kCrc32, Bytes(100, 'x'));
    damaged[60] ^= 1;
    // 600 rounds send 1200 bad datagrams to the primary group, pausing 5 ms after every 50 rounds.
    for (int i = 0; i < 600; ++i) {
        send(group1, port1, foreign);
        send(group1, port1, damaged);
        // Paced a little: the point is the log, not the socket's buffer.
        if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<Security> round = {{"430001", "测试一", 12345, 0}};
    uint32_t seq = 1;
    // Then the real packets, sequence 1 and 2 on both channels, which must still reach the table
    // after the flood.
    for (const auto& [type, p] : std::vector<std::pair<int8_t, std::pair<uint8_t, Bytes>>>{
             {12, {kCrc32, MarketState()}}, {22, {kAdler32, Snapshot(round, 93005)}}}) {
        send(group1, port1, Wire(kPrimary, seq, type, p.first, p.second));
        send(group2, port2, Wire(kBackup, seq, type, p.first, p.second));
        ++seq;
    }
    platform::CloseSocket(s);

    Table table;
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            table = Table::Read(dir.file("data/NQHQ.DBF"));
            // 2 records: the one security plus record 0.
            return table.count == 2;
        },
        10000))
        << log();
    EXPECT_EQ("430001", table.field(1, 1, 6));
    station.signal(SIGTERM);
    ASSERT_EQ(0, station.wait(10000)) << testsupport::ReadFile(dir.file("station.out"));

    const std::string text = log();
    // An empty datagram is logged once for each channel, naming its identifier.
    EXPECT_EQ(1, e2e::CountLines(text, "警告（信道 2000011）：收到一个极小包，长度为 0，已丢弃！"));
    EXPECT_EQ(1, e2e::CountLines(text, "警告（信道 2100011）：收到一个极小包，长度为 0，已丢弃！"));
    EXPECT_EQ(0, e2e::CountLines(text, "线路异常关闭")) << text;
    // Both receive threads, one per channel, end normally at SIGTERM.
    EXPECT_EQ(2, e2e::CountLines(text, "的接收线程正常退出！"));
    // Each kind: a few seconds' worth of lines at most, the rest counted.
    const int foreignLines = e2e::CountLines(text, "包头信道标识为 12345", "同类消息过多");
    const int damagedLines = e2e::CountLines(text, "：校验值 0x", "同类消息过多");
    EXPECT_GE(foreignLines, 1);
    // Out of 600 sent of each kind, at most 100 lines each reach the log; the rest are summarized
    // by the "too many" line, expected at least twice.
    EXPECT_LE(foreignLines, 100) << "the log was flooded";
    EXPECT_LE(damagedLines, 100) << "the log was flooded";
    EXPECT_GE(e2e::CountLines(text, "同类消息过多"), 2);
    const e2e::Totals totals = e2e::ParseTotals(text);
    ASSERT_TRUE(totals.found) << text;
    EXPECT_GE(totals.errors, 1);
    // The error total must match both the damaged-packet events and the decode failures found in
    // the log.
    EXPECT_EQ(e2e::CountEvents(text, "错包（信道 2000011）：校验值"), totals.errors);
    EXPECT_EQ(e2e::CountEvents(text, "decode packet failed!"), totals.errors);
    // The whole log stays under 100000 bytes despite the 1200 bad datagrams.
    EXPECT_LT(text.size(), 100000u);
}

// Files read at start that are not small regular files: a FIFO as the
// run-parameter file neither holds the start nor keeps SIGTERM from ending
// the station; a device as the configuration file is refused at once.
TEST(StationE2eTest, FilesInTheWayOfTheRunParametersAndConfigurationHoldNothing) {
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const e2e::Channels channels = e2e::Channels::ForThisProcess(5);
    e2e::WriteStationConfig(dir.path(), channels);
    ASSERT_EQ(0, unlink(dir.file("runParams.Cfg").c_str()));
    // Opening a FIFO for reading blocks until a writer appears, so a start that waited on it would
    // never log its start-up line.
    ASSERT_EQ(0, mkfifo(dir.file("runParams.Cfg").c_str(), 0644));
    {
        // Scoped so this station is finished before the second one starts on the same directory.
        e2e::Child station;
        ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                                  dir.file("station.out")));
        EXPECT_TRUE(e2e::WaitFor(
            [&] { return e2e::LogText(dir.path()).find("通信模块启动成功!") != std::string::npos; },
            10000))
            << testsupport::ReadFile(dir.file("station.out"));
        station.signal(SIGTERM);
        EXPECT_EQ(0, station.wait(10000)) << testsupport::ReadFile(dir.file("station.out"));
    }

    ASSERT_EQ(0, unlink(dir.file("Tavrel.cfg").c_str()));
    // The configuration becomes a symbolic link to /dev/zero, a device that reads without end; the
    // station must name it as not a regular file and exit with status 2.
    ASSERT_EQ(0, symlink("/dev/zero", dir.file("Tavrel.cfg").c_str()));
    e2e::Child station;
    ASSERT_TRUE(station.start({e2e::StationProgram(), "--headless", "--dir", dir.path()},
                              dir.file("station2.out")));
    EXPECT_EQ(2, station.wait(10000));
    const std::string out = testsupport::ReadFile(dir.file("station2.out"));
    EXPECT_NE(std::string::npos, out.find("”失败：不是普通文件")) << out;
}

}  // namespace
