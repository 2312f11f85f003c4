#pragma once
// Packets as the master station puts them on the wire, written out byte by
// byte from the format (a 20-byte little-endian header, then the payload),
// never through the station's own packet class, so that a fault in that
// class cannot hide behind a test that builds its input with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WireHeader {
    uint32_t channelId = 0;
    uint32_t seqNo = 0;
    int8_t type = 0;
    uint8_t flags = 0;
    uint16_t payloadLen = 0;  // bytes that follow the header
    uint16_t plainLen = 0;    // after deciphering
    uint16_t origLen = 0;     // after inflating
    uint32_t checksum = 0;
};

// The header followed by the body as given.
std::vector<uint8_t> WireBytes(const WireHeader& header, const uint8_t* body, size_t size);

// A packet in the clear: the three lengths equal to the payload's, no
// checksum.
std::vector<uint8_t> ClearPacketBytes(uint32_t channelId, uint32_t seqNo, int8_t type,
                                      uint8_t flags, const uint8_t* payload, size_t size);
inline std::vector<uint8_t> ClearPacketBytes(uint32_t channelId, uint32_t seqNo, int8_t type,
                                             uint8_t flags, const std::vector<uint8_t>& payload) {
    return ClearPacketBytes(channelId, seqNo, type, flags, payload.data(), payload.size());
}
inline std::vector<uint8_t> ClearPacketBytes(uint32_t channelId, uint32_t seqNo, int8_t type,
                                             uint8_t flags, const std::string& payload) {
    return ClearPacketBytes(channelId, seqNo, type, flags,
                            reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

}  // namespace testsupport
