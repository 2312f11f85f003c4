/*
 * Tests for DecodePacket and DealPacket, which take a received packet through its length checks,
 * sequence tracking, checksum, deciphering and inflation. Wire builds packets the way the sender
 * does: compress, then encipher, then checksum what is sent. DecodeTest gives each test its own
 * DecodeContext with its channels created, a fake clock for receive ticks and a log capture, so
 * that counters, channel state and messages can be checked after each decode. Some tests give
 * DecodeContext an Inflater that fails or runs out of memory, to reach each inflation error
 * message.
 */
#include "packet/DecodePacket.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "packet/PacketTypes.h"
#include "packet/Rc6.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePacket.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The module name the decoder logs under; errors() and the log counts only match events of this
// module.
constexpr const char* kModule = "RcvController";

// Writes the low 16 bits of v at b[at] in little-endian order, the byte order of the header fields
// that the tests patch.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Writes v as four little-endian bytes; used for the 32-bit checksum at offset 16 and the channel
// id at offset 0.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Quote-like text: compresses about three to one.
Bytes Payload(size_t n, uint32_t seed = 1) {
    // The same n and seed always give the same bytes, so a test can build the expected payload
    // again and compare.
    Bytes out(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // A linear congruential step; bits 16 and up pick the digit, since the low bits of this
        // recurrence repeat with short periods.
        x = x * 1103515245 + 12345;
        // The first six bytes of every 16 are varying digits and the other ten come from a fixed
        // text, which gives zlib repeats to find.
        out[i] = (i % 16 < 6) ? uint8_t('0' + (x >> 16) % 10) : uint8_t(" 000123.45"[i % 10]);
    }
    return out;
}

Bytes Deflate(const Bytes& plain) {
    // compressBound is the largest output compress2 can produce for this input, so the buffer is
    // big enough and is cut to the real size afterwards.
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// A packet on the wire as the master station sends it: compressed, then
// enciphered, then the checksum over what is sent.
struct Wire {
    // Defaults give an uncompressed, unenciphered, unchecksummed quote packet on the primary
    // channel, keyed with the built-in channel key.
    uint32_t channelId = kPrimaryChannelId;
    uint32_t seqNo = 0;
    int8_t type = PacketType::kSecurityQuotes;
    uint8_t flags = 0;
    std::string key = kDefaultChannelKey;

    Bytes encode(const Bytes& plain) const {
        // Compression comes first, so plainLen below is the compressed length and origLen the
        // length before compression.
        Bytes body = (flags & Packet::kCompressMask) == Packet::kZlib ? Deflate(plain) : plain;
        const size_t plainLen = body.size();
        if ((flags & Packet::kEncryptMask) == Packet::kRc6) {
            // The cipher works on 16-byte blocks: a 19-byte body is padded with zeros to 32, so
            // payloadLen is 32 while plainLen stays 19.
            body.resize((plainLen + 15) / 16 * 16, 0);
            EXPECT_EQ(EncryptPayload(body.data(), body.size(), plainLen, key), int(body.size()));
        }
        // The checksum is taken over the body as sent, after enciphering. CRC-32 starts from 0 and
        // Adler-32 from 1, as zlib defines them, so an empty body with CRC-32 sums to 0.
        uint32_t sum = 0;
        if ((flags & Packet::kChecksumMask) == Packet::kCrc32)
            sum = uint32_t(crc32(0, body.data(), uInt(body.size())));
        if ((flags & Packet::kChecksumMask) == Packet::kAdler32)
            sum = uint32_t(adler32(1, body.data(), uInt(body.size())));
        testsupport::WireHeader h;
        h.channelId = channelId;
        h.seqNo = seqNo;
        h.type = type;
        h.flags = flags;
        h.payloadLen = uint16_t(body.size());
        h.plainLen = uint16_t(plainLen);
        h.origLen = uint16_t(plain.size());
        h.checksum = sum;
        return testsupport::WireBytes(h, body.data(), body.size());
    }
};

// Fails the test when FromBytes gives no packet, but still returns it so the caller can go on.
Packet::Ptr Make(const Bytes& wire) {
    Packet::Ptr p = Packet::FromBytes(wire.data(), wire.size());
    EXPECT_TRUE(p);
    return p;
}

// A 40-byte payload, so the packet is 60 bytes on the wire with the 20-byte header.
Packet::Ptr Numbered(uint32_t seq, uint32_t channel = kPrimaryChannelId, uint8_t flags = 0) {
    Wire w;
    w.channelId = channel;
    w.seqNo = seq;
    w.flags = flags;
    return Make(w.encode(Payload(40)));
}

Bytes PayloadOf(const Packet& p) {
    // Copies only payloadLen bytes, so after decoding it shows the payload cut to its decoded
    // length.
    return Bytes(p.payload(), p.payload() + p.payloadLen());
}

class DecodeTest : public testing::Test {
  protected:
    DecodeTest() { context.createChannels(); }

    // Every decode in these tests goes through the one context, so counters and channel state
    // build up over a test.
    DecodeVerdict decode(const Packet::Ptr& p) { return DecodePacket(context, *p); }
    DecodeVerdict decode(const Bytes& wire) { return decode(Make(wire)); }
    ChannelState& primary() { return *context.findChannel(kPrimaryChannelId); }
    ChannelState& backup() { return *context.findChannel(kBackupChannelId); }
    // The logged text is matched only in part: several tests pass just the end or the start of a
    // message.
    int errors(const std::string& text) { return log.count(text, kModule, velk::LevelError); }

    // Held for the whole test, so the decoder's receive ticks are the ones the test sets with
    // setTick and advance.
    platform::ScopedFakeClock clock;
    testsupport::CaptureAppender log;
    DecodeContext context;
};

// Every method combination, with payload lengths around the block size and up
// to the largest packet and the largest inflated payload, comes back intact.
TEST_F(DecodeTest, EveryMethodCombinationRoundTrips) {
    // Checksum, cipher and compression come as separate bit fields of the flags, so each
    // combination is made with a bitwise or.
    const uint8_t checksums[] = {0, Packet::kCrc32, Packet::kAdler32};
    const uint8_t ciphers[] = {0, Packet::kRc6};
    const uint8_t compressions[] = {0, Packet::kZlib};
    // 8144 and 8160 lie near the largest payload of one packet; 24540 can go out only compressed.
    const size_t lengths[] = {0, 1, 7, 15, 16, 17, 100, 8144, 8160, 24540};
    for (uint8_t sum : checksums) {
        for (uint8_t cipher : ciphers) {
            for (uint8_t zip : compressions) {
                for (size_t n : lengths) {
                    const uint8_t flags = uint8_t(sum | cipher | zip | Packet::kStationMark);
                    Wire w;
                    w.flags = flags;
                    const Bytes plain = Payload(n, uint32_t(n));
                    const Bytes wire = w.encode(plain);
                    // For example 24540 bytes uncompressed exceed kMaxSize and are skipped, while
                    // the zlib form of the same bytes fits.
                    if (wire.size() > Packet::kMaxSize) continue;  // cannot be sent
                    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int(flags)
                                                    << std::dec << " length " << n);
                    Packet::Ptr p = Make(wire);
                    ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
                    EXPECT_EQ(PayloadOf(*p), plain);
                    // Decoding clears the cipher and compression bits, because the payload is now
                    // plain; the checksum and other bits stay.
                    EXPECT_EQ(p->flags(), flags & ~(Packet::kEncryptMask | Packet::kCompressMask));
                    EXPECT_EQ(p->plainLen(), n);
                    EXPECT_EQ(p->origLen(), n);
                }
            }
        }
    }
    EXPECT_EQ(context.errorPackets.get(), 0);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
}

