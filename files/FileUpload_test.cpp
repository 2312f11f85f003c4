/*
 * Tests the answer to a file request by putting a type 42 request through a FileHandler over a
 * RecordingHost and reading back the packets the host records as sent. Decipher takes one
 * 8180-byte file data packet apart as the master station would. It checks the header, the Adler-32
 * checksum and the padding, deciphers the payload with RC6 and returns the name, times, position
 * and data. reassemble joins a run of such chunks and checks their flags and positions in order.
 * expectRefusal checks for exactly one 170-byte type 43 refusal.
 */
#include "files/FileUpload.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "files/FileHandler.h"
#include "files/FileTestSupport.h"
#include "mastersim/Uploads.h"
#include "packet/Rc6.h"
#include "platform/File.h"

namespace {

using filetest::Bytes;
using filetest::Contents;
using filetest::UploadRequestPacket;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Reads little-endian fields byte by byte, so the checks give the same result whatever the host's
// byte order.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// One uploaded chunk, checked and deciphered as the master station would.
struct Received {
    uint8_t flags = 0;
    std::string name;
    int32_t fileTime = 0, fileLength = 0, position = 0;
    Bytes data;
};

// Every file data packet is 8180 bytes, even a short last one: 20 header bytes, then 149 payload
// header bytes plus at most 8011 data bytes, which makes 8160 bytes or 510 cipher blocks. The
// default key is the one the primary channel's chunks are expected under in the other tests.
Received Decipher(const Bytes& packet, const std::string& key = "7391739173917391") {
    Received r;
    EXPECT_EQ(8180u, packet.size());
    // Unlike the refusal, a data packet leaves its first field zero rather than naming the
    // requesting channel.
    EXPECT_EQ(0u, Le32(packet.data()));
    EXPECT_EQ(0u, Le32(packet.data() + 4));
    EXPECT_EQ(41, packet[8]);
    r.flags = packet[9];
    const uint16_t payloadLen = Le16(packet.data() + 10);
    const uint16_t plainLen = Le16(packet.data() + 12);
    // The plain length appears twice, at offsets 12 and 14, and both copies must agree.
    EXPECT_EQ(plainLen, Le16(packet.data() + 14));
    EXPECT_EQ(0, payloadLen % 16);
    EXPECT_LE(plainLen, payloadLen);
    // Padding up to the next 16-byte block is never a whole block.
    EXPECT_LT(payloadLen - plainLen, 16);
    Bytes payload(packet.begin() + 20, packet.begin() + 20 + payloadLen);
    // The checksum covers the payload as sent, still enciphered, so it is checked before the
    // payload is deciphered.
    EXPECT_EQ(uint32_t(adler32(1L, payload.data(), uInt(payload.size()))),
              Le32(packet.data() + 16));
    uint8_t k[16];
    Rc6::KeyFromText(key, k);
    Rc6(k).decryptBlocks(payload.data(), payload.data(), payload.size() / 16);
    const uint8_t* h = payload.data();
    // The name is NUL-padded in the first 64 bytes, and a name of a full 64 bytes has no
    // terminator, so strnlen bounds it.
    r.name = std::string(reinterpret_cast<const char*>(h),
                         strnlen(reinterpret_cast<const char*>(h), 64));
    for (size_t i = 64; i < 129; ++i) EXPECT_EQ(0, h[i]) << "header byte " << i;
    r.fileTime = int32_t(Le32(h + 129));
    r.fileLength = int32_t(Le32(h + 133));
    r.position = int32_t(Le32(h + 137));
    EXPECT_EQ(0u, Le32(h + 141));
    EXPECT_EQ(0u, Le32(h + 145));
    // The data runs from payload byte 149 up to the plain length, and the cipher padding after it
    // is dropped.
    r.data.assign(payload.begin() + 149, payload.begin() + plainLen);
    return r;
}

class FileUploadTest : public ::testing::Test {
  protected:
    FileUploadTest()
        : host(new filetest::RecordingHost(dir.path())), handler(new FileHandler(host)) {
        host->conf.rcv_Mcast = 1;  // TCP in use
    }
    void request(const std::string& name, int32_t number = 0,
                 uint32_t channel = kPrimaryChannelId) {
        ASSERT_EQ(0, handler->putPacket(UploadRequestPacket(name, number, channel)));
        ASSERT_EQ(1, handler->dealPacket());
    }
    // The chunks put together again, checked in order.
    std::string reassemble(const std::vector<Bytes>& packets, const std::string& name) {
        // Each chunk's position must equal the bytes gathered so far. Only the last chunk carries
        // flags 0xA4 and every earlier one 0x24, so a run of three is 0x24, 0x24, 0xA4.
        std::string all;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Received r = Decipher(packets[i]);
            EXPECT_EQ(i + 1 == packets.size() ? 0xA4 : 0x24, r.flags) << "chunk " << i;
            EXPECT_EQ(name, r.name);
            EXPECT_EQ(int32_t(all.size()), r.position);
            EXPECT_LE(r.data.size(), 8011u);
            all += filetest::AsString(r.data);
        }
        return all;
    }
    // A refusal is 20 header bytes plus a 150-byte payload that is not enciphered (the checksum
    // field is zero). It echoes the channel and the requested name cut to 64 bytes, and all other
    // bytes are zero.
    void expectRefusal(const std::string& name, uint32_t channel = kPrimaryChannelId) {
        const auto sent = host->sentPackets();
        ASSERT_EQ(1u, sent.size());
        const Bytes& b = sent[0];
        ASSERT_EQ(170u, b.size());
        EXPECT_EQ(channel, Le32(b.data()));
        EXPECT_EQ(0u, Le32(b.data() + 4));
        EXPECT_EQ(43, b[8]);
        EXPECT_EQ(0x80, b[9]);
        for (int at : {10, 12, 14}) EXPECT_EQ(150, Le16(b.data() + at));
        EXPECT_EQ(0u, Le32(b.data() + 16));
        Bytes field(64, 0);
        std::memcpy(field.data(), name.data(), std::min<size_t>(64, name.size()));
        EXPECT_EQ(field, Bytes(b.begin() + 20, b.begin() + 84));
        for (size_t i = 84; i < 170; ++i) EXPECT_EQ(0, b[i]) << "byte " << i;
    }

