#pragma once
// A snapshot table (NQHQ.DBF, NQXX.DBF, NQZSXX.DBF): the master station
// numbers its snapshot record by record, record n of the snapshot being
// record n of the table and record 0 the special record, and sends it over
// and over in rounds that end with record 0.
//
// The whole table is kept in memory as an array of binary records. Nothing
// reaches the file before a first complete snapshot has arrived; then the
// whole table is written once, and from then on only the range of records
// that changed (after every packet, or once per round with savePerRound).
// After the market's close mark (NQHQ.DBF only) the whole table is written
// again: when a complete snapshot has arrived since the mark, and at the
// latest about once a minute while records keep coming.
//
// A whole-table write that fails (a full disk) leaves the count in the file
// wrong; the whole table is written again at the next write once a second
// until it succeeds, and range writes wait for it. A file deleted or moved
// away under us is recreated and written whole from memory.
//
// Used by the quote handler's thread alone.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbf/CDbf.h"
#include "packet/Packet.h"
#include "quotes/QuoteContext.h"
#include "quotes/QuoteRecords.h"
#include "quotes/QuoteTableState.h"
#include "quotes/TableWatch.h"
#include "quotes/WholeRewrite.h"

// What is particular to each snapshot table's packets and writes.
template <typename T>
struct SnapshotTableTraits;
template <>
struct SnapshotTableTraits<SnapshotRec_t> {
    static constexpr size_t kHeaderBytes = 4;     // totalCount
    static constexpr size_t kBlockRecords = 179;  // 63,724 bytes per write call
};
template <>
struct SnapshotTableTraits<ZqxxRec_t> {
    static constexpr size_t kHeaderBytes = 8;     // totalCount, 4 bytes not read
    static constexpr size_t kBlockRecords = 239;  // 63,813 bytes
};
template <>
struct SnapshotTableTraits<NQZSXX_OrderRec_t> {
    static constexpr size_t kHeaderBytes = 8;
    static constexpr size_t kBlockRecords = 1422;  // 63,990 bytes
};

// Where a snapshot table stands. Loading → Live → (NQHQ.DBF only) Closed at
// the first close mark, Closed → CloseCopied once the close copy is written;
// there is no way back. A change of the record count in any state but
// Loading clears the in-memory table and awaits a whole snapshot of the new
// size (the *Reloading twin of the state), after which the state goes on.
enum class SnapshotState : uint8_t {
    Loading,               // no whole snapshot yet: nothing reaches the file
    Live,                  // the records each packet (or round) changed are written
    LiveReloading,         //   ... awaiting a whole snapshot of a new size
    Closed,                // after the close mark: the whole table is rewritten
    ClosedReloading,       //   ... awaiting a whole snapshot of a new size
    CloseCopied,           // closed, and the close copy has been written
    CloseCopiedReloading,  //   ... awaiting a whole snapshot of a new size
};

// The state that awaits a whole snapshot of a new size, and the one it goes
// back to once that snapshot is written.
constexpr SnapshotState Reloading(SnapshotState s) {
    switch (s) {
        case SnapshotState::Live:
            return SnapshotState::LiveReloading;
        case SnapshotState::Closed:
            return SnapshotState::ClosedReloading;
        case SnapshotState::CloseCopied:
            return SnapshotState::CloseCopiedReloading;
        default:
            return s;
    }
}
constexpr SnapshotState Reloaded(SnapshotState s) {
    switch (s) {
        case SnapshotState::LiveReloading:
            return SnapshotState::Live;
        case SnapshotState::ClosedReloading:
            return SnapshotState::Closed;
        case SnapshotState::CloseCopiedReloading:
            return SnapshotState::CloseCopied;
        default:
            return s;
    }
}

template <typename T>
class Quota : public QuoteTableState {
  public:
    using Traits = SnapshotTableTraits<T>;
    static constexpr QuoteTableId kTable = QuoteRecordTraits<T>::table;
    static constexpr size_t kHeaderBytes = Traits::kHeaderBytes;
    static constexpr size_t kEntryBytes = 4 + sizeof(T);  // recordNo, record
    static constexpr size_t kBlockRecords = Traits::kBlockRecords;
    static constexpr size_t kRecordBytes = kImageLength<T>;
    // The largest record count a round may announce. The master station sends
    // a few ten thousand records per table; a count beyond this is a damaged
    // packet, and the in-memory table is not resized for it.
    static constexpr int32_t kMaxRecords = 1000000;
    // After the close mark the whole table is rewritten at the latest this
    // long after the previous whole-table write.
    static constexpr uint32_t kCloseRewriteMs = 60000;
    static constexpr int32_t kNothingHigh = INT32_MIN;
    static constexpr int32_t kNothingLow = INT32_MAX;