TEST_F(DecodeTest, BookkeepingForEveryPacket) {
    // Set before the decode, so the tick recorded for the context and for the primary channel can
    // be checked exactly.
    clock.setTick(123456);
    Wire w;
    w.type = PacketType::kMarketState;
    const Bytes wire = w.encode(Payload(30));
    ASSERT_EQ(decode(wire), DecodeVerdict::Ok);
    EXPECT_EQ(context.packetsReceived.get(), 1);
    // 30 payload bytes plus the 20-byte header.
    EXPECT_EQ(context.bytesReceived.get(), 50);
    EXPECT_EQ(context.lastChannelId.get(), kPrimaryChannelId);
    EXPECT_EQ(context.lastType.get(), PacketType::kMarketState);
    EXPECT_EQ(context.lastRecvTick.get(), 123456u);
    EXPECT_EQ(primary().lastRecvTick, 123456u);

    // A bad packet is counted the same way.
    clock.advance(5);
    // An unknown channel and a negative type make the packet bad, but its header values are still
    // recorded.
    w.channelId = 7;
    w.type = -3;
    EXPECT_EQ(decode(w.encode(Payload(10))), DecodeVerdict::BadPacket);
    EXPECT_EQ(context.packetsReceived.get(), 2);
    // 50 from the first packet plus 10 payload and 20 header bytes.
    EXPECT_EQ(context.bytesReceived.get(), 80);
    EXPECT_EQ(context.lastChannelId.get(), 7u);
    EXPECT_EQ(context.lastType.get(), -3);
    EXPECT_EQ(context.lastRecvTick.get(), 123461u);
}

TEST_F(DecodeTest, UnnumberedPacketIsNeverTrackedAndExpectsOneNext) {
    // Sequence number 0 marks an unnumbered packet: it is not checked against nextSeq, which is
    // then set to 1 whatever it held before.
    ASSERT_EQ(decode(Numbered(0)), DecodeVerdict::Ok);
    EXPECT_EQ(primary().nextSeq, 1u);
    primary().nextSeq = 40;
    ASSERT_EQ(decode(Numbered(0)), DecodeVerdict::Ok);
    EXPECT_EQ(primary().nextSeq, 1u);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
    EXPECT_EQ(context.lostPackets.get(), 0);
    EXPECT_EQ(context.outOfOrderPackets.get(), 0);
}