    testsupport::TempDir dir;
    testsupport::CaptureAppender log;
    velk::concurrent::SharedPtr<filetest::RecordingHost> host;
    velk::concurrent::SharedPtr<FileHandler> handler;
};

TEST_F(FileUploadTest, LogFileInAnyCaseIsTheLogOfTheDayAskedFor) {
    const Bytes log1208 = Contents(8011 * 2 + 1);
    WriteFile(host->path("Log/NQHQ1208.Log"), filetest::AsString(log1208));
    // The file time reported in each chunk is the file's modification time, so it is pinned here.
    ASSERT_TRUE(platform::SetFileTimes(host->path("Log/NQHQ1208.Log"), 1700000000, 1700000000));
    WriteFile(host->path("Log/NQHQ0213.Log"), "today");
    request("#logfile", 1208);
    const auto sent = host->sentPackets();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(filetest::AsString(log1208), reassemble(sent, "#logfile"));
    const Received first = Decipher(sent[0]);
    EXPECT_EQ(1700000000, first.fileTime);
    EXPECT_EQ(int32_t(log1208.size()), first.fileLength);
    EXPECT_EQ(8011u, first.data.size());
    EXPECT_EQ(1u, Decipher(sent[2]).data.size());

    // Numbers beyond four digits are taken modulo 10000.
    request("#LOGFILE", 20213);
    // 20213 modulo 10000 is 213, which leads to NQHQ0213.Log.
    const auto all = host->sentPackets();
    ASSERT_EQ(4u, all.size());
    EXPECT_EQ("today", reassemble({all[3]}, "#LOGFILE"));
}

