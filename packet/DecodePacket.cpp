#include "packet/DecodePacket.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/Clock.h"
#include "runtime/LogLimiter.h"
#include "runtime/SimpleLogger.h"

namespace {

constexpr const char* kModule = "RcvController";
// How often the inactive channel's packets are checked for being sound.
constexpr uint32_t kInactiveCheckMs = 1000;

// Logs a rejected packet at error level, counts it and gives the verdict.
// Every packet counts; the log takes a flood of one kind only in part.
__attribute__((format(printf, 3, 4))) DecodeVerdict Reject(DecodeContext& context,
                                                           DecodeVerdict verdict,
                                                           const char* format, ...) {
    va_list args;
    va_start(args, format);
    velk::vlogLimited(format, kModule, velk::LevelError, format, args);
    va_end(args);
    context.errorPackets.add(1);
    return verdict;
}

// The checksum of the packet's payload as sent, by its method; false for a
// method the station does not know. Without a method there is nothing to
// compare, and the packet's own value is given back.
bool ComputeChecksum(const Packet& packet, uint32_t* computed) {
    const uInt length = packet.payloadLen();
    switch (packet.flags() & Packet::kChecksumMask) {
        case 0:
            *computed = packet.checksum();
            return true;
        case Packet::kCrc32:
            *computed = uint32_t(crc32(crc32(0, Z_NULL, 0), packet.payload(), length));
            return true;
        case Packet::kAdler32:
            *computed = uint32_t(adler32(adler32(0, Z_NULL, 0), packet.payload(), length));
            return true;
        default:
            return false;
    }
}

// Whether a packet passes the length and checksum checks, without a word or
// a count: the failover judges a channel by such packets only, so a channel
// that delivers nothing but damage is not taken for alive.
bool PassesLengthAndChecksum(const Packet& packet) {
    if (packet.receivedLen() != packet.totalLength()) return false;
    uint32_t computed = 0;
    return ComputeChecksum(packet, &computed) && computed == packet.checksum();
}

// Multicast packets only: filters the inactive channel (which is kept known
// as alive by its sound packets) and follows the sequence numbers. False
// when the packet is to be dropped silently.
bool TrackMulticast(DecodeContext& context, ChannelState& channel, const Packet& packet,
                    uint32_t now) {
    const uint32_t id = channel.channelId;
    if ((id == kPrimaryChannelId || id == kBackupChannelId) &&
        context.activeChannel() != &channel) {
        // The failover measures silence in tens of seconds: one sound packet
        // a second is enough, and the others are spared their checksum.
        if (uint32_t(now - channel.lastRecvTick) >= kInactiveCheckMs &&
            PassesLengthAndChecksum(packet))
            channel.lastRecvTick = now;
        return false;
    }

    const uint32_t expected = channel.nextSeq;
    const uint32_t seq = packet.seqNo();
    if (expected != 0 && seq != 0 && expected != seq) {
        if (expected < seq) {
            const uint32_t lost = seq - expected;
            if (lost == 1) {
                velk::logLimited(kModule, velk::LevelInfo, "丢包（信道 %u）：序号 %u 的包丢失！",
                                 id, expected);
            } else {
                velk::logLimited(kModule, velk::LevelInfo,
                                 "丢包（信道 %u）：序号 %u 至 %u 的包丢失！", id, expected,
                                 seq - 1);
            }
            context.lostPackets.add(lost);
        } else {
            velk::logLimited(kModule, velk::LevelInfo,
                             "乱序（信道 %u）：应收序号 %u，收到序号 %u ！", id, expected, seq);
            context.outOfOrderPackets.add(1);
        }
    }
    // Also after a late packet, so the expected number can move backwards.
    channel.nextSeq = seq + 1;
    return true;
}

DecodeVerdict CheckChecksum(DecodeContext& context, const Packet& packet) {
    const uint32_t id = packet.channelId();
    uint32_t computed = 0;
    if (!ComputeChecksum(packet, &computed)) {
        return Reject(context, DecodeVerdict::BadPacket, "错包（信道 %u）：未知的校验方式 0x%X ！",
                      id, unsigned(packet.flags() & Packet::kChecksumMask));
    }
    if (computed != packet.checksum()) {
        return Reject(context, DecodeVerdict::BadPacket,
                      "错包（信道 %u）：校验值 0x%X 与包头指示的校验值 0x%X 不符！", id, computed,
                      packet.checksum());
    }
    return DecodeVerdict::Ok;
}

DecodeVerdict Decrypt(DecodeContext& context, const ChannelState& channel, Packet& packet) {
    const uint32_t id = packet.channelId();
    const uint8_t method = packet.flags() & Packet::kEncryptMask;
    if (method == 0) return DecodeVerdict::Ok;
    if (method != Packet::kRc6) {
        return Reject(context, DecodeVerdict::BadPacket, "错包（信道 %u）：未知的加密方式 0x%X ！",
                      id, unsigned(method));
    }
    const uint16_t length = packet.payloadLen();
    const uint16_t plain = packet.plainLen();
    // Deciphering never lengthens a payload; a longer plain length is a lie.
    if (plain > length) {
        return Reject(context, DecodeVerdict::BadPacket,
                      "错包（信道 %u）：解密后包长 %d 字节，超过包长 %d 字节！", id, int(plain),
                      int(length));
    }
    // Whole blocks only: the tail of fewer than 16 bytes travels as it is.
    context.cipherFor(channel.key)
        .decryptBlocks(packet.payload(), packet.payload(), length / Rc6::kBlockSize);
    packet.setFlags(packet.flags() & ~Packet::kEncryptMask);
    packet.setPayloadLen(plain);
    return DecodeVerdict::Ok;
}

DecodeVerdict Inflate(DecodeContext& context, Packet& packet) {
    const uint32_t id = packet.channelId();
    const uint8_t method = packet.flags() & Packet::kCompressMask;
    if (method == 0) return DecodeVerdict::Ok;
    if (method != Packet::kZlib) {
        return Reject(context, DecodeVerdict::BadPacket, "错包（信道 %u）：未知的压缩方式 0x%X ！",
                      id, unsigned(method));
    }
    const int length = packet.payloadLen();
    const int expected = packet.origLen();
    size_t inflated = Packet::kWorkBufferSize;
    const int err = context.inflater().uncompress(context.workBuffer(), &inflated, packet.payload(),
                                                  size_t(length));
    switch (err) {
        case Z_OK:
            break;
        case Z_BUF_ERROR:
            return Reject(context, DecodeVerdict::BadPacket,
                          "错包（信道 %u）：包长 %d 字节，解压缓冲区太小（%d 字节）！", id, length,
                          int(Packet::kWorkBufferSize));
        case Z_MEM_ERROR:
            return Reject(context, DecodeVerdict::BadPacket,
                          "错包（信道 %u）：包长 %d，解压缩时内存不够！", id, length);
        case Z_DATA_ERROR:
            return Reject(context, DecodeVerdict::BadPacket,
                          "错包（信道 %u）：包长 %d 字节，不是合法的压缩数据！", id, length);
        default:
            return Reject(context, DecodeVerdict::BadPacket,
                          "错包（信道 %u）：包长 %d 字节，解压时发生未知错误！", id, length);
    }
    if (int(inflated) != expected) {
        return Reject(context, DecodeVerdict::BadPacket,
                      "错包（信道 %u）：包长 %d 字节，解压后包长 %d 字节，与包头中的原始包长 %d "
                      "字节不符！",
                      id, length, int(inflated), expected);
    }
    // Packets get room for their announced inflated length when they are
    // made; one built smaller than its header says cannot take the data.
    if (inflated > packet.payloadRoom()) {
        return Reject(context, DecodeVerdict::BadPacket,
                      "错包（信道 %u）：解压后包长 %d 字节，超出包缓冲区（%d 字节）！", id,
                      int(inflated), int(packet.payloadRoom()));
    }
    std::memcpy(packet.payload(), context.workBuffer(), inflated);
    packet.setFlags(packet.flags() & ~Packet::kCompressMask);
    packet.setPayloadLen(uint16_t(inflated));
    return DecodeVerdict::Ok;
}

}  // namespace

