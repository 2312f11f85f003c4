/*
 * Helpers for the declaration and trade table tests, used together like this. Record builders fill
 * fixed-width fields, the packet builders wrap those records in type 23, 26 or 27 payloads, and
 * the tables' writes are checked two ways: by reading the file back with FileRecords, and through
 * file events that the fixture's observer collects. Events are only kept after Watch() and only
 * for .DBF paths. TakeWrites drains them, and Describe turns them into a short string that a test
 * can compare.
 */
#pragma once
// Shared pieces of the declaration and trade table tests: a quote host that
// records what the tables ask of the controller, packet and record builders,
// an independent reading of a table file's records, and a fixture with a fake
// clock, a log capture, a temporary directory, a box recorder and file
// faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/CRcvConf.h"
#include "dbf/CDbf.h"
#include "packet/Packet.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/UiHost.h"
#include "quotes/DetailedQuota.h"
#include "quotes/QuoteHost.h"
#include "quotes/QuoteRecords.h"
#include "quotes/QuoteTableSet.h"
#include "quotes/QuoteTables.h"
#include "runtime/ByteCodec.h"
#include "tests/support/RecordingUiHost.h"
#include "tests/support/TestSupport.h"

namespace decltest {

// Counts each reconnect, invalid-version report and new-version notice that a table asks for, so a
// test can assert on them; the version date is a fixed value.
class RecordingHost : public QuoteHost {
  public:
    const CRcvConf& config() const override { return conf; }
    int32_t GetVersionDate() override { return 20170213; }
    void ReportInvalidVersion() override { ++invalidVersions; }
    void SetNewVersionAvailable() override { ++newVersions; }
    void ReconnectTcp() override { ++reconnects; }

