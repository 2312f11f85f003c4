/*
 * Builds packets by hand: a 20-byte little-endian header with the channel id at offset 0, the
 * sequence number at 4, type and flags at 8 and 9, the three 16-bit lengths at 10, 12 and 14 and
 * the checksum at 16, then the body appended unchanged. ClearPacketBytes sets all three lengths to
 * the payload size and leaves the checksum at zero.
 */
#include "tests/support/WirePacket.h"

namespace testsupport {
namespace {

// Only the low 16 bits of v are written: 0x1234 becomes the bytes 34 12.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Low byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> WireBytes(const WireHeader& h, const uint8_t* body, size_t size) {
    std::vector<uint8_t> b(20, 0);
    Put32(b, 0, h.channelId);
    Put32(b, 4, h.seqNo);
    b[8] = uint8_t(h.type);
    b[9] = h.flags;
    Put16(b, 10, h.payloadLen);
    Put16(b, 12, h.plainLen);
    Put16(b, 14, h.origLen);
    Put32(b, 16, h.checksum);
    // With size 0 the body is never read, so it may be null.
    if (size > 0) b.insert(b.end(), body, body + size);
    return b;
}

std::vector<uint8_t> ClearPacketBytes(uint32_t channelId, uint32_t seqNo, int8_t type,
                                      uint8_t flags, const uint8_t* payload, size_t size) {
    WireHeader h;
    h.channelId = channelId;
    h.seqNo = seqNo;
    h.type = type;
    h.flags = flags;
    h.payloadLen = h.plainLen = h.origLen = uint16_t(size);
    return WireBytes(h, payload, size);
}

}  // namespace testsupport
