#pragma once
// The check-and-decode step that every received packet passes on the
// controller's worker thread, the per-packet step around it that names where
// a good packet goes, and the sending side's encipherment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packet/DecodeContext.h"
#include "packet/Packet.h"
#include "packet/PacketTypes.h"

// What DecodePacket found.
enum class DecodeVerdict {
    Ok,               // decoded in place
    BadPacket,        // channel, checksum or method wrong, or the payload does not decode
    LengthMismatch,   // runt, overlong, or not the length its header says
    InactiveChannel,  // a multicast packet of the channel not in use: dropped silently
};

// Checks a received packet and decodes it in place: bookkeeping, channel,
// active-channel filter, sequence tracking, length, checksum, RC6, zlib.
// On Ok the method bits are clear and payloadLen, plainLen and origLen all
// hold the decoded payload's length. Worker thread only.
DecodeVerdict DecodePacket(DecodeContext& context, Packet& packet);

// The controller's per-packet step: decodes, logs a failed decode, and gives
// the route of a good packet by its type (PacketRoute::Rejected for one that
// failed). The caller dispatches; a caller that only counts ignores the route.
PacketRoute DealPacket(DecodeContext& context, Packet& packet);

// Enciphers the first length bytes of buffer for sending, block by block, the
// last block including the bytes after them up to the next multiple of 16
// (the sender clears its buffer beforehand). Returns that rounded length, for
// payloadLen, or -1 when it would not fit in the capacity bytes of buffer.
int EncryptPayload(uint8_t* buffer, size_t capacity, size_t length, std::string_view key);
