#pragma once
// The six tables the station publishes: their numbers, what feeds them, where
// the configuration names them, in which order they are opened and published,
// and their record layouts. kQuoteTables is the one place per table; the quote
// handler's dispatch, the opening at start-up, the switch tests, the paths,
// the counts and the times all follow it. The layouts are compile-time tables
// so that the record formatter (QuoteRecords.h) can be checked against them
// by the compiler; the DbfSchema arrays that CDbf takes are built from the
// same tables once.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "config/CRcvConf.h"
#include "dbf/CDbfFieldDef.h"

// The one order of the tables: the index of a table's object in the quote
// handler's table set, of its schema, of its record count and its data time.
enum QuoteTableId : int32_t {
    kNqhq = 0,       // NQHQ.DBF security quotes
    kNqxyxx = 1,     // NQXYXX.DBF agreement-transfer investor declarations
    kNqzsxx = 2,     // NQZSXX.DBF market-making declarations
    kNqxx = 3,       // NQXX.DBF security information
    kNqfgksbxx = 4,  // NQFGKSBXX.DBF non-public declarations
    kNqfgkcjxx = 5,  // NQFGKCJXX.DBF non-public trades
};
inline constexpr int kQuoteTableCount = 6;

constexpr bool IsQuoteTableId(int id) {
    return id >= 0 && id < kQuoteTableCount;
}

// How records reach a table's file.
enum class QuoteFamily {
    Snapshot,     // record n of the master station's snapshot is record n
    Declaration,  // keyed records, appended or rewritten in place
    Trade,        // appended in trade-number order
};

// One field of a table's record, as a constant.
struct QuoteFieldLayout {
    const char* name;
    char type;  // 'C', 'N', 'D'
    int32_t offset;
    uint8_t width;
    uint8_t decimals;
};

// What is particular to one table besides its fields.
struct QuoteTableInfo {
    QuoteTableId id;
    const char* fileName;  // "NQHQ.DBF"
    const char* title;     // what the table holds, for the operator
    int8_t packetType;     // packet type that feeds the table
    // The configuration's path of the table, and its key.
    std::string CRcvConf::*path;
    const char* pathKey;
    // The configuration switch the table depends on, and its key; nullptr:
    // always received (see QuoteTableReceived below).
    int32_t CRcvConf::*switchOn;
    const char* switchKey;
    int openStep;             // 1..6: when the table is opened at start-up
    const char* openFailure;  // logged when that opening fails
    int countSlot;            // position among the record counts the monitor publishes
    int timeSlot;             // position among the data times the monitor publishes
    const char* timeGuard;    // logged when a data time would go backwards (old, kept)
    uint16_t recordLength;    // bytes per record, deletion flag included
    QuoteFamily family;
    const char* logModule;  // module name of the table's family in the log
    int codeField;          // field holding the security code ("000000" = special record)
    int statusField;        // declaration status field ("1" active, "0" withdrawn); -1 none
    std::span<const QuoteFieldLayout> fields;
};

// clang-format off
inline constexpr QuoteFieldLayout kNqhqFields[] = {
    {"HQZQDM", 'C', 1, 6, 0},    {"HQZQJC", 'C', 7, 8, 0},    {"HQZRSP", 'N', 15, 9, 3},
    {"HQJRKP", 'N', 24, 9, 3},   {"HQZJCJ", 'N', 33, 9, 3},   {"HQCJSL", 'N', 42, 12, 0},
    {"HQCJJE", 'N', 54, 17, 3},  {"HQCJBS", 'N', 71, 9, 0},   {"HQZGCJ", 'N', 80, 9, 3},
    {"HQZDCJ", 'N', 89, 9, 3},   {"HQSYL1", 'N', 98, 9, 4},   {"HQSYL2", 'N', 107, 9, 4},
    {"HQJSD1", 'N', 116, 9, 3},  {"HQJSD2", 'N', 125, 9, 3},  {"HQHYCC", 'N', 134, 12, 0},
    {"HQSJW5", 'N', 146, 9, 3},  {"HQSSL5", 'N', 155, 12, 0}, {"HQSJW4", 'N', 167, 9, 3},
    {"HQSSL4", 'N', 176, 12, 0}, {"HQSJW3", 'N', 188, 9, 3},  {"HQSSL3", 'N', 197, 12, 0},
    {"HQSJW2", 'N', 209, 9, 3},  {"HQSSL2", 'N', 218, 12, 0}, {"HQSJW1", 'N', 230, 9, 3},
    {"HQSSL1", 'N', 239, 12, 0}, {"HQBJW1", 'N', 251, 9, 3},  {"HQBSL1", 'N', 260, 12, 0},
    {"HQBJW2", 'N', 272, 9, 3},  {"HQBSL2", 'N', 281, 12, 0}, {"HQBJW3", 'N', 293, 9, 3},
    {"HQBSL3", 'N', 302, 12, 0}, {"HQBJW4", 'N', 314, 9, 3},  {"HQBSL4", 'N', 323, 12, 0},
    {"HQBJW5", 'N', 335, 9, 3},  {"HQBSL5", 'N', 344, 12, 0},
};