    explicit Quota(QuoteContext& context);
    Quota(const Quota&) = delete;
    Quota& operator=(const Quota&) = delete;

    // Opens the table object at path and checks its special record; 0 or -1
    // (logged, or shown in the special-record box).
    int open(CDbf& table, const std::string& path) override;
    // One snapshot packet of the table's type.
    void onPacket(const Packet& packet) override;
    // Stores record r and writes what the table's state calls for; 0 or a
    // failure code (-1 for a record number outside the table).
    int storeRecord(int32_t r, const T& record, bool closeMark, bool isLast);
    // Records 1.., then the special record, then the count; closes and
    // reopens the table.
    int writeAll();
    // The records changed since the last range write.
    int writeRange();
    // Records first .. first + count - 1, in blocks of kBlockRecords.
    int writeRecords(int32_t first, int32_t count);

    // --- state, for the handler's status and for tests ----------------------
    bool isOpen() const { return table_ != nullptr; }
    SnapshotState state() const { return state_; }
    bool firstRound() const { return state_ == SnapshotState::Loading; }
    // The close mark has been seen (NQHQ.DBF).
    bool closed() const { return state_ >= SnapshotState::Closed; }
    // After a change of the record count: a whole snapshot of the new size is
    // awaited before anything is written again.
    bool reloading() const { return Reloaded(state_) != state_; }
    int32_t expectedCount() const { return expectedCount_; }
    int32_t fileCount() const { return fileCount_; }
    int32_t dirtyLow() const { return dirtyLow_; }
    int32_t dirtyHigh() const { return dirtyHigh_; }
    int32_t firstRoundReceived() const { return firstRoundReceived_; }
    int32_t closeReceived() const { return closeReceived_; }
    bool closeCopySaved() const { return state_ >= SnapshotState::CloseCopied; }
    // A whole-table write failed and is waiting for its retry.
    bool rewritePending() const { return rewrite_.pending(); }
    int32_t tableId() const { return tableId_; }
    std::span<const CQuotaRec<T>> records() const { return records_; }

  private:
    bool acceptCount(int32_t totalCount);
    bool resize(int32_t count);
    // An entry not taken: logged (with its number when outOfRange), and the
    // packet's other records still written when it was the last.
    void dropEntry(int32_t r, bool isLast, bool outOfRange = true);
    void saveCopy(const char* kind, const char* doneText) const;
    // writeAll, noting its failure for a later retry, and recreating the
    // file first when it was lost.
    int writeWhole();
    // What the live state writes after a packet or a round: the range, or
    // the whole table while a rewrite is pending (when its retry is due).
    int writeChanges();
    // Opens (creating) the file at our path after the old one was lost.
    bool reopenLostFile();
    void resetDirty() {
        dirtyHigh_ = kNothingHigh;
        dirtyLow_ = kNothingLow;
    }

    SnapshotState state_ = SnapshotState::Loading;
    bool reportedUnopened_ = false;
    CDbf* table_ = nullptr;
    int32_t dirtyHigh_ = kNothingHigh;
    int32_t dirtyLow_ = kNothingLow;
    int32_t fileCount_ = 0;
    int32_t expectedCount_ = 0;
    int32_t firstRoundReceived_ = 0;
    int32_t closeReceived_ = 0;
    uint32_t closeTick_ = 0;
    std::vector<CQuotaRec<T>> records_;
    int32_t tableId_ = 6;

    QuoteContext& context_;
    std::string path_;
    std::vector<char> block_;  // one write call's worth of record images
    WholeRewrite rewrite_;
    TableWatch watch_;
    bool fileLost_ = false;  // the file went away and is not yet recreated
};

extern template class Quota<SnapshotRec_t>;
extern template class Quota<ZqxxRec_t>;
extern template class Quota<NQZSXX_OrderRec_t>;
