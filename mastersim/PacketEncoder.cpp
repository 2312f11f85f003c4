/*
 * Builds the simulator's outgoing packets. encode optionally deflates the plaintext into a work
 * buffer, optionally pads it to 16-byte blocks and enciphers it, then computes one checksum over
 * the bytes as sent and writes a little-endian header in front. RoundPacker cuts a run of
 * fixed-size entries, each group behind a repeated prefix, into as many packets as needed. It
 * draws each packet's flags from an encoding mix and remembers a compression ratio per packet type
 * to size the next compressed packet. The zlib stream is created on first use and reset for every
 * later packet, so one encoder serves many calls.
 */
#include "mastersim/PacketEncoder.h"

#include <algorithm>
#include <cstring>

#include "mastersim/Layout.h"
#include "packet/DecodePacket.h"

namespace mastersim {

// Rejects any bit outside the four known flags, and rejects asking for both CRC32 and Adler32 at
// once, because the header has room for only one checksum.
bool ValidEncoding(uint8_t flags) {
    if ((flags & ~uint8_t(kZlib | kRc6 | kCrc32 | kAdler32)) != 0) return false;
    return (flags & (kCrc32 | kAdler32)) != (kCrc32 | kAdler32);
}

// The header layout is: channel at 0, sequence at 4, type at 8, flags at 9, the three lengths at
// 10, 12 and 14, and the checksum at 16 through 19, all little-endian.
Header ReadHeader(const uint8_t* b) {
    Header h;
    h.channelId = LoadLe<uint32_t>(b);
    h.seqNo = LoadLe<uint32_t>(b + 4);
    h.type = int8_t(b[8]);
    h.flags = b[9];
    h.payloadLen = LoadLe<uint16_t>(b + 10);
    h.plainLen = LoadLe<uint16_t>(b + 12);
    h.origLen = LoadLe<uint16_t>(b + 14);
    h.checksum = LoadLe<uint32_t>(b + 16);
    return h;
}

void WriteHeader(const Header& h, uint8_t* b) {
    StoreLe<uint32_t>(b, h.channelId);
    StoreLe<uint32_t>(b + 4, h.seqNo);
    b[8] = uint8_t(h.type);
    b[9] = h.flags;
    StoreLe<uint16_t>(b + 10, h.payloadLen);
    StoreLe<uint16_t>(b + 12, h.plainLen);
    StoreLe<uint16_t>(b + 14, h.origLen);
    StoreLe<uint32_t>(b + 16, h.checksum);
}

// Only the first eight bytes change. The checksum covers the payload alone, so an encoded packet
// can be given its channel and sequence number afterwards without redoing the checksum.
void SetChannelAndSeq(uint8_t* b, uint32_t channelId, uint32_t seqNo) {
    StoreLe<uint32_t>(b, channelId);
    StoreLe<uint32_t>(b + 4, seqNo);
}

PacketEncoder::PacketEncoder(int zlibLevel) : level_(zlibLevel), work_(kMaxPayload + 16) {}

PacketEncoder::~PacketEncoder() {
    if (zsReady_) deflateEnd(&zs_);
}

Wire PacketEncoder::encode(int8_t type, uint8_t flags, const uint8_t* plain, size_t length) {
    // MaxPlain depends on the flags. Every failure returns a null Wire rather than a short packet.
    if (!ValidEncoding(flags) || length > MaxPlain(flags)) return nullptr;
    const uint8_t* data = plain;
    size_t n = length;
    if ((flags & kZlib) != 0) {
        // deflateInit runs only once, and deflateEnd in the destructor is guarded by zsReady_ to
        // match. After that, deflateReset reuses the stream's allocations.
        if (!zsReady_) {
            if (deflateInit(&zs_, level_) != Z_OK) return nullptr;
            zsReady_ = true;
        } else {
            deflateReset(&zs_);
        }
        // zlib's API takes a non-const input pointer but only reads through it.
        zs_.next_in = const_cast<Bytef*>(plain);
        zs_.avail_in = uInt(length);
        zs_.next_out = work_.data();
        // Room for exactly one largest payload: a stream that needs more
        // stops early, which is also the cheapest way to find out.
        zs_.avail_out = uInt(kMaxPayload);
        // Z_FINISH must finish the whole stream within the kMaxPayload output budget. Anything
        // short of Z_STREAM_END means the compressed data does not fit.
        if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) return nullptr;
        data = work_.data();
        n = kMaxPayload - zs_.avail_out;
    }

