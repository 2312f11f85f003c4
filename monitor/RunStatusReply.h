#pragma once
// The RunStatus reply: the station's communication state, counters, market
// state and table counts and times, one field per line in a fixed order.
// A single space stands where a value does not apply: the server fields
// when no table comes over TCP, the channel fields when the snapshot tables
// do not come by multicast, the interface fields without interface binding.
#include <string>

#include "config/CRcvConf.h"
#include "monitor/QueryHost.h"

// GBK bytes.
std::string RunStatusReply(const CRcvConf& conf, const MonitorStatus& status);
