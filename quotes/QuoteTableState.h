#pragma once
// What the quote handler asks of every table state, whatever its family: to
// open its table file at start-up, and to take the packets of its type.
// Quota (snapshot tables), DetailedQuota (declaration tables) and CJQuota
// (the trade table) answer it; the handler finds them by QuoteTableId.
#include <string>

#include "dbf/CDbf.h"
#include "packet/Packet.h"

class QuoteTableState {
  public:
    virtual ~QuoteTableState() = default;

    // Opens the table file at path with the handler's table object and checks
    // (or loads) it; 0, or -1 with the failure logged.
    virtual int open(CDbf& table, const std::string& path) = 0;
    // One decoded packet of the table's type.
    virtual void onPacket(const Packet& packet) = 0;
};