    QuoteTableSet tables;
    CRcvConf conf;
    int reconnects = 0;
    int invalidVersions = 0;
    int newVersions = 0;
};

using RecordingUiHost = testsupport::RecordingUiHost;

// --- records -------------------------------------------------------------------

template <size_t N>
inline void Put(char (&field)[N], const std::string& text) {
    // Pads with spaces and cuts to the field width, with no terminator: "OB" in a 2-byte field
    // fills it, and "1 " keeps its trailing space.
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

inline NQXYXX_OrderRec_t Xyxx(const std::string& code, int32_t number, char status = '1',
                              int64_t quantity = 1000, int32_t price = 12345,
                              const std::string& time = "093000") {
    NQXYXX_OrderRec_t r;
    Put(r.XYZQDM, code);
    Put(r.XYJYDY, "A00001");
    Put(r.XYYWLB, "OB");
    r.XYWTSL = quantity;
    r.XYWTJG = price;
    r.XYYDH = number;
    Put(r.XYWTSJ, time);
    r.XYJLZT = status;
    r.XYBYBZ = ' ';
    return r;
}

// The special record of NQXYXX.DBF carrying the data time.
inline NQXYXX_OrderRec_t XyxxSpecial(const std::string& time = "093000") {
    // Code "000000", number 0, a blank status and zero quantity and price; only the time varies.
    NQXYXX_OrderRec_t r = Xyxx("000000", 0, ' ', 0, 0, time);
    return r;
}

inline NQFGKSBXX_OrderRec_t Fgksbxx(const std::string& code, int32_t number, char status = '1',
                                    int64_t quantity = 500, const std::string& time = "100000") {
    NQFGKSBXX_OrderRec_t r;
    Put(r.FGKZQDM, code);
    Put(r.FGKJYDY, "B00002");
    Put(r.FGKZQLB, "A0");
    Put(r.FGKSBLB, "1 ");
    r.FGKWTSL = quantity;
    r.FGKWTJG = 8800;
    r.FGKYDH = number;
    Put(r.FGKWTSJ, time);
    r.FGKJLZT = status;
    r.FGKBYBZ = ' ';
    return r;
}

inline NQFGKSBXX_OrderRec_t FgksbxxSpecial(const std::string& time = "100000") {
    return Fgksbxx("000000", 0, ' ', 0, time);
}

inline NQFGKCJXX_TradeRec_t Trade(int32_t number, const std::string& time = "103000") {
    NQFGKCJXX_TradeRec_t t;
    // Starts from all spaces so that fields this builder does not set hold spaces rather than
    // leftover stack bytes.
    std::memset(&t, ' ', sizeof t);
    t.FGKCJXH = number;
    // Number 0 gets the special code "000000". Quantity and price follow the number, so Trade(3)
    // has quantity 300 and price 1003.
    Put(t.FGKZQDM, number == 0 ? "000000" : "430001");
    Put(t.FGKZQJC, "NAME");
    Put(t.FGKZQLB, "A0");
    Put(t.FGKBJYDY, "B00001");
    Put(t.FGKSDJYDY, "S00001");
    t.FGKCJSL = int64_t(100) * number;
    t.FGKCJJG = uint32_t(1000 + number);
    Put(t.FGKCJSJ, time);
    t.FGKBYBZ = ' ';
    return t;
}

// --- packets -------------------------------------------------------------------

template <typename Rec>
struct Entry {
    int32_t entryNo;
    int16_t operation;
    Rec rec;
};

// A decoded declaration packet (payloadLen = plainLen = origLen = payload).
template <typename Rec>
inline Packet::Ptr DeclarationPacket(int8_t type, int16_t mode, int32_t round, int32_t delta,
                                     int32_t totalCount, const std::vector<Entry<Rec>>& entries) {
    // Header plus entries: two NQXYXX.DBF entries give 18 + 2 * 44 = 106 bytes.
    const uint32_t length =
        uint32_t(sizeof(DeclarationHeader) + entries.size() * sizeof(DeclarationEntry<Rec>));
    Packet::Ptr p = Packet::Create(length);
    p->setType(type);
    // All three lengths are equal, so the packet reads as already decoded.
    p->setPayloadLen(uint16_t(length));
    p->setPlainLen(uint16_t(length));
    p->setOrigLen(uint16_t(length));
    DeclarationHeader h;
    // Zeroed so that the unused header bytes are 0.
    std::memset(&h, 0, sizeof h);
    h.totalCount = totalCount;
    h.mode = mode;
    h.round = round;
    h.delta = delta;
    std::memcpy(p->payload(), &h, sizeof h);
    uint8_t* at = p->payload() + sizeof h;
    for (const Entry<Rec>& e : entries) {
        // Builds the packed wire entry and copies it byte by byte, so the payload position needs
        // no alignment.
        DeclarationEntry<Rec> wire;
        wire.entryNo = e.entryNo;
        wire.operation = e.operation;
        wire.rec = e.rec;
        std::memcpy(at, &wire, sizeof wire);
        at += sizeof wire;
    }
    return p;
}

inline Packet::Ptr TradePacket(const std::vector<NQFGKCJXX_TradeRec_t>& trades) {
    const uint32_t length = uint32_t(trades.size() * sizeof(NQFGKCJXX_TradeRec_t));
    Packet::Ptr p = Packet::Create(length);
    p->setType(27);
    p->setPayloadLen(uint16_t(length));
    p->setPlainLen(uint16_t(length));
    p->setOrigLen(uint16_t(length));
    // An empty list gives a zero-length payload, and the copy is skipped.
    if (length > 0) std::memcpy(p->payload(), trades.data(), length);
    return p;
}

// --- reading a table file on our own -------------------------------------------

// The records of a table file as the header counts them (each its full image).
inline std::vector<std::string> FileRecords(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    std::vector<std::string> out;
    // Under 32 bytes there is no complete header, so no records are returned.
    if (bytes.size() < 32) return out;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // Little-endian dBASE header fields: record count at offset 4, header length at 8, record
    // length at 10.
    const uint32_t count = velk::bytes::LoadLe<uint32_t>(p + 4);
    const uint16_t headerLength = velk::bytes::LoadLe<uint16_t>(p + 8);
    const uint16_t recordLength = velk::bytes::LoadLe<uint16_t>(p + 10);
    for (uint32_t i = 0; i < count; ++i) {
        // Records follow the header back to back: record i starts at headerLength + i *
        // recordLength.
        const size_t at = size_t(headerLength) + size_t(recordLength) * i;
        // Stops at the first record the file does not fully hold, so a cut-short file yields fewer
        // records than the header counts.
        if (at + recordLength > bytes.size()) break;
        out.push_back(bytes.substr(at, recordLength));
    }
    return out;
}

inline std::string Field(QuoteTableId id, int field, const std::string& image) {
    return std::string(FieldText(id, field, image));
}

// One file operation as the observer saw it.
struct FileEvent {
    platform::FileOp op;
    size_t bytes;
};

class TableFixture : public ::testing::Test {
  protected:
    TableFixture() {
        tableWriteFailures = 0;
        platform::faults::SetFileObserver(
            [this](platform::FileOp op, const std::string& path, size_t bytes) {
                if (watching && path.find(".DBF") != std::string::npos)
                    events.push_back({op, bytes});
            });
    }
    ~TableFixture() override { tableWriteFailures = 0; }

    std::string Path(const std::string& name) const { return dir.file(name); }
    // Writes (with their byte counts) and flushes since the last call.
    std::vector<FileEvent> TakeWrites() {
        std::vector<FileEvent> out;
        for (const FileEvent& e : events) {
            if (e.op == platform::FileOp::Write || e.op == platform::FileOp::Flush)
                out.push_back(e);
        }
        events.clear();
        return out;
    }
    static std::string Describe(const std::vector<FileEvent>& writes) {
        std::string out;
        for (const FileEvent& e : writes) {
            // Each write becomes W plus its byte count and each flush F, so a 44-byte write
            // followed by a flush reads "W44 F".
            out += e.op == platform::FileOp::Flush ? "F" : "W" + std::to_string(e.bytes);
            out += ' ';
        }
        // Drops the trailing space; no events give an empty string.
        if (!out.empty()) out.pop_back();
        return out;
    }
    void Watch() {
        // Forgets events recorded before watching starts, so setup writes do not count.
        events.clear();
        watching = true;
    }

    platform::ScopedFakeClock clock;
    testsupport::CaptureAppender log;
    testsupport::TempDir dir;
    RecordingUiHost ui;
    platform::faults::ScopedFileFaults faults;
    std::vector<FileEvent> events;
    bool watching = false;
};

}  // namespace decltest
