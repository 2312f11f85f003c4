/*
 * Owns the quote handler's six table states, which all share one context, and opens the received
 * tables in their opening order. It runs a worker thread that drains a bounded packet queue.
 * putPacket blocks under lock_ while the queue is full; the worker pops one packet, signals space,
 * and handles it outside the lock. dealPacket gives types 11 and 12 to the market state, and any
 * other known type to that type's table state when its switch lets packets through. stop sets the
 * shared flag that both the worker loop and waiting producers test.
 */
#include "quotes/TyQuotaHandler.h"

#include "runtime/LogLimiter.h"
#include "runtime/SimpleLogger.h"

namespace {

constexpr const char* kModule = "TyQuotaHandler";

// Logs an opening step's failure; true when the step succeeded.
bool Opened(int result, const char* failure) {
    if (result == 0) return true;
    velk::log(kModule, velk::LevelError, "%s", failure);
    return false;
}

}  // namespace

// host_ is declared before context_, so *host_ is valid when context_ is built. states_ lists the
// members in QuoteTableId order, because state(id) indexes it directly.
TyQuotaHandler::TyQuotaHandler(velk::concurrent::SharedPtr<QuoteHost> host)
    : host_(host),
      context_(*host_),
      market_(context_),
      nqhq_(context_),
      nqxyxx_(kNqxyxx, context_),
      nqzsxx_(context_),
      nqxx_(context_),
      nqfgkcjxx_(context_),
      nqfgksbxx_(kNqfgksbxx, context_),
      states_{&nqhq_, &nqxyxx_, &nqzsxx_, &nqxx_, &nqfgksbxx_, &nqfgkcjxx_} {}

QuoteConfig QuoteConfig::From(const CRcvConf& conf) {
    QuoteConfig config;
    config.correctClock = conf.hasFlag(CRcvConf::kFlagClockCorrection);
    for (const QuoteTableInfo& t : kQuoteTables) config.tablePaths[t.id] = QuoteTablePath(t, conf);
    return config;
}

TyQuotaHandler::~TyQuotaHandler() {
    stop();
    join();
}

int TyQuotaHandler::init(const QuoteConfig& config) {
    config_ = config;
    market_.setCorrectClock(config.correctClock);
    const CRcvConf& conf = context_.config();
    // The opening order is not the id order. A failure here returns at once, so tables later in
    // the order are neither opened nor created.
    for (QuoteTableId id : kQuoteTableOpenOrder) {
        const QuoteTableInfo& t = QuoteTable(id);
        // A table whose switch is off counts as opened and is left alone.
        if (!QuoteTableReceived(t, conf)) continue;
        if (!Opened(state(id).open(tables_[id], tablePath(id)), t.openFailure)) return -1;
    }
    return 0;
}

int TyQuotaHandler::start() {
    // A worker left from an earlier start is joined first, so a restart never runs two workers on
    // one queue.
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
    // The flag must be cleared before the thread exists, or run would see the old stop request and
    // end at once.
    context_.setStopRequested(false);
    thread_.reset(new velk::concurrent::Thread(this, &TyQuotaHandler::run, "TyQuotaHandler"));
    return 0;
}

void TyQuotaHandler::stop() {
    // Under the lock, so a putPacket between its test of the flag and its
    // wait cannot miss the notification.
    velk::concurrent::MutexLock guard(lock_);
    context_.setStopRequested(true);
    spaceCondition_.notifyAll();
}

void TyQuotaHandler::join() {
    if (thread_) thread_->join();
}

int TyQuotaHandler::putPacket(const Packet::Ptr& packet) {
    velk::concurrent::MutexLock guard(lock_);
    // Once stop is requested, the loop no longer waits and the packet is appended beyond the
    // limit.
    while (queue_.size() >= kQueueLimit && !context_.stopRequested()) {
        spaceCondition_.wait(lock_);
    }
    queue_.push_back(packet);
    dataCondition_.notify();
    return 0;
}

int TyQuotaHandler::queueLength() const {
    velk::concurrent::MutexLock guard(lock_);
    return int(queue_.size());
}

void TyQuotaHandler::run() {
    while (!context_.stopRequested()) {
        Packet::Ptr packet;
        {
            velk::concurrent::MutexLock guard(lock_);
            if (queue_.empty()) {
                // The timed wait lets the loop test the stop flag at least every kIdleWaitMs,
                // since stop does not signal dataCondition_.
                dataCondition_.waitFor(lock_, kIdleWaitMs);
                continue;
            }
            packet = queue_.front();
            queue_.pop_front();
            spaceCondition_.notify();
        }
        // The packet is handled without the lock, so producers can keep queueing while a table
        // writes.
        dealPacket(packet);
    }
    // What is still queued is dropped unhandled.
    velk::concurrent::MutexLock guard(lock_);
    queue_.clear();
}

int TyQuotaHandler::dealPacket(const Packet::Ptr& packet) {
    if (!packet) return 0;
    const Packet& p = *packet;
    switch (p.type()) {
        case 11:
            market_.onSystemInfo(p);
            return 0;
        case 12:
            market_.onMarketState(p);
            return 0;
    }
    // A type with no table is warned about through the rate limiter. A known type whose switch
    // refuses its packets is dropped without a log line.
    const QuoteTableInfo* t = QuoteTableForPacketType(p.type());
    if (t == nullptr) {
        velk::logLimited(kModule, velk::LevelWarn, "unkown packet type %d", int(p.type()));
    } else if (QuoteTablePacketsTaken(*t, context_.config())) {
        state(t->id).onPacket(p);
    }
    return 0;
}