TEST_F(DecodeTest, LatePacketMovesTheExpectedNumberBackwards) {
    // nextSeq starts at 0, so the first numbered packet, 10, is not taken for a loss of 0 to 9.
    for (uint32_t seq : {10u, 11u}) ASSERT_EQ(decode(Numbered(seq)), DecodeVerdict::Ok);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();

    // Expected 12 but got 5: logged as out of order, and the expected number becomes 6, one past
    // the late packet.
    ASSERT_EQ(decode(Numbered(5)), DecodeVerdict::Ok);
    EXPECT_EQ(
        log.count("乱序（信道 2000011）：应收序号 12，收到序号 5 ！", kModule, velk::LevelInfo), 1)
        << log.dump();
    EXPECT_EQ(context.outOfOrderPackets.get(), 1);
    EXPECT_EQ(primary().nextSeq, 6u);

    // Now expecting 6 and getting 12, so 6 to 11 are reported lost as one range and counted as six
    // packets.
    ASSERT_EQ(decode(Numbered(12)), DecodeVerdict::Ok);
    EXPECT_EQ(log.count("丢包（信道 2000011）：序号 6 至 11 的包丢失！", kModule, velk::LevelInfo),
              1)
        << log.dump();
    EXPECT_EQ(context.lostPackets.get(), 6);

    // A gap of one packet is logged with a single number; 6 plus 1 makes 7 lost.
    ASSERT_EQ(decode(Numbered(14)), DecodeVerdict::Ok);
    EXPECT_EQ(log.count("丢包（信道 2000011）：序号 13 的包丢失！", kModule, velk::LevelInfo), 1)
        << log.dump();
    EXPECT_EQ(context.lostPackets.get(), 7);
    EXPECT_EQ(context.errorPackets.get(), 0);
    EXPECT_EQ(primary().nextSeq, 15u);
}

// Sequence tracking comes before the other checks: a packet that turns out
// bad still moves the expected number on and is not reported lost later.
TEST_F(DecodeTest, BadPacketStillMovesTheSequenceOn) {
    // Sets the expected number to 2.
    ASSERT_EQ(decode(Numbered(1)), DecodeVerdict::Ok);
    // Type 22 with CRC-32; flipping a bit of byte 30, payload byte 10, makes the checksum fail
    // after the sequence number is taken.
    Bytes wire = Wire{kPrimaryChannelId, 2, 22, Packet::kCrc32}.encode(Payload(40));
    wire[30] ^= 1;
    EXPECT_EQ(decode(wire), DecodeVerdict::BadPacket);
    // Accepted without a loss because the bad packet 2 had already moved the expected number to 3.
    ASSERT_EQ(decode(Numbered(3)), DecodeVerdict::Ok);
    EXPECT_EQ(context.lostPackets.get(), 0);
    EXPECT_EQ(primary().nextSeq, 4u);
}

TEST_F(DecodeTest, BackupPacketWhilePrimaryActiveIsDroppedSilentlyButKeepsBackupAlive) {
    // Moves the fake clock on, so the backup channel's receive tick can be told from its starting
    // value.
    clock.advance(20000);
    const Packet::Ptr p = Numbered(77, kBackupChannelId, Packet::kAdler32);
    // The backup is not the active channel, so its packet is dropped before sequence tracking and
    // decoding: nextSeq stays 0 and the flags keep their checksum bit.
    EXPECT_EQ(decode(p), DecodeVerdict::InactiveChannel);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
    EXPECT_EQ(context.errorPackets.get(), 0);
    EXPECT_EQ(context.packetsReceived.get(), 1);
    // 40 payload bytes plus the header; dropped packets still count as received.
    EXPECT_EQ(context.bytesReceived.get(), 60);
    EXPECT_EQ(backup().lastRecvTick, clock.tick());
    EXPECT_EQ(backup().nextSeq, 0u);
    EXPECT_EQ(p->flags(), Packet::kAdler32);  // untouched

    // After a switch it is the primary's turn to be dropped.
    context.activeIndex.set(context.backupIndex.get());
    EXPECT_EQ(decode(Numbered(1)), DecodeVerdict::InactiveChannel);
    EXPECT_EQ(decode(Numbered(78, kBackupChannelId)), DecodeVerdict::Ok);
}