    // RC6 rounds up to whole 16-byte blocks: n=7 sends 16, n=16 sends 16, and n=0 sends 0. This
    // padding can push a payload past the limit, which is why sent is checked again on the next
    // line.
    const size_t sent = (flags & kRc6) != 0 ? (n + 15) / 16 * 16 : n;
    if (sent > kMaxPayload) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>(kHeaderSize + sent, 0);
    uint8_t* payload = bytes->data() + kHeaderSize;
    // When length is 0, data may point at nothing, so the copy is skipped.
    if (n > 0) std::memcpy(payload, data, n);
    if ((flags & kRc6) != 0) {
        // The bytes after the plaintext up to the block boundary are zero
        // (the vector was cleared) and are enciphered with the last block.
        if (EncryptPayload(payload, sent, n, kChannelKey) != int(sent)) return nullptr;
    }

    Header h;
    h.type = type;
    h.flags = flags;
    // There are three lengths: payloadLen is the bytes on the wire, plainLen is the bytes after
    // deciphering (the deflate output), and origLen is the bytes after inflating.
    h.payloadLen = uint16_t(sent);
    h.plainLen = uint16_t(n);
    h.origLen = uint16_t(length);
    // The checksum covers the sent, enciphered payload. CRC32 starts from 0 and Adler32 from 1, as
    // zlib expects.
    if ((flags & kCrc32) != 0) h.checksum = uint32_t(crc32(0L, payload, uInt(sent)));
    if ((flags & kAdler32) != 0) h.checksum = uint32_t(adler32(1L, payload, uInt(sent)));
    WriteHeader(h, bytes->data());
    return bytes;
}

// Appends packets to out and returns how many were added, or -1 when one entry plus the prefix
// cannot fit or an encode fails. Any packets pushed before such a failure remain in out.
int RoundPacker::pack(int8_t type, const std::vector<uint8_t>& prefix, const uint8_t* entries,
                      size_t entrySize, size_t count, std::vector<Wire>& out) {
    size_t done = 0;
    int packets = 0;
    // There is one running ratio per packet type, indexed by the low seven bits. It is updated
    // after every compressed packet of that type.
    double& ratio = ratio_[uint8_t(type) & 0x7F];
    while (done < count) {
        const uint8_t flags = mix_.next();
        const size_t maxPlain = PacketEncoder::MaxPlain(flags);
        if (prefix.size() + entrySize > maxPlain) return -1;
        // The entry count that would fit uncompressed is also the cap for compressed packets.
        size_t n = std::min((maxPlain - prefix.size()) / entrySize, count - done);
        if ((flags & kZlib) != 0) {
            // Aim a little below the largest payload with the ratio seen so
            // far, so that the first try nearly always fits.
            const double r = ratio > 0 ? ratio : 0.4;
            // Entry count is estimated from the ratio of compressed to plain bytes. With a ratio
            // of 0.5, the plaintext aims at about 1.94 times kMaxPayload minus the prefix, and
            // never fewer than one entry.
            const double budget = double(kMaxPayload) * 0.97 / r - double(prefix.size());
            n = std::min(n, std::max<size_t>(1, size_t(std::max(budget, 0.0)) / entrySize));
        }
        Wire wire;
        for (;;) {
            plain_.assign(prefix.begin(), prefix.end());
            plain_.insert(plain_.end(), entries + done * entrySize,
                          entries + (done + n) * entrySize);
            wire = encoder_.encode(type, flags, plain_.data(), plain_.size());
            // Each failed try keeps four fifths of the entries, for example 100, then 80, then 64.
            // A single entry that still fails ends the run with -1.
            if (wire != nullptr || n == 1) break;
            n = std::max<size_t>(1, n * 4 / 5);
        }
        if (wire == nullptr) return -1;
        if ((flags & kZlib) != 0) {
            const Header h = ReadHeader(wire->data());
            // plainLen is the deflate output before padding, so the stored ratio is compressed
            // bytes over input bytes.
            ratio = double(h.plainLen) / double(plain_.size());
        }
        out.push_back(std::move(wire));
        done += n;
        ++packets;
    }
    return packets;
}

}  // namespace mastersim
