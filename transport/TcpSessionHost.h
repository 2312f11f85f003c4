#pragma once
// What the TCP session needs of the receive controller: the packet queue it
// hands every packet to, and the two requests it sends at the start of every
// connection. Both are built at that moment, because the password and the
// number of non-public trades held change while the station runs.
#include "transport/PacketSink.h"
#include "transport/SessionRequests.h"

class TcpSessionHost : public PacketSink {
  public:
    // The log-on request (type 1, 69 bytes).
    virtual void BuildLogonRequest(SessionRequest& out) = 0;
    // The table subscription (type 61, 156 bytes).
    virtual void BuildTableSubscription(SessionRequest& out) = 0;
};