// A channel counts as alive only by packets that pass the length and checksum
// checks, whether it is the active one or not; every packet still counts.
TEST_F(DecodeTest, OnlySoundPacketsKeepAChannelAlive) {
    // Each case sends one damaged or sound CRC-32 packet on one channel and checks whether that
    // channel's receive tick moved.
    struct Case {
        const char* name;
        bool activeChannel;
        int damage;  // 0 sound, 1 checksum, 2 length, 3 unknown checksum method
        bool alive;
    };
    const Case cases[] = {
        {"active, sound", true, 0, true},          {"active, bad checksum", true, 1, false},
        {"active, bad length", true, 2, false},    {"active, unknown method", true, 3, false},
        {"inactive, sound", false, 0, true},       {"inactive, bad checksum", false, 1, false},
        {"inactive, bad length", false, 2, false}, {"inactive, unknown method", false, 3, false},
    };
    // Each case gets its own sequence number, so sequence tracking on the active channel does not
    // mix with the damage checked here.
    uint32_t seq = 1;
    int64_t packets = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t channelId = k.activeChannel ? kPrimaryChannelId : kBackupChannelId;
        ChannelState& channel = k.activeChannel ? primary() : backup();
        const uint32_t before = channel.lastRecvTick;
        // A full 1000 ticks between cases, so an inactive channel's sound packet is never within
        // the interval that skips its checks.
        clock.advance(1000);
        Wire w{channelId, seq++, PacketType::kSecurityQuotes, Packet::kCrc32};
        // Setting all checksum bits gives a checksum method the decoder does not know.
        if (k.damage == 3) w.flags = Packet::kChecksumMask;
        Bytes wire = w.encode(Payload(64));
        // Byte 40 lies in the payload, so the CRC no longer matches.
        if (k.damage == 1) wire[40] ^= 0x20;
        // One byte more than the header says makes a length mismatch.
        if (k.damage == 2) wire.push_back(0);
        decode(wire);
        EXPECT_EQ(context.packetsReceived.get(), ++packets);
        // A bad packet leaves the tick where it was, on the active and the inactive channel alike.
        EXPECT_EQ(channel.lastRecvTick, k.alive ? clock.tick() : before);
        EXPECT_EQ(context.lastRecvTick.get(), clock.tick()) << "the station heard something";
    }
    // The inactive channel's packets are dropped without a word or a count.
    EXPECT_EQ(context.errorPackets.get(), 3);

    // Once the inactive channel is known alive, its packets of the same
    // second are not looked at again.
    clock.advance(1000);
    // Sound and on the inactive channel: it is dropped but marks the backup alive at this tick.
    ASSERT_EQ(decode(Numbered(50, kBackupChannelId, Packet::kCrc32)),
              DecodeVerdict::InactiveChannel);
    const uint32_t alive = backup().lastRecvTick;
    EXPECT_EQ(alive, clock.tick());
    // 999 ticks later the backup is still known alive, so this packet is not checked and the tick
    // stays.
    clock.advance(999);
    decode(Numbered(51, kBackupChannelId, Packet::kCrc32));
    EXPECT_EQ(backup().lastRecvTick, alive);
    // At 1000 ticks the check runs again and the tick moves on.
    clock.advance(1);
    decode(Numbered(52, kBackupChannelId, Packet::kCrc32));
    EXPECT_EQ(backup().lastRecvTick, clock.tick());
}

TEST_F(DecodeTest, TcpPacketIsTakenOnAnyChannelAndNeverSequenceTracked) {
    // The backup is made active, so without the TCP flag a primary packet would be dropped.
    context.activeIndex.set(context.backupIndex.get());
    primary().nextSeq = 50;
    const uint32_t tick = primary().lastRecvTick;
    clock.advance(1000);
    // A TCP packet is decoded on the inactive primary channel but leaves its nextSeq and its
    // receive tick alone.
    ASSERT_EQ(decode(Numbered(3, kPrimaryChannelId, Packet::kFromTcp)), DecodeVerdict::Ok)
        << log.dump();
    EXPECT_EQ(primary().nextSeq, 50u);
    EXPECT_EQ(primary().lastRecvTick, tick);
    EXPECT_EQ(context.outOfOrderPackets.get(), 0);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
}

TEST_F(DecodeTest, UnknownChannelIsAnErrorThatTouchesNoChannel) {
    // 2000012 is neither channel the context created.
    const Packet::Ptr p = Numbered(9, 2000012);
    EXPECT_EQ(decode(p), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors("错包（信道 2000012）：该信道不在处理范围内！"), 1) << log.dump();
    EXPECT_EQ(context.errorPackets.get(), 1);
    // A packet of an unknown channel changes the sequence state of neither channel.
    EXPECT_EQ(primary().nextSeq, 0u);
    EXPECT_EQ(backup().nextSeq, 0u);

    // Channel ids print as the unsigned numbers they are.
    EXPECT_EQ(decode(Numbered(9, 0xFFFFFFF0u)), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors("错包（信道 4294967280）"), 1) << log.dump();
}

TEST_F(DecodeTest, LengthMustMatchTheHeader) {
    // Sequence 4, 40 payload bytes, 60 bytes in all; one extra byte makes 61 against the 60 in the
    // header.
    Bytes wire = Wire{kPrimaryChannelId, 4}.encode(Payload(40));
    wire.push_back(0);
    EXPECT_EQ(decode(wire), DecodeVerdict::LengthMismatch);
    EXPECT_EQ(errors("错包（信道 2000011）：包长 61 与包头指示的长度 60 不符！"), 1) << log.dump();
    EXPECT_EQ(context.errorPackets.get(), 1);
    // The sequence number was taken before the length check rejected the packet, so 5 is expected
    // next.
    EXPECT_EQ(primary().nextSeq, 5u);

    // Too short is a mismatch too: 59 against 60.
    wire.resize(59);
    EXPECT_EQ(decode(wire), DecodeVerdict::LengthMismatch);
    EXPECT_EQ(errors("包长 59 与包头指示的长度 60 不符！"), 1) << log.dump();
}