TEST_F(FileUploadTest, ConfigurationAndDataFilesAreServedExactly) {
    // "#CfgFile" leads to the host's configuration file, not to anything below the data directory.
    WriteFile(host->hostPaths.configFile, "[CONFIG]\r\nusrId=7\r\n");
    request("#CfgFile");
    ASSERT_EQ(1u, host->sentPackets().size());
    EXPECT_EQ("[CONFIG]\r\nusrId=7\r\n", reassemble(host->sentPackets(), "#CfgFile"));

    std::filesystem::create_directories(host->path("data/2017"));
    const Bytes exact = Contents(8011);
    WriteFile(host->path("data/2017/x.dbf"), filetest::AsString(exact));
    // A backslash in the requested name separates directories below the data directory.
    request("2017\\x.dbf");
    const auto sent = host->sentPackets();
    // A file of exactly one chunk's length must not get an extra empty chunk.
    ASSERT_EQ(2u, sent.size());  // one chunk: exactly 8011 bytes
    EXPECT_EQ(filetest::AsString(exact), reassemble({sent[1]}, "2017\\x.dbf"));
}

TEST_F(FileUploadTest, MissingFileGetsTheRefusalAndAnEmptyFileNothing) {
    request("#LogFile", 1208);
    expectRefusal("#LogFile");
    // A missing file is logged as refused as well as answered with a refusal.
    EXPECT_EQ(1, log.count("不能上传主站请求的文件“#LogFile”，已回复拒绝。"));

    WriteFile(host->path("data/empty.txt"), "");
    // An empty file is neither refused nor sent, only logged as uploaded with 0 bytes in 0
    // packets.
    request("empty.txt");
    EXPECT_EQ(1u, host->sentPackets().size());  // the refusal before, nothing new
    EXPECT_EQ(
        1, log.count("文件 " + host->path("data/empty.txt") + " 已上传，长度 0 字节，共 0 个包。"));
}

TEST_F(FileUploadTest, NothingAtAllIsSentWithoutTcp) {
    // With rcv_Mcast at 0, neither file data nor a refusal may go out.
    host->conf.rcv_Mcast = 0;
    WriteFile(host->hostPaths.configFile, "x");
    request("#CfgFile");
    request("missing.txt");
    EXPECT_TRUE(host->sentPackets().empty());
}

TEST_F(FileUploadTest, ChunksAreEncipheredUnderTheRequestingChannelsKey) {
    host->context.findChannel(kBackupChannelId)->key = "another key 0123";
    WriteFile(host->path("data/k.txt"), "keyed");
    // The request arrives on the backup channel, so its chunk must decipher only under that
    // channel's changed key.
    request("k.txt", 0, kBackupChannelId);
    const auto sent = host->sentPackets();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("keyed", filetest::AsString(Decipher(sent[0], "another key 0123").data));
}

TEST_F(FileUploadTest, ShortReadEndsTheUploadWithTheRefusal) {
    // 9000 bytes need two chunks. The injected read failure lets the first chunk out and then
    // turns the upload into a refusal.
    WriteFile(host->path("data/r.txt"), filetest::AsString(Contents(9000)));
    platform::faults::ScopedFileFaults faults;
    faults.add({platform::FileOp::Read, 1, 1, platform::FileCause::Other, EIO, "r.txt"});
    request("r.txt");
    const auto sent = host->sentPackets();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(41, sent[0][8]);
    EXPECT_EQ(43, sent[1][8]);
    EXPECT_EQ(170u, sent[1].size());
}

TEST_F(FileUploadTest, NamesLeadingOutOfTheDataDirectoryAreRefusedAndNeverRead) {
    WriteFile(host->path("secret.txt"), "secret");
    std::filesystem::create_directories(host->path("data/sub"));
    ASSERT_EQ(0, ::symlink(host->path("secret.txt").c_str(), host->path("data/link.txt").c_str()));
    // "up" links to the root of the temporary directory, so "up/secret.txt" only reaches the file
    // by following a link that leaves the data directory.
    ASSERT_EQ(0, ::symlink(host->path("").c_str(), host->path("data/up").c_str()));
    WriteFile(host->path("data/sub/ok.txt"), "ok");
    ASSERT_EQ(
        0, ::symlink(host->path("data/sub/ok.txt").c_str(), host->path("data/inside.txt").c_str()));

    std::vector<std::string> opened;
    platform::faults::ScopedFileFaults faults;
    // The observer records every path opened, and the check after the loop shows that no refused
    // name was ever opened.
    platform::faults::SetFileObserver([&](platform::FileOp op, const std::string& path, size_t) {
        if (op == platform::FileOp::Open) opened.push_back(path);
    });
    // Each name breaks one rule: a parent step in either separator style, an absolute path, a
    // leading separator, a link leading out, an empty name, a control character, a directory or
    // ".".
    const std::string hostile[] = {"../secret.txt",
                                   "..\\secret.txt",
                                   "sub/../../secret.txt",
                                   host->path("secret.txt"),
                                   "\\secret.txt",
                                   "link.txt",
                                   "up/secret.txt",
                                   "",
                                   "sub\\..\\..\\secret.txt",
                                   "a\x01.txt",
                                   "sub/",
                                   "."};
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        const size_t before = host->sentPackets().size();
        request(name);
        const auto sent = host->sentPackets();
        // Exactly one packet per request, and that packet is the 170-byte refusal.
        ASSERT_EQ(before + 1, sent.size());
        EXPECT_EQ(43, sent.back()[8]);
        EXPECT_EQ(170u, sent.back().size());
    }
    for (const std::string& p : opened) EXPECT_EQ(std::string::npos, p.find("secret")) << p;

    // A link that stays inside is followed.
    request("inside.txt");
    EXPECT_EQ("ok", filetest::AsString(Decipher(host->sentPackets().back()).data));
}

