#pragma once
// Where the receivers hand every packet they read: the receive controller's
// bounded queue. The receivers know only this, so transport stays below the
// controller.
#include "packet/Packet.h"

class PacketSink {
  public:
    virtual ~PacketSink() = default;
    // Queues the packet; blocks while the queue is full. -1 when the packet
    // was dropped because the station is stopping.
    virtual int EnqueuePacket(const Packet::Ptr& packet) = 0;
    // A receiver lost its socket (receiving false) or has it back (true);
    // the multicast status shows a channel that cannot receive.
    virtual void ReceiverState(uint32_t channelId, bool receiving) {
        (void)channelId;
        (void)receiving;
    }
};