// A runt or overlong receive never reaches the header.
TEST_F(DecodeTest, ReceivedLengthOutsideAPacketsBoundsIsRejectedUnread) {
    // Five bytes, shorter than a 20-byte header, so the packet is rejected before any header field
    // is read.
    Packet::Ptr runt = Packet::FromBytes("\x8B\x84\x1E\x00\x05", 5);
    EXPECT_EQ(decode(runt), DecodeVerdict::LengthMismatch);
    EXPECT_EQ(errors("错包：包长 5 字节，不在 20 至 8180 字节之间！"), 1) << log.dump();

    // Built by hand, since 8181 bytes could not be made into a packet by FromBytes.
    Packet::Ptr big = Packet::Create(Packet::kWorkBufferSize);
    big->setChannelId(kPrimaryChannelId);
    big->setPayloadLen(8161);
    big->setReceivedLen(8181);
    EXPECT_EQ(decode(big), DecodeVerdict::LengthMismatch);
    EXPECT_EQ(errors("包长 8181 字节，不在 20 至 8180 字节之间！"), 1) << log.dump();

    // More received than the buffer holds.
    Packet::Ptr lying = Packet::Create(10);
    lying->setChannelId(kPrimaryChannelId);
    lying->setPayloadLen(100);
    lying->setReceivedLen(120);
    EXPECT_EQ(decode(lying), DecodeVerdict::LengthMismatch);

    EXPECT_EQ(context.errorPackets.get(), 3);
    EXPECT_EQ(context.packetsReceived.get(), 3);
    EXPECT_EQ(context.bytesReceived.get(), 5 + 8181 + 120);
    // None of the three got as far as reading its channel id.
    EXPECT_EQ(context.lastChannelId.get(), 0u);
    EXPECT_EQ(primary().nextSeq, 0u);
}

TEST_F(DecodeTest, EmptyPayloadWithCrc32ChecksAgainstZero) {
    Wire w;
    w.flags = Packet::kCrc32;
    // An empty payload leaves only the 20-byte header.
    Bytes wire = w.encode({});
    ASSERT_EQ(wire.size(), 20u);
    EXPECT_EQ(decode(wire), DecodeVerdict::Ok) << log.dump();

    // Offset 16 holds the checksum; 1 no longer matches the CRC-32 of no bytes, which is 0.
    Put32(wire, 16, 1);
    EXPECT_EQ(decode(wire), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors("错包（信道 2000011）：校验值 0x0 与包头指示的校验值 0x1 不符！"), 1)
        << log.dump();
}

TEST_F(DecodeTest, ChecksumCoversThePayloadAsSent) {
    for (uint8_t method : {Packet::kCrc32, Packet::kAdler32}) {
        Wire w;
        // All three methods together, to show the checksum is checked first, over the enciphered,
        // compressed bytes.
        w.flags = uint8_t(method | Packet::kRc6 | Packet::kZlib);
        Bytes wire = w.encode(Payload(3000));
        // The checksum the sender wrote, read back from offset 16 in little-endian order.
        const uint32_t sum =
            uint32_t(wire[16] | wire[17] << 8 | wire[18] << 16 | uint32_t(wire[19]) << 24);
        // Byte 25 is payload byte 5.
        wire[25] ^= 0x40;
        const Bytes damaged(wire.begin() + 20, wire.end());
        // The expected message carries the checksum of the damaged bytes as received, not of the
        // plain payload.
        const uint32_t computed = method == Packet::kCrc32
                                      ? uint32_t(crc32(0, damaged.data(), uInt(damaged.size())))
                                      : uint32_t(adler32(1, damaged.data(), uInt(damaged.size())));
        char expected[128];
        std::snprintf(expected, sizeof expected, "校验值 0x%X 与包头指示的校验值 0x%X 不符！",
                      computed, sum);
        EXPECT_EQ(decode(wire), DecodeVerdict::BadPacket);
        EXPECT_EQ(errors(expected), 1) << log.dump();
    }
    EXPECT_EQ(context.errorPackets.get(), 2);
}

TEST_F(DecodeTest, UnknownMethodsAreErrors) {
    struct Case {
        uint8_t flags;
        const char* message;
    } cases[] = {
        {0x30, "错包（信道 2000011）：未知的校验方式 0x30 ！"},
        {0x08, "错包（信道 2000011）：未知的加密方式 0x8 ！"},
        {0x0C, "错包（信道 2000011）：未知的加密方式 0xC ！"},
        {0x02, "错包（信道 2000011）：未知的压缩方式 0x2 ！"},
        {0x03, "错包（信道 2000011）：未知的压缩方式 0x3 ！"},
        {0x1B, "错包（信道 2000011）：未知的加密方式 0x8 ！"},  // checked before compression
    };
    int64_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bytes wire = Wire{}.encode(Payload(32));
        // Offset 9 holds the flags; the payload stays unenciphered and uncompressed, so only the
        // method bits are at fault.
        wire[9] = c.flags;
        // The CRC is recomputed where the flags ask for CRC-32, so that the checksum passes and
        // the failure comes from the other methods.
        if ((c.flags & Packet::kChecksumMask) == Packet::kCrc32)
            Put32(wire, 16, uint32_t(crc32(0, wire.data() + 20, 32)));
        EXPECT_EQ(decode(wire), DecodeVerdict::BadPacket);
        EXPECT_EQ(errors(c.message), 1) << log.dump();
        EXPECT_EQ(context.errorPackets.get(), ++n);
        // Cleared each round so that each message is counted by itself.
        log.clear();
    }
}

TEST_F(DecodeTest, SevenBytePayloadPassesThroughDecryptionUnchanged) {
    Wire w;
    w.flags = Packet::kRc6;
    // Only its 20-byte header is kept, with payloadLen and plainLen set to 7 and seven bytes
    // appended by hand.
    Bytes wire = w.encode(Payload(16));
    const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
    wire.resize(20);
    Put16(wire, 10, 7);
    Put16(wire, 12, 7);
    wire.insert(wire.end(), seven.begin(), seven.end());
    // Seven bytes are less than one cipher block, so deciphering leaves them as they are; the
    // cipher flag is cleared all the same.
    Packet::Ptr p = Make(wire);
    ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
    EXPECT_EQ(PayloadOf(*p), seven);
    EXPECT_EQ(p->flags(), 0);
}

