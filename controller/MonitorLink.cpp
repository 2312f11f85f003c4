/*
 * Fills the monitor service's MonitorStatus from the receive controller: its counters, the current
 * TCP server, and the primary and backup channels. When the controller has a quote handler, it
 * also copies that handler's market state, open time, and one count and time per quote table.
 * Config, exit state and version date are passed straight through.
 */
#include "controller/MonitorLink.h"

#include "controller/RcvController.h"
#include "quotes/TyQuotaHandler.h"

namespace {

void ReadChannel(const ChannelState* c, MonitorChannel* out) {
    // A missing channel only clears present and leaves the other members as they were.
    out->present = c != nullptr;
    if (c == nullptr) return;
    out->channelId = c->channelId;
    out->groupAddr = c->groupAddr;
    out->port = c->port;
    out->nicAddr = c->nicAddr;
}

MonitorTable ReadTable(TyQuotaHandler& q, QuoteTableId id) {
    // Pairs a table's record count with its quote time.
    return MonitorTable{q.context().tableCount(id), q.quoteTimes().get(id)};
}

}  // namespace

const CRcvConf& MonitorLink::config() const {
    return c_->GetConfig();
}

bool MonitorLink::IsExiting() const {
    return c_->IsExiting();
}

int32_t MonitorLink::GetVersionDate() const {
    return RcvController::GetVersionDate();
}

void MonitorLink::ReadStatus(MonitorStatus* out) {
    RcvController& c = *c_;
    out->tcpStatus = c.GetTcpStatus();
    out->stationId = c.GetStationId();
    ServerInfo server;
    // When there is no current server, server keeps its default values, and they are copied
    // anyway.
    out->hasServer = c.GetCurrentServer(&server);
    out->serverAddress = server.serverAddr;
    out->serverPort = server.port;
    out->mcastStatus = c.GetMcastStatus();
    ReadChannel(c.GetChannel(c.GetPrimaryIndex()), &out->primary);
    ReadChannel(c.GetChannel(c.GetBackupIndex()), &out->backup);
    out->queueLength = c.GetQueueLength();
    out->outOfOrderPackets = c.GetOutOfOrderPackets();
    out->bytesReceived = c.GetBytesReceived();
    out->packetsReceived = c.GetPacketsReceived();
    out->errorPackets = c.GetErrorPackets();
    out->lostPackets = c.GetLostPackets();
    // Without a quote handler the market fields keep whatever out already held.
    if (TyQuotaHandler* q = c.GetQuoteHandler()) {
        out->marketStateText = q->GetMarketStateText();
        out->openTimeText = q->openTimeText();
        out->nqxx = ReadTable(*q, kNqxx);
        out->nqhq = ReadTable(*q, kNqhq);
        out->nqxyxx = ReadTable(*q, kNqxyxx);
        out->nqzsxx = ReadTable(*q, kNqzsxx);
        out->nqfgksbxx = ReadTable(*q, kNqfgksbxx);
        out->nqfgkcjxx = ReadTable(*q, kNqfgkcjxx);
    }
    out->receivedFileCount = c.GetReceivedFileCount();
}
