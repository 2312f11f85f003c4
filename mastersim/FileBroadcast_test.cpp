/*
 * Checks the file broadcast against the station's own decoding and rules. Packets from FilePackets
 * are decoded back into a Chunk through the packet decoder and the 149-byte header offsets, and
 * their bytes are joined again. Further tests cover where DestinationOf puts a file, what the
 * standard set holds, which transmission of a FileSchedule carries the faults, how WriteFileTruth
 * and CompareFiles agree on directories filled by hand, and how ParseOptions reads the file
 * switches. The last test builds station answers with AnswerChunk and feeds them to
 * UploadAssembler: a joined upload, a damaged packet, a gap, a refusal, and the request's layout.
 */
#include "mastersim/FileBroadcast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "mastersim/Layout.h"
#include "mastersim/Options.h"
#include "mastersim/Uploads.h"
#include "packet/DecodePacket.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "runtime/ByteCodec.h"
#include "tests/support/TestSupport.h"

namespace mastersim {
namespace {

// One decoded packet: the header fields in the order they appear, then the chunk bytes that follow
// the header.
struct Chunk {
    std::string name, subDir;
    uint8_t category;
    int32_t fileTime, fileLength, position, fileDate;
    std::vector<uint8_t> data;
};

// What the station reads from one packet: decoded by the station's own
// decoding, then the file header by its offsets.
Chunk Decoded(const Wire& w) {
    // Each call decodes with its own context and channels, so every packet is checked on its own
    // and not as part of a stream.
    DecodeContext context;
    context.createChannels();
    std::vector<uint8_t> b = *w;
    // Channel and sequence are set on a copy, which leaves the Wire itself untouched.
    SetChannelAndSeq(b.data(), kPrimaryChannel, 0);
    Packet::Ptr p = Packet::FromBytes(b.data(), b.size());
    p->setReceivedLen(uint32_t(b.size()));
    // EXPECT rather than ASSERT because this helper returns a value; a failed decode is reported
    // and the header is still read.
    EXPECT_EQ(DecodeVerdict::Ok, DecodePacket(context, *p));
    const uint8_t* h = p->payload();
    // Reads a NUL-terminated field of at most 64 bytes and converts it from GBK, the encoding in
    // which name and subDir are sent.
    auto text = [](const uint8_t* at) {
        size_t n = 0;
        while (n < 64 && at[n] != 0) ++n;
        return platform::GbkToUtf8(std::string(reinterpret_cast<const char*>(at), n));
    };
    // Offsets used here: name at 0, subDir at 64, category at 128, time at 129, length at 133,
    // position at 137, date at 145, data from 149. The four bytes at 141 are not read.
    Chunk c{text(h),
            text(h + 64),
            h[128],
            int32_t(velk::bytes::LoadLe<uint32_t>(h + 129)),
            int32_t(velk::bytes::LoadLe<uint32_t>(h + 133)),
            int32_t(velk::bytes::LoadLe<uint32_t>(h + 137)),
            int32_t(velk::bytes::LoadLe<uint32_t>(h + 145)),
            {}};
    // Everything after the 149-byte header, up to the payload length, is the chunk.
    c.data.assign(h + 149, h + p->payloadLen());
    return c;
}

// Positions of a run of packets, which show which chunks a transmission carried and in what order.
std::vector<int32_t> Positions(const std::vector<OutPacket>& out) {
    std::vector<int32_t> v;
    for (const OutPacket& p : out) v.push_back(Decoded(p.wire).position);
    return v;
}

TEST(FileBroadcast, ChunksCarryTheHeaderAndAtMost8011BytesInEveryEncoding) {
    PacketEncoder encoder;
    EncodingMix mix({0x00, 0x10, 0x20, 0x24, 0x25, 0x21, 0x15, 0x11});
    // Sizes around the chunk limit: 0, 1 and 8011 give one packet each, 8012 gives two, and 40000
    // gives five.
    for (size_t size : {size_t(0), size_t(1), size_t(8011), size_t(8012), size_t(40000)}) {
        SCOPED_TRACE(size);
        BroadcastFile f{"公告.txt", "2017\\02", 3, 1486949400, 20170213, {}};
        // The bytes vary with position (i*7, shifted by i/251), so a chunk out of place changes
        // the joined content.
        for (size_t i = 0; i < size; ++i) f.content.push_back(uint8_t(i * 7 + i / 251));
        const std::vector<Wire> wires = FilePackets(f, encoder, mix);
        // The packet count is ceil(size/8011), but at least one. Size 0 still sends one packet
        // with only the header; 8012 gives (8012+8010)/8011 = 2.
        ASSERT_EQ(std::max<size_t>(1, (size + 8010) / 8011), wires.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < wires.size(); ++i) {
            ASSERT_NE(nullptr, wires[i]);
            const Chunk c = Decoded(wires[i]);
            EXPECT_EQ("公告.txt", c.name);
            EXPECT_EQ("2017\\02", c.subDir);
            EXPECT_EQ(3, c.category);
            EXPECT_EQ(1486949400, c.fileTime);
            EXPECT_EQ(int32_t(size), c.fileLength);
            // Each chunk's position is its index times 8011.
            EXPECT_EQ(int32_t(i * 8011), c.position);
            EXPECT_EQ(20170213, c.fileDate);
            EXPECT_LE(c.data.size(), 8011u);
            joined.insert(joined.end(), c.data.begin(), c.data.end());
        }
        EXPECT_EQ(f.content, joined);
    }
}

TEST(FileBroadcast, DestinationFollowsTheCategoryAndTheDate) {
    const int32_t today = 20170213;
    struct Case {
        uint8_t category;
        std::string name, subDir;
        int32_t date;
        FileRole role;
        std::string path;
    } cases[] = {
        {1, "x.exe", "sub", today, FileRole::Program, "Tavrel_Update.exe"},
        {2, "a.txt", "sub", 20170101, FileRole::Bulletin, "a.txt"},
        {3, "n.txt", "sub", today, FileRole::Bulletin, "n.txt"},
        {3, "n.txt", " 2017\\01\\ \\", 20170101, FileRole::Data, "2017/01/n.txt"},
        {4, "o.dat", "", 0, FileRole::Data, "o.dat"},
    };
    // Category 1 always gets the fixed update name, whatever the file is called. Category 2 goes
    // to the bulletin directory even when dated earlier, and category 3 goes there only when dated
    // today. The padded sub-directory shows blank parts dropped and backslashes turned into
    // slashes. An empty subDir leaves just the name.
    for (const Case& c : cases) {
        const Destination d = DestinationOf({c.name, c.subDir, c.category, 0, c.date, {}}, today);
        EXPECT_EQ(c.role, d.role) << c.path;
        EXPECT_EQ(c.path, d.path);
    }
}

TEST(FileBroadcast, StandardSetHasEveryCategoryAndTheSizesThatMatter) {
    const auto set = StandardFileSet(20170213, 1486949400, 3000000, 1);
    std::set<int> categories;
    std::set<size_t> sizes;
    for (const BroadcastFile& f : set) {
        categories.insert(f.category);
        sizes.insert(f.content.size());
    }
    // Exactly these five categories, and no others.
    EXPECT_EQ(std::set<int>({1, 2, 3, 4, 7}), categories);
    // Each size must appear in the set; count on a std::set returns only 1 or 0.
    for (size_t s : {size_t(0), size_t(1), size_t(8011), size_t(8012), size_t(3000000)})
        EXPECT_EQ(1u, sizes.count(s)) << s;
    int todayNotices = 0;
    // Exactly one notice (category 3) is dated today, so the other notice takes the data-directory
    // path.
    for (const BroadcastFile& f : set) todayNotices += f.category == 3 && f.fileDate == 20170213;
    EXPECT_EQ(1, todayNotices);
}

TEST(FileBroadcast, FaultsApplyToTheFirstTransmissionOnly) {
    SimOptions sim;
    sim.encodings = {0x00};
    struct Case {
        FileFault fault;
        bool late;
        std::vector<int32_t> first;  // positions of the big file's first transmission
    } cases[] = {
        {FileFault::None, false, {0, 8011, 16022}},
        {FileFault::Repeat, false, {0, 8011, 8011, 16022}},
        {FileFault::Reorder, false, {0, 16022, 8011}},
        {FileFault::Loss, false, {0, 16022}},
        {FileFault::None, true, {8011, 16022}},
    };
    for (const Case& c : cases) {
        FileOptions o;
        o.enabled = true;
        // 20000 bytes give chunks at 0, 8011 and 16022, so a repeat, a swap or a loss each shows
        // in the positions.
        o.bigSize = 20000;
        o.repeat = 2;
        o.fault = c.fault;
        o.joinLate = c.late;
        FileSchedule schedule(o, sim, 20170213, 1486949400);
        const size_t files = schedule.files().size();
        std::vector<OutPacket> out;
        // The time of the last file's first transmission: the first goes at startAt, then one
        // every interval. The big file's packets are then taken from the end of out, so the check
        // relies on the big file closing the first round.
        schedule.advance(o.startAt + double(files - 1) * o.interval, out);  // the first round
        EXPECT_FALSE(schedule.done());
        // The length of the case's expected list decides how many trailing packets count as the
        // big file's.
        std::vector<OutPacket> big(out.end() - long(c.first.size()), out.end());
        EXPECT_EQ(c.first, Positions(big));
        out.clear();
        // The second transmission of every file is an unchanged resend with all three chunks in
        // order, whatever the fault.
        schedule.finish(out);
        EXPECT_TRUE(schedule.done());
        std::vector<OutPacket> again(out.end() - 3, out.end());
        EXPECT_EQ(std::vector<int32_t>({0, 8011, 16022}), Positions(again));
        // repeat = 2 gives two transmissions per file.
        EXPECT_EQ(2 * files, schedule.stats().transmissions);
    }
}

TEST(FileBroadcast, TruthComparesBytesAndTimesInTheStationsDirectories) {
    testsupport::TempDir dir;
    const auto set = StandardFileSet(20170213, 1486949400, 20000, 3);
    std::string error;
    ASSERT_TRUE(WriteFileTruth(dir.file("truth"), set, 20170213, &error)) << error;
    const StationDirs dirs{dir.file("prog"), dir.file("bulletin"), dir.file("data")};
    // Puts each file where DestinationOf says, with its content, and sets its times to fileTime,
    // as the station would.
    for (const BroadcastFile& f : set) {
        const Destination d = DestinationOf(f, 20170213);
        const std::string base = d.role == FileRole::Program    ? dirs.program
                                 : d.role == FileRole::Bulletin ? dirs.bulletin
                                                                : dirs.data;
        const std::string path = base + "/" + d.path;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, std::string(f.content.begin(), f.content.end()));
        ASSERT_TRUE(platform::SetFileTimes(path, f.fileTime, f.fileTime));
    }
    // Reports go to an unnamed temporary file; only the return codes are checked.
    FILE* sink = std::tmpfile();
    EXPECT_EQ(0, CompareFiles(dir.file("truth"), dirs, sink));
    // A wrong time alone makes the comparison return 1, and so does a missing file.
    ASSERT_TRUE(platform::SetFileTimes(dirs.program + "/Tavrel_Update.exe", 5, 5));
    EXPECT_EQ(1, CompareFiles(dir.file("truth"), dirs, sink));
    std::filesystem::remove(dirs.program + "/Tavrel_Update.exe");
    EXPECT_EQ(1, CompareFiles(dir.file("truth"), dirs, sink));
    // A directory without any file truth gives 2.
    EXPECT_EQ(2, CompareFiles(dir.file("nothing"), dirs, sink));
    std::fclose(sink);
}

TEST(FileBroadcast, OptionsTurnTheFilesOnWithTheirFaults) {
    MasterOptions o;
    std::string error;
    ASSERT_EQ(Command::Run, ParseOptions({"--files", "--file-fault", "reorder", "--file-repeat",
                                          "3", "--file-big-size", "1000", "--file-join-late"},
                                         o, error))
        << error;
    EXPECT_TRUE(o.files.enabled);
    EXPECT_EQ(FileFault::Reorder, o.files.fault);
    EXPECT_EQ(3, o.files.repeat);
    EXPECT_EQ(1000u, o.files.bigSize);
    EXPECT_TRUE(o.files.joinLate);
    // An unknown fault name is an error.
    EXPECT_EQ(Command::Error, ParseOptions({"--file-fault", "often"}, o, error));
    // --compare-files takes the truth directory, then the program, bulletin and data directories,
    // in that order.
    EXPECT_EQ(Command::CompareFiles,
              ParseOptions({"--compare-files", "t", "p", "b", "d"}, o, error));
    EXPECT_EQ("b", o.compareDirs.bulletin);
}

// The station's answer as the stand-in puts it together.
std::vector<uint8_t> AnswerChunk(const std::string& name, int32_t time, int32_t length,
                                 int32_t position, const std::vector<uint8_t>& data, bool last) {
    // The header is laid out at the offsets Decoded reads, zero-filled; the name is copied raw,
    // without GBK conversion.
    std::vector<uint8_t> plain(149 + data.size(), 0);
    std::memcpy(plain.data(), name.data(), name.size());
    velk::bytes::StoreLe<uint32_t>(plain.data() + 129, uint32_t(time));
    velk::bytes::StoreLe<uint32_t>(plain.data() + 133, uint32_t(length));
    velk::bytes::StoreLe<uint32_t>(plain.data() + 137, uint32_t(position));
    std::memcpy(plain.data() + 149, data.data(), data.size());
    PacketEncoder encoder;
    std::vector<uint8_t> b = *encoder.encode(41, 0x24, plain.data(), plain.size());
    // Sets the top bit of byte 9 to mark the last answer.
    if (last) b[9] |= 0x80;
    return b;
}

TEST(Uploads, AnswerIsCheckedDecipheredAndJoined) {
    const std::vector<uint8_t> a(8011, 'a'), b(5, 'b');
    UploadAssembler u;
    EXPECT_EQ(UploadAssembler::State::Waiting,
              u.add(AnswerChunk("#CfgFile", 77, 8016, 0, a, false).data(), 8180));
    const auto last = AnswerChunk("#CfgFile", 77, 8016, 8011, b, true);
    EXPECT_EQ(UploadAssembler::State::Complete, u.add(last.data(), last.size()));
    EXPECT_EQ("#CfgFile", u.name());
    EXPECT_EQ(77, u.fileTime());
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(all, u.content());

    UploadAssembler damaged;
    auto bad = AnswerChunk("x", 1, 5, 0, b, true);
    // A single flipped bit must make the assembler fail instead of returning content.
    bad[30] ^= 1;
    EXPECT_EQ(UploadAssembler::State::Failed, damaged.add(bad.data(), bad.size()));
    UploadAssembler gap;
    // A first chunk at 8011 leaves a gap, since the assembler expects position 0.
    const auto far = AnswerChunk("x", 1, 9000, 8011, b, false);
    EXPECT_EQ(UploadAssembler::State::Failed, gap.add(far.data(), far.size()));
    EXPECT_NE(std::string::npos, gap.error().find("expected 0"));

    // A hand-built type-43 packet with the last bit set; the name at offset 20 is what the
    // assembler reports.
    std::vector<uint8_t> refusal(170, 0);
    refusal[8] = 43;
    refusal[9] = 0x80;
    for (int at : {10, 12, 14}) refusal[size_t(at)] = 150;
    std::memcpy(refusal.data() + 20, "missing.txt", 11);
    UploadAssembler refused;
    EXPECT_EQ(UploadAssembler::State::Refused, refused.add(refusal.data(), refusal.size()));
    EXPECT_EQ("missing.txt", refused.name());

    const auto request = UploadRequestPacket(kPrimaryChannel, "#LogFile", 1208);
    // 20 bytes before the payload, 4 for the 1208, then the 8 characters of #LogFile plus its
    // terminating NUL.
    ASSERT_EQ(20u + 4 + 9, request.size());
    EXPECT_EQ(42, request[8]);
    EXPECT_EQ(1208u, velk::bytes::LoadLe<uint32_t>(request.data() + 20));
    EXPECT_EQ(0, request.back());
}

}  // namespace
}  // namespace mastersim