// The tail after the last whole block is not enciphered and stays as sent;
// plainLen cuts the result.
TEST_F(DecodeTest, DecryptionKeepsTheTailAndCutsToPlainLength) {
    // One whole block enciphered with the built-in key, then five plain bytes after it.
    Bytes block = Payload(16);
    const Bytes plain = block;
    ASSERT_EQ(EncryptPayload(block.data(), block.size(), 16, kDefaultChannelKey), 16);
    Bytes wire(20);
    Put32(wire, 0, kPrimaryChannelId);
    wire[9] = Packet::kRc6;
    // payloadLen 21 is the block plus the five-byte tail; plainLen 19 keeps the block and a, b, c.
    Put16(wire, 10, 21);
    Put16(wire, 12, 19);
    wire.insert(wire.end(), block.begin(), block.end());
    for (uint8_t b : {'a', 'b', 'c', 'd', 'e'}) wire.push_back(b);
    Packet::Ptr p = Make(wire);
    ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
    Bytes expected = plain;
    for (uint8_t b : {'a', 'b', 'c'}) expected.push_back(b);
    EXPECT_EQ(PayloadOf(*p), expected);
    EXPECT_EQ(p->payloadLen(), 19);
}

TEST_F(DecodeTest, PlainLengthBeyondThePayloadIsAnError) {
    Wire w;
    w.flags = Packet::kRc6;
    Bytes wire = w.encode(Payload(32));
    // plainLen 33 is more than the 32 bytes of payload received.
    Put16(wire, 12, 33);
    EXPECT_EQ(decode(wire), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors("错包（信道 2000011）：解密后包长 33 字节，超过包长 32 字节！"), 1)
        << log.dump();
}

TEST_F(DecodeTest, EachKeyDecipheresItsOwnChannel) {
    // The backup gets its own key and becomes the active channel, so its packets are decoded.
    backup().key = "abc";
    context.activeIndex.set(context.backupIndex.get());
    // Two rounds, so each channel's key is used again after a packet enciphered with the other.
    for (int round = 0; round < 2; ++round) {
        Wire w;
        w.flags = Packet::kRc6 | Packet::kZlib;
        w.channelId = kBackupChannelId;
        w.key = "abc";
        Packet::Ptr p = Make(w.encode(Payload(500)));
        ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
        EXPECT_EQ(PayloadOf(*p), Payload(500));
        // The built-in key again, by TCP on the primary channel.
        w.channelId = kPrimaryChannelId;
        w.key = kDefaultChannelKey;
        // The TCP flag lets the primary's packet be decoded while the backup is active.
        w.flags |= Packet::kFromTcp;
        p = Make(w.encode(Payload(300)));
        ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
        EXPECT_EQ(PayloadOf(*p), Payload(300));
    }
}

TEST_F(DecodeTest, CompressedAndEncipheredPacketIsDecipheredThenInflated) {
    Wire w;
    w.flags = Packet::kZlib | Packet::kRc6 | Packet::kAdler32;
    const Bytes plain = Payload(20000);
    const Bytes wire = w.encode(plain);
    // The compressed length becomes plainLen, and payloadLen is that rounded up to 16.
    const size_t compressed = Deflate(plain).size();
    Packet::Ptr p = Make(wire);
    ASSERT_EQ(p->plainLen(), compressed);
    ASSERT_EQ(p->payloadLen(), (compressed + 15) / 16 * 16);
    ASSERT_EQ(p->origLen(), 20000);
    ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
    EXPECT_EQ(PayloadOf(*p), plain);
    // 20 header bytes plus the 20000 inflated payload bytes.
    EXPECT_EQ(p->totalLength(), 20020u);
    EXPECT_EQ(p->flags(), Packet::kAdler32);
}

// The decoder deciphers with whatever engine the processor offers: each one,
// on payloads of every block count up to a largest packet, gives back what
// the portable engine enciphered.
TEST_F(DecodeTest, EveryCipherEngineDecodesWhatThePortableOneEnciphered) {
    // The portable engine is always tested; the others only where Rc6::Available reports them.
    std::vector<Rc6::Engine> engines = {Rc6::Engine::Portable};
    for (Rc6::Engine e : {Rc6::Engine::Avx2, Rc6::Engine::Avx512})
        if (Rc6::Available(e)) engines.push_back(e);
    // The processor's choice again at the end, also after a failed assertion.
    struct RestoreAuto {
        // Runs at scope exit, also when an ASSERT returns early from the test.
        ~RestoreAuto() { Rc6::SetAutoEngine(Rc6::Engine::Auto); }
    } restore;
    std::vector<size_t> lengths = {8160, 24540};
    // From 7, 15 and 31 on up to 1119 bytes, one below each multiple of 16, so every block count
    // up to 70 has a partial tail.
    for (size_t n = 0; n <= 70 * 16; n += 16) lengths.push_back(n == 0 ? 7 : n - 1);
    for (size_t n : lengths) {
        Wire w;
        // Above 8160 bytes the payload must be compressed to fit in one packet.
        w.flags = n > 8160 ? Packet::kRc6 | Packet::kZlib | Packet::kAdler32
                           : Packet::kRc6 | Packet::kAdler32;
        const Bytes plain = Payload(n, uint32_t(n));
        // Every wire is enciphered with the portable engine, whatever engine decodes it.
        Rc6::SetAutoEngine(Rc6::Engine::Portable);
        const Bytes wire = w.encode(plain);
        for (Rc6::Engine engine : engines) {
            SCOPED_TRACE(testing::Message() << "length " << n << " engine " << int(engine));
            Rc6::SetAutoEngine(engine);
            Packet::Ptr p = Make(wire);
            ASSERT_EQ(decode(p), DecodeVerdict::Ok) << log.dump();
            EXPECT_EQ(PayloadOf(*p), plain);
        }
    }
    EXPECT_EQ(context.errorPackets.get(), 0);
}