inline constexpr QuoteFieldLayout kNqxyxxFields[] = {
    {"XYZQDM", 'C', 1, 6, 0},   {"XYJYDY", 'C', 7, 6, 0}, {"XYYWLB", 'C', 13, 2, 0},
    {"XYWTSL", 'N', 15, 12, 0}, {"XYWTJG", 'N', 27, 9, 3}, {"XYYDH", 'N', 36, 8, 0},
    {"XYWTSJ", 'C', 44, 6, 0},  {"XYJLZT", 'C', 50, 1, 0}, {"XYBYBZ", 'C', 51, 1, 0},
};

inline constexpr QuoteFieldLayout kNqzsxxFields[] = {
    {"ZSZQDM", 'C', 1, 6, 0}, {"ZSYWLB", 'C', 7, 2, 0},  {"ZSWTSL", 'N', 9, 12, 0},
    {"ZSWTJG", 'N', 21, 9, 3}, {"ZSSJLX", 'C', 30, 1, 0}, {"ZSWTSJ", 'C', 31, 6, 0},
    {"ZSBYZD", 'N', 37, 8, 0},
};

inline constexpr QuoteFieldLayout kNqxxFields[] = {
    {"XXZQDM", 'C', 1, 6, 0},     {"XXZQJC", 'C', 7, 8, 0},     {"XXYWJC", 'C', 15, 20, 0},
    {"XXJCZQ", 'C', 35, 6, 0},    {"XXISIN", 'C', 41, 12, 0},   {"XXZRDW", 'N', 53, 4, 0},
    {"XXHYZL", 'C', 57, 5, 0},    {"XXHBZL", 'C', 62, 2, 0},    {"XXMGMZ", 'N', 64, 7, 2},
    {"XXZGB", 'N', 71, 12, 0},    {"XXFXSGB", 'N', 83, 12, 0},  {"XXSNSY", 'N', 95, 9, 4},
    {"XXBNSY", 'N', 104, 9, 4},   {"XXJSFL", 'N', 113, 7, 6},   {"XXYHSL", 'N', 120, 7, 6},
    {"XXGHFL", 'N', 127, 7, 6},   {"XXGPRQ", 'D', 134, 8, 0},   {"XXZQQXR", 'D', 142, 8, 0},
    {"XXDQR", 'D', 150, 8, 0},    {"XXMBXL", 'N', 158, 9, 0},   {"XXBLDW", 'N', 167, 6, 0},
    {"XXSLDW", 'N', 173, 6, 0},   {"XXZXSBSL", 'N', 179, 6, 0}, {"XXJGDW", 'N', 185, 5, 3},
    {"XXSBCS", 'N', 190, 7, 3},   {"XXHXCS", 'N', 197, 7, 3},   {"XXXJXZ", 'N', 204, 1, 0},
    {"XXZTJG", 'N', 205, 9, 3},   {"XXDTJG", 'N', 214, 9, 3},   {"XXDZZTJG", 'N', 223, 9, 3},
    {"XXDZDTJG", 'N', 232, 9, 3}, {"XXCFGBZ", 'C', 241, 1, 0},  {"XXZHBL", 'N', 242, 5, 2},
    {"XXZRZT", 'C', 247, 1, 0},   {"XXZQJB", 'C', 248, 1, 0},   {"XXZRLX", 'C', 249, 1, 0},
    {"XXZSSSL", 'N', 250, 4, 0},  {"XXTPBZ", 'C', 254, 1, 0},   {"XXCQCX", 'C', 255, 1, 0},
    {"XXWLTP", 'C', 256, 1, 0},   {"XXQTYW", 'C', 257, 4, 0},   {"XXGXSJ", 'N', 261, 6, 0},
};