TEST_F(FileUploadTest, RequestTooShortForItsNumberIsRefused) {
    // The payload length is 2, short of the 4 bytes the log-day number needs, so the request is
    // refused with an empty name.
    Bytes b(22, 0);
    filetest::PutLe32(b.data(), kPrimaryChannelId);
    b[8] = 42;
    b[10] = b[12] = b[14] = 2;
    ASSERT_EQ(0, handler->putPacket(Packet::FromBytes(b.data(), b.size())));
    ASSERT_EQ(1, handler->dealPacket());
    expectRefusal("");
    EXPECT_EQ(1, log.count("的文件请求包长 2 字节，不足 4 字节！"));
}

TEST_F(FileUploadTest, UnterminatedNameRunsToThePayloadsEndAndGoesBackAtMost64Bytes) {
    const std::string name(70, 'n');
    // The 70-byte name has no terminator inside the 74-byte payload, so the name is read to the
    // payload's end and the refusal echoes only its first 64 bytes.
    Bytes b(20 + 4 + name.size(), 0);
    filetest::PutLe32(b.data(), kPrimaryChannelId);
    b[8] = 42;
    for (int at : {10, 12, 14}) b[size_t(at)] = uint8_t(4 + name.size());
    std::memcpy(b.data() + 24, name.data(), name.size());
    ASSERT_EQ(0, handler->putPacket(Packet::FromBytes(b.data(), b.size())));
    ASSERT_EQ(1, handler->dealPacket());
    expectRefusal(name.substr(0, 64));
}

TEST_F(FileUploadTest, StandInPutsTheUploadTogetherAsTheFileOnDisk) {
    // Sizes just below, at and above one 8011-byte chunk, plus a large file, are reassembled by
    // mastersim's UploadAssembler, the master station's side.
    for (size_t size : {size_t(1), size_t(8011), size_t(8012), size_t(100000)}) {
        SCOPED_TRACE(size);
        const Bytes content = Contents(size, uint32_t(size));
        WriteFile(host->path("data/u.bin"), filetest::AsString(content));
        ASSERT_TRUE(platform::SetFileTimes(host->path("data/u.bin"), 1600000000, 1600000000));
        const size_t before = host->sentPackets().size();
        request("u.bin");
        const auto sent = host->sentPackets();
        mastersim::UploadAssembler assembler;
        for (size_t i = before; i < sent.size(); ++i) assembler.add(sent[i].data(), sent[i].size());
        ASSERT_EQ(mastersim::UploadAssembler::State::Complete, assembler.state())
            << assembler.error();
        EXPECT_EQ(content, assembler.content());
        EXPECT_EQ(1600000000, assembler.fileTime());
        EXPECT_EQ("u.bin", assembler.name());
    }
    request("none.bin");
    // The assembler must recognise a refusal packet on its own as a refused upload.
    mastersim::UploadAssembler refused;
    const auto sent = host->sentPackets();
    EXPECT_EQ(mastersim::UploadAssembler::State::Refused,
              refused.add(sent.back().data(), sent.back().size()));
}

}  // namespace