// An Inflater that reports the given result with no output, to reach error codes real data cannot
// produce.
class FailingInflater : public Inflater {
  public:
    explicit FailingInflater(int result) : result_(result) {}
    int uncompress(uint8_t*, size_t* destLen, const uint8_t*, size_t) override {
        *destLen = 0;
        return result_;
    }

  private:
    int result_;
};

TEST_F(DecodeTest, EveryInflationFailureHasItsMessage) {
    Wire w;
    w.flags = Packet::kZlib;
    const Bytes good = w.encode(Payload(1000));  // 1000 bytes inflated
    // The payload length, which each message reports.
    const int length = int(good.size()) - 20;
    auto text = [&](const char* format, auto... args) {
        char buf[256];
        std::snprintf(buf, sizeof buf, format, args...);
        return std::string(buf);
    };

    Bytes wrongLength = good;
    // origLen at offset 14 says 999, while inflation gives 1000.
    Put16(wrongLength, 14, 999);
    // 30000 inflated bytes exceed the 24540-byte inflate buffer.
    Bytes tooBig = w.encode(Bytes(30000, 'x'));
    Bytes corrupt = good;
    // Payload byte 0 is the first byte of the zlib header.
    corrupt[20] = 0x00;  // not a zlib header
    Bytes cut = good;
    cut.resize(cut.size() - 10);
    // Ten bytes fewer, with payloadLen at offset 10 cut to match, so the length check passes and
    // the stream itself is short.
    Put16(cut, 10, uint32_t(cut.size() - 20));

    struct Case {
        std::string name;
        Bytes wire;
        std::string message;
    } cases[] = {
        {"wrong length", wrongLength,
         text("错包（信道 2000011）：包长 %d 字节，解压后包长 1000 字节，与包头中的原始包长 999 "
              "字节不符！",
              length)},
        {"too big", tooBig,
         text("错包（信道 2000011）：包长 %d 字节，解压缓冲区太小（24540 字节）！",
              int(tooBig.size()) - 20)},
        {"corrupt", corrupt,
         text("错包（信道 2000011）：包长 %d 字节，不是合法的压缩数据！", length)},
        // A stream cut short is corrupt data to zlib, as uncompress() says.
        {"cut short", cut,
         text("错包（信道 2000011）：包长 %d 字节，不是合法的压缩数据！", length - 10)},
    };
    int64_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.wire), DecodeVerdict::BadPacket);
        EXPECT_EQ(errors(c.message), 1) << log.dump();
        EXPECT_EQ(context.errorPackets.get(), ++n);
    }

    struct Failure {
        int result;
        std::string message;
    } failures[] = {
        {Z_MEM_ERROR, text("错包（信道 2000011）：包长 %d，解压缩时内存不够！", length)},
        {Z_STREAM_ERROR, text("错包（信道 2000011）：包长 %d 字节，解压时发生未知错误！", length)},
        {Z_VERSION_ERROR, text("错包（信道 2000011）：包长 %d 字节，解压时发生未知错误！", length)},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.result);
        // A separate context for each failure, so errorPackets starts at 0 each time.
        DecodeContext failing(std::make_unique<FailingInflater>(f.result));
        failing.createChannels();
        // Cleared each round so earlier messages are not counted.
        log.clear();
        EXPECT_EQ(DecodePacket(failing, *Make(good)), DecodeVerdict::BadPacket);
        EXPECT_EQ(errors(f.message), 1) << log.dump();
        EXPECT_EQ(failing.errorPackets.get(), 1);
    }
}

// A zlib allocator that always fails, so zlib cannot set up its inflate state.
voidpf NoMemory(voidpf, uInt, uInt) {
    return Z_NULL;
}
// Nothing is ever allocated, so nothing is freed.
void NoFree(voidpf, voidpf) {}

TEST_F(DecodeTest, ZlibOutOfMemoryIsReported) {
    // This constructor makes no libdeflate decompressor, so inflation goes through zlib with these
    // allocators and inflateInit reports Z_MEM_ERROR.
    DecodeContext starved(std::make_unique<Inflater>(NoMemory, NoFree, nullptr));
    starved.createChannels();
    Wire w;
    w.flags = Packet::kZlib;
    const Bytes wire = w.encode(Payload(100));
    EXPECT_EQ(DecodePacket(starved, *Make(wire)), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors(std::string("错包（信道 2000011）：包长 ") + std::to_string(wire.size() - 20) +
                     "，解压缩时内存不够！"),
              1)
        << log.dump();
}