DecodeVerdict DecodePacket(DecodeContext& context, Packet& packet) {
    const uint32_t now = platform::TickCount();
    const uint32_t received = packet.receivedLen();
    context.lastRecvTick.set(now);
    context.bytesReceived.add(received);
    context.packetsReceived.add(1);

    // A runt or an overlong packet has no header to trust: nothing of it is
    // read, not even the channel.
    if (received < Packet::kHeaderSize ||
        received > std::min(Packet::kMaxSize, packet.capacity())) {
        return Reject(context, DecodeVerdict::LengthMismatch,
                      "错包：包长 %u 字节，不在 %u 至 %u 字节之间！", received, Packet::kHeaderSize,
                      Packet::kMaxSize);
    }
    const uint32_t id = packet.channelId();
    context.lastChannelId.set(id);
    context.lastType.set(packet.type());

    ChannelState* channel = context.findChannel(id);
    if (channel == nullptr)
        return Reject(context, DecodeVerdict::BadPacket, "错包（信道 %u）：该信道不在处理范围内！",
                      id);

    if ((packet.flags() & Packet::kFromTcp) == 0 && !TrackMulticast(context, *channel, packet, now))
        return DecodeVerdict::InactiveChannel;

    if (received != packet.totalLength()) {
        return Reject(context, DecodeVerdict::LengthMismatch,
                      "错包（信道 %u）：包长 %u 与包头指示的长度 %u 不符！", id, received,
                      packet.totalLength());
    }
    DecodeVerdict result = CheckChecksum(context, packet);
    if (result != DecodeVerdict::Ok) return result;
    // Sound as sent: this is what keeps a multicast channel counted as alive.
    if ((packet.flags() & Packet::kFromTcp) == 0) channel->lastRecvTick = now;
    result = Decrypt(context, *channel, packet);
    if (result == DecodeVerdict::Ok) result = Inflate(context, packet);
    if (result != DecodeVerdict::Ok) return result;

    const uint16_t decoded = packet.payloadLen();
    packet.setPlainLen(decoded);
    packet.setOrigLen(decoded);
    return DecodeVerdict::Ok;
}

PacketRoute DealPacket(DecodeContext& context, Packet& packet) {
    const DecodeVerdict verdict = DecodePacket(context, packet);
    if (verdict == DecodeVerdict::Ok)
        return RoutePacket(packet.type(), packet.flags(), context.options);
    if (verdict != DecodeVerdict::InactiveChannel)
        velk::logLimited(kModule, velk::LevelError, "decode packet failed!");
    return PacketRoute::Rejected;
}

int EncryptPayload(uint8_t* buffer, size_t capacity, size_t length, std::string_view key) {
    const size_t blocks = (length + Rc6::kBlockSize - 1) / Rc6::kBlockSize;
    const size_t rounded = blocks * Rc6::kBlockSize;
    if (rounded > capacity || rounded > size_t(INT32_MAX)) return -1;
    if (blocks == 0) return 0;
    uint8_t padded[Rc6::kKeySize];
    Rc6::KeyFromText(key, padded);
    Rc6(padded).encryptBlocks(buffer, buffer, blocks);
    return int(rounded);
}