inline constexpr QuoteFieldLayout kNqfgksbxxFields[] = {
    {"FGKZQDM", 'C', 1, 6, 0},   {"FGKJYDY", 'C', 7, 6, 0},  {"FGKZQLB", 'C', 13, 2, 0},
    {"FGKSBLB", 'C', 15, 2, 0},  {"FGKWTSL", 'N', 17, 12, 0}, {"FGKWTJG", 'N', 29, 9, 3},
    {"FGKYDH", 'N', 38, 8, 0},   {"FGKWTSJ", 'C', 46, 6, 0},  {"FGKJLZT", 'C', 52, 1, 0},
    {"FGKBYBZ", 'C', 53, 1, 0},
};

inline constexpr QuoteFieldLayout kNqfgkcjxxFields[] = {
    {"FGKCJXH", 'N', 1, 8, 0},      {"FGKZQDM", 'C', 9, 6, 0},     {"FGKZQJC", 'C', 15, 8, 0},
    {"FGKZQLB", 'C', 23, 2, 0},     {"FGKBJYDY", 'C', 25, 6, 0},   {"FGKBDYMC", 'C', 31, 128, 0},
    {"FGKSDJYDY", 'C', 159, 6, 0},  {"FGKSDYMC", 'C', 165, 128, 0}, {"FGKCJSL", 'N', 293, 12, 0},
    {"FGKCJJG", 'N', 305, 9, 3},    {"FGKCJSJ", 'C', 314, 6, 0},   {"FGKBYBZ", 'C', 320, 1, 0},
};

inline constexpr QuoteTableInfo kQuoteTables[kQuoteTableCount] = {
    {kNqhq, "NQHQ.DBF", "证券行情", 22, &CRcvConf::NQHQ_File, "NQHQ_File", nullptr, nullptr,
     1, "Init_NQHQ, 初始化NQHQ.DBF失败", 0, 0, "证券行情时间从 %d 设为 %d ！",
     356, QuoteFamily::Snapshot, "Quota", 0, -1, kNqhqFields},
    {kNqxyxx, "NQXYXX.DBF", "协议转让投资者申报信息", 23, &CRcvConf::NQXYXX_File, "NQXYXX_File",
     nullptr, nullptr,
     3, "Init_NQXYWT, 初始化NQXYWT.DBF失败", 1, 2, "协议申报信息时间从 %d 设为 %d ！",
     52, QuoteFamily::Declaration, "DetailedQuota", 0, 7, kNqxyxxFields},
    {kNqzsxx, "NQZSXX.DBF", "做市转让申报信息", 24, &CRcvConf::NQZSXX_File, "NQZSXX_File",
     &CRcvConf::rcvZSXX, "rcvZSXX",
     4, "Init_NQZSWT, 初始化NQZSWT.DBF失败", 2, 3, "做市申报信息时间从 %d 设为 %d ！",
     45, QuoteFamily::Snapshot, "Quota", 0, -1, kNqzsxxFields},
    {kNqxx, "NQXX.DBF", "证券信息", 21, &CRcvConf::NQXX_File, "NQXX_File", nullptr, nullptr,
     2, "Init_NQXX, 初始化NQXX.DBF失败", 3, 1, "证券信息时间从 %d 设为 %d ！",
     267, QuoteFamily::Snapshot, "Quota", 0, -1, kNqxxFields},
    {kNqfgksbxx, "NQFGKSBXX.DBF", "非公开申报信息", 26, &CRcvConf::NQFGKSBXX_File,
     "NQFGKSBXX_File", &CRcvConf::rcvFGKSBXX, "rcvFGKSBXX",
     5, "Init_NQFGKSBXX, 初始化NQFGKSBXX.DBF失败", 5, 5, "非公开申报信息时间从 %d 设为 %d ！",
     54, QuoteFamily::Declaration, "DetailedQuota", 0, 8, kNqfgksbxxFields},
    {kNqfgkcjxx, "NQFGKCJXX.DBF", "非公开成交信息", 27, &CRcvConf::NQFGKCJXX_File,
     "NQFGKCJXX_File", &CRcvConf::rcvFGKCJXX, "rcvFGKCJXX",
     6, "Init_NQFGKCJXX, 初始化NQFGKCJXX.DBF失败", 4, 4, "非公开成交信息时间从 %d 设为 %d ！",
     321, QuoteFamily::Trade, "CJQuota", 1, -1, kNqfgkcjxxFields},
};
// clang-format on

