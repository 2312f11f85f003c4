/*
 * Keeps the trade journal in step with trade packets. open attaches the table and sets the
 * expected trade number from verify. onPacket appends each trade whose number is exactly the one
 * expected, and rewrites record 0 in place once the file has it. Every break in the sequence and
 * every failed write leads to a reconnection and a re-read of the position by verify, so the
 * trades sent again continue from where the file really ends.
 */
#include "quotes/CJQuota.h"

#include <algorithm>
#include <cstring>

#include "quotes/TableCheck.h"
#include "quotes/TableProblem.h"
#include "runtime/LogLimiter.h"
#include "runtime/SimpleLogger.h"

namespace {

const char* const kModule = "TyQuotaHandler";
const char* const kVerifyModule = "CJQuota";

constexpr size_t kTradeSize = sizeof(NQFGKCJXX_TradeRec_t);

}  // namespace

CJQuota::CJQuota(QuoteContext& context) : context_(context) {}

int CJQuota::open(CDbf& table, const std::string& path) {
    // On failure table_ and the position are left as they were.
    if (table.OpenDB(path, nullptr) != 0) {
        ShowTableProblem(table);
        velk::log(kModule, velk::LevelError, "打开非公开成交信息库%s失败", path.c_str());
        return -1;
    }
    table_ = &table;
    path_ = path;
    pending_.clear();
    pendingCount_ = 0;
    // verify cannot return -1 here because table_ is already set. A file holding trades {0,1,7,3}
    // gives position 2.
    setNext(verify());
    // The special record is checked only when at least record 0 verified. A file {4,5} verifies 0
    // records, skips the check and opens with position 0.
    if (nextTradeNo() == 0 || CheckSpecialRecord(table, kNqfgkcjxx) == 0) return 0;
    context_.tellOperator(SpecialRecordErrorText(path));
    return -1;
}

int32_t CJQuota::verify() {
    if (table_ == nullptr) return -1;
    const char* const readFailure = "读取非公开成交信息库失败，请检查NQFGKCJXX.DBF，并重启小站！";
    uint32_t count = 0;
    // A failed count read gives 0, not -1, so the caller starts over from trade 0.
    if (table_->ReadRecNum(count) != 0) {
        velk::log(kVerifyModule, velk::LevelError, readFailure);
        return 0;
    }
    // Trade numbers are 8-digit fields; the position never needs more.
    count = std::min<uint32_t>(count, INT32_MAX);
    // One buffer for a whole block, reused for every read. A journal of 10501 records is read as
    // 5000, 5000 and 501 records.
    std::vector<char> block(size_t(kVerifyBlock) * kImageLength);
    int32_t verified = 0;
    for (uint32_t first = 0; first < count;) {
        const uint32_t n = std::min(kVerifyBlock, count - first);
        // A failed block read keeps the records already verified.
        if (table_->ReadRecords(first, n, block.data()) != 0) {
            velk::log(kVerifyModule, velk::LevelError, readFailure);
            return verified;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const std::string_view image(block.data() + size_t(i) * kImageLength, kImageLength);
            // Compared as int64_t so that a negative or huge trade number cannot match an index by
            // wrapping.
            if (int64_t(TradeNumberOf(image)) != int64_t(first) + i) {
                velk::log(kVerifyModule, velk::LevelError,
                          "非公开成交信息成交序号不连续（发生在第 %d 条记录），请重启小站，"
                          "删掉NQFGKCJXX.DBF！",
                          int32_t(first + i));
                return verified;
            }
            ++verified;
        }
        first += n;
    }
    return verified;
}