// A packet made with less room than its header announces cannot take the
// inflated data: rejected, nothing written past its buffer.
TEST_F(DecodeTest, InflatedPayloadBeyondThePacketsRoomIsAnError) {
    Wire w;
    w.flags = Packet::kZlib;
    const Bytes wire = w.encode(Payload(9000));
    // The buffer holds only the compressed payload, while origLen announces 9000 bytes.
    Packet::Ptr p = Packet::Create(uint32_t(wire.size() - 20));
    // The whole wire packet goes into the buffer the packet owns.
    std::memcpy(p->data(), wire.data(), wire.size());
    // The received length is set by hand to the full wire length.
    p->setReceivedLen(uint32_t(wire.size()));
    EXPECT_EQ(decode(p), DecodeVerdict::BadPacket);
    EXPECT_EQ(errors(std::string("错包（信道 2000011）：解压后包长 9000 字节，超出包缓冲区（") +
                     std::to_string(wire.size() - 20) + " 字节）！"),
              1)
        << log.dump();
}

TEST(EncryptPayload, RoundsUpToWholeBlocksAndStaysInsideTheBuffer) {
    // Each case gives a plain length, the space the cipher may use, and the expected result: the
    // length rounded up to 16, or -1 when that does not fit.
    struct Case {
        size_t length, capacity;
        int result;
    } cases[] = {
        {0, 0, 0},    {1, 16, 16},        {15, 16, 16}, {16, 16, 16},
        {17, 32, 32}, {8160, 8160, 8160}, {17, 31, -1}, {1, 15, -1},
    };
    const Bytes plain = Payload(8200);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in " << c.capacity);
        // 16 spare bytes past the capacity show that nothing beyond it is written.
        Bytes buf(c.capacity + 16, 0);
        std::copy(plain.begin(), plain.begin() + long(c.length), buf.begin());
        const Bytes before = buf;
        EXPECT_EQ(EncryptPayload(buf.data(), c.capacity, c.length, kDefaultChannelKey), c.result);
        if (c.result < 0) {
            // When the rounded length does not fit, the buffer is left as it was.
            EXPECT_EQ(buf, before);
            continue;
        }
        // Bytes after the rounded length are untouched; the blocks decipher back.
        EXPECT_TRUE(std::equal(buf.begin() + c.result, buf.end(), before.begin() + c.result));
        uint8_t key[Rc6::kKeySize];
        Rc6::KeyFromText(kDefaultChannelKey, key);
        // Deciphering the whole blocks with the same key must give back every byte.
        Rc6(key).decryptBlocks(buf.data(), buf.data(), size_t(c.result) / 16);
        EXPECT_EQ(buf, before);
    }
}

TEST_F(DecodeTest, DealPacketGivesGoodPacketsTheRouteOfTheirType) {
    // Builds a 64-byte packet of the given type and flags and runs it through DealPacket.
    auto deal = [&](int8_t type, uint8_t flags = 0) {
        Wire w;
        w.type = type;
        w.flags = flags;
        Packet::Ptr p = Make(w.encode(Payload(64)));
        const PacketRoute route = DealPacket(context, *p);
        // A quote's route comes with its payload decoded in place.
        if (route == PacketRoute::Quote) EXPECT_EQ(PayloadOf(*p), Payload(64));
        return route;
    };
    EXPECT_EQ(deal(PacketType::kSecurityQuotes, Packet::kZlib | Packet::kRc6), PacketRoute::Quote);
    EXPECT_EQ(deal(PacketType::kLogonResult), PacketRoute::Session);
    EXPECT_EQ(deal(PacketType::kFileData), PacketRoute::File);
    // Condition A: a TCP quote packet in multicast mode goes nowhere, quietly.
    EXPECT_EQ(deal(PacketType::kSecurityQuotes, Packet::kFromTcp), PacketRoute::Dropped);
    EXPECT_EQ(deal(PacketType::kIdle), PacketRoute::NoAction);
    // Unknown types are a matter of dispatch: the route says so, nothing is
    // logged or counted yet.
    EXPECT_EQ(deal(99), PacketRoute::Unknown);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
    // Each of the six packets counts as received, even the dropped and the unknown ones.
    EXPECT_EQ(context.packetsReceived.get(), 6);
    EXPECT_EQ(context.errorPackets.get(), 0);
}

TEST_F(DecodeTest, DealPacketLogsFailuresButNotTheInactiveChannel) {
    // Popping a byte makes a length mismatch.
    Bytes bad = Wire{}.encode(Payload(8));
    bad.pop_back();
    EXPECT_EQ(DealPacket(context, *Make(bad)), PacketRoute::Rejected);
    EXPECT_EQ(log.count("decode packet failed!", kModule, velk::LevelError), 1) << log.dump();
    EXPECT_EQ(context.errorPackets.get(), 1);

    log.clear();
    // A packet of the inactive backup is rejected too, but with no log and no error count.
    EXPECT_EQ(DealPacket(context, *Numbered(1, kBackupChannelId)), PacketRoute::Rejected);
    EXPECT_EQ(log.events().size(), 0u) << log.dump();
    EXPECT_EQ(context.errorPackets.get(), 1);
}

}  // namespace