// Every field must begin where the previous one ends, and the record length
// must be where the last one ends: a slip here would shift every byte a
// trading system reads.
constexpr bool QuoteTableIsContiguous(const QuoteTableInfo& t) {
    int32_t next = 1;
    for (const QuoteFieldLayout& f : t.fields) {
        if (f.offset != next || f.width == 0) return false;
        next += f.width;
    }
    return next == t.recordLength;
}
static_assert(std::all_of(std::begin(kQuoteTables), std::end(kQuoteTables),
                          QuoteTableIsContiguous));

// Every table stands at its own id, and each of the published orders holds
// every table once.
constexpr bool QuoteTableOrdersAreWhole() {
    bool step[kQuoteTableCount + 1] = {}, count[kQuoteTableCount] = {}, time[kQuoteTableCount] = {};
    for (int id = 0; id < kQuoteTableCount; ++id) {
        const QuoteTableInfo& t = kQuoteTables[id];
        if (t.id != id || t.openStep < 1 || t.openStep > kQuoteTableCount || step[t.openStep] ||
            t.countSlot < 0 || t.countSlot >= kQuoteTableCount || count[t.countSlot] ||
            t.timeSlot < 0 || t.timeSlot >= kQuoteTableCount || time[t.timeSlot])
            return false;
        step[t.openStep] = count[t.countSlot] = time[t.timeSlot] = true;
    }
    return true;
}
static_assert(QuoteTableOrdersAreWhole());

// The largest record length of the six tables (a buffer for any one record).
inline constexpr size_t kMaxQuoteRecordLength = 356;
static_assert([] {
    size_t longest = 0;
    for (const QuoteTableInfo& t : kQuoteTables)
        longest = std::max<size_t>(longest, t.recordLength);
    return longest == kMaxQuoteRecordLength;
}());

// The table's constants; id must be one of the six.
constexpr const QuoteTableInfo& QuoteTable(QuoteTableId id) {
    return kQuoteTables[id];
}
// The same for a number from elsewhere: nullptr when it names no table.
constexpr const QuoteTableInfo* FindQuoteTable(int id) {
    return IsQuoteTableId(id) ? &kQuoteTables[id] : nullptr;
}

// The table's schema as CDbf takes it, built once and constant for the life of
// the process. An id outside 0..5 gets an empty schema, which no table accepts.
const DbfSchema& QuoteSchema(int id);
// All six, indexed by QuoteTableId.
const std::array<DbfSchema, kQuoteTableCount>& QuoteSchemas();

// --- the switches -----------------------------------------------------------
// A table with a switch (rcvZSXX, rcvFGKSBXX, rcvFGKCJXX) reads it two ways,
// on purpose, and only here:
// - received (= 1): the table gets its path, is opened and checked at
//   start-up, and is asked for over the TCP session;
// - taken (!= 0): its packets are routed to the quote handler and dealt.
// A switch of another value than 0 and 1 therefore takes packets for a table
// that was never opened; the table drops them and says so once.
constexpr bool QuoteTableReceived(const QuoteTableInfo& t, const CRcvConf& conf) {
    return t.switchOn == nullptr || conf.*t.switchOn == 1;
}
constexpr bool QuoteTablePacketsTaken(const QuoteTableInfo& t, const CRcvConf& conf) {
    return t.switchOn == nullptr || conf.*t.switchOn != 0;
}
// The table's path from the configuration; empty when it is not received.
inline std::string QuoteTablePath(const QuoteTableInfo& t, const CRcvConf& conf) {
    return QuoteTableReceived(t, conf) ? conf.*t.path : std::string();
}

// --- lookups and orders -----------------------------------------------------
// The table fed by a packet type; nullptr for a type that feeds none.
constexpr const QuoteTableInfo* QuoteTableForPacketType(int type) {
    for (const QuoteTableInfo& t : kQuoteTables)
        if (t.packetType == type) return &t;
    return nullptr;
}

// The tables in the order they are opened at start-up.
inline constexpr std::array<QuoteTableId, kQuoteTableCount> kQuoteTableOpenOrder = [] {
    std::array<QuoteTableId, kQuoteTableCount> order{};
    for (const QuoteTableInfo& t : kQuoteTables) order[size_t(t.openStep - 1)] = t.id;
    return order;
}();

// The table at a position of the published record counts or data times.
constexpr const QuoteTableInfo* QuoteTableAtCountSlot(int slot) {
    for (const QuoteTableInfo& t : kQuoteTables)
        if (t.countSlot == slot) return &t;
    return nullptr;
}
constexpr const QuoteTableInfo* QuoteTableAtTimeSlot(int slot) {
    for (const QuoteTableInfo& t : kQuoteTables)
        if (t.timeSlot == slot) return &t;
    return nullptr;
}