void CJQuota::onPacket(const Packet& packet) {
    if (table_ == nullptr) {
        // Received but never opened (a switch other than 0 and 1).
        if (!reportedUnopened_) {
            velk::log(kModule, velk::LevelWarn, "%s 未打开，不处理其数据包",
                      QuoteTable(kNqfgkcjxx).fileName);
            reportedUnopened_ = true;
        }
        return;
    }
    // Held for the whole call, with the table in scope.
    const TableProblemGuard problems(*table_);
    if (watch_.lost(*table_, kModule)) {
        // A new, empty journal at our path; the master station sends the
        // trades again from the number we expect, which is now 0.
        MakeTableDirectory(path_);
        table_->ClearStatus();
        if (table_->OpenDB(path_, nullptr) != 0) ShowTableProblem(*table_);
        // Reconnects and re-reads the position, which is now 0 in the new file. The rest of this
        // packet is dropped.
        resynchronise();
        return;
    }
    // The decoded payload length, never beyond the bytes the packet holds.
    const uint32_t length = std::min<uint32_t>(packet.origLen(), packet.payloadRoom());
    // Only whole trades count. A packet that claims two trades but holds one and a part gives one.
    const uint32_t n = length / uint32_t(kTradeSize);
    char image[kImageLength];
    for (uint32_t i = 0; i < n; ++i) {
        NQFGKCJXX_TradeRec_t trade;
        // Copied into an aligned local record rather than read in place from the payload.
        std::memcpy(&trade, packet.payload() + size_t(i) * kTradeSize, kTradeSize);
        const uint32_t number = uint32_t(trade.FGKCJXH.get());
        // Read on each pass because the previous trade may have moved the position.
        const uint32_t next = uint32_t(nextTradeNo());

        if (number == 0) {
            // Formatted once so the check sees the record as it would be written.
            FormatRecord(trade, image);
            // Record 0 must stay what the start-up check accepts.
            if (!PassesSpecialRecordCheck(kNqfgkcjxx, std::string_view(image, kImageLength))) {
                velk::logLimited(
                    kModule, velk::LevelWarn,
                    "成交序号为 0 的记录（特殊记录）证券代码为 %.6s，不是 000000，丢弃此记录",
                    std::string(trade.FGKZQDM, sizeof trade.FGKZQDM).c_str());
                continue;
            }
            context_.times().guardText(kNqfgkcjxx, trade.FGKCJSJ, sizeof trade.FGKCJSJ);
            // Formatted again so the image carries the time field as guardText left it.
            FormatRecord(trade, image);
            // With position 0, record 0 is appended like a new trade and the position becomes 1.
            // Otherwise the record already exists and is overwritten.
            if (next == 0) {
                pending_.insert(pending_.end(), image, image + kImageLength);
                ++pendingCount_;
                setNext(1);
            } else {
                const int result = table_->UpdateRecord(0, image);
                if (result == -1) {
                    velk::log(kModule, velk::LevelError,
                              "写成交库特殊记录失败，小站将重新连接服务器");
                    resynchronise();
                    return;
                }
                // Any other failure was logged by the table and costs only
                // this data time; the next special record brings a newer one.
                table_->Flush();
            }
        } else if (number > next) {
            velk::logLimited(kModule, velk::LevelError,
                             "收到错误的成交序号 %d，期望收到的成交序号为 %d，小站将重新连接服务器",
                             int32_t(number), int32_t(next));
            resynchronise();
            return;
        } else if (number < next) {
            continue;  // already in the file
        } else {
            FormatRecord(trade, image);
            pending_.insert(pending_.end(), image, image + kImageLength);
            ++pendingCount_;
            setNext(int32_t(next + 1));
        }

        // Reached with pending_ empty only after an in-place rewrite of record 0.
        if (pendingCount_ == 0) continue;
        // pending_ is emptied after every attempt, so each call appends the single trade accepted
        // on this pass.
        if (table_->AppendRecord(pending_.data(), pendingCount_) == 0) {
            table_->Flush();
        } else {
            velk::log(kModule, velk::LevelError, "写非公开成交信息出错，小站将重新连接服务器");
            context_.host().ReconnectTcp();
            // Unlike resynchronise, the loop goes on. A later trade of this packet that is now
            // above the re-read position ends the packet with a second reconnection. For example,
            // with trades {5,6} and 5 failing, the position goes back to 5 and trade 6 then
            // reconnects again.
            setNext(std::max(verify(), 0));
        }
        // Trades not written come again after the reconnection.
        pending_.clear();
        pendingCount_ = 0;
    }
}

void CJQuota::resynchronise() {
    // Reconnects first, then re-reads the position from the file. Clearing pending_ ensures
    // nothing accepted before the break is appended afterwards.
    context_.host().ReconnectTcp();
    setNext(std::max(verify(), 0));
    pending_.clear();
    pendingCount_ = 0;
}
