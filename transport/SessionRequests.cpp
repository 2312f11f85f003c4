#include "transport/SessionRequests.h"

#include <string.h>

#include <cstring>
#include <string>

#include "platform/Text.h"

namespace {

constexpr size_t kHeader = 20;
constexpr uint8_t kStationMark = 0x80;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The header every packet of the station carries, for a payload of length
// bytes; the payload itself is zero.
uint8_t* Begin(SessionRequest& out, int8_t type, size_t payload) {
    out.reset(kHeader + payload);
    uint8_t* p = out.data();
    p[8] = uint8_t(type);
    p[9] = kStationMark;
    Put16(p + 10, uint16_t(payload));
    Put16(p + 12, uint16_t(payload));
    Put16(p + 14, uint16_t(payload));
    return p + kHeader;
}

// Bytes of a GBK text that fit in width without splitting a double-byte
// character (a lead byte is 0x81..0xFE, its trail byte follows).
size_t FitGbk(const std::string& gbk, size_t width) {
    size_t i = 0;
    while (i < gbk.size()) {
        const size_t step = uint8_t(gbk[i]) >= 0x81 && i + 1 < gbk.size() ? 2 : 1;
        if (i + step > width) break;
        i += step;
    }
    return i;
}

}  // namespace

void SessionRequest::reset(size_t size) {
    wipe();
    size_ = size <= kCapacity ? size : kCapacity;
}

void SessionRequest::wipe() {
    explicit_bzero(bytes_, sizeof bytes_);
    size_ = 0;
}

namespace session {

uint32_t SubscriptionBits(int32_t rcvFGKCJXX, int32_t rcvFGKSBXX, int32_t rcvZSXX,
                          int32_t rcvMcast) {
    uint32_t bits = 0;
    if (rcvFGKCJXX != 0) bits |= kWantTrades;
    if (rcvFGKSBXX != 0) bits |= kWantNonPublicDeclarations;
    if (rcvZSXX != 0) bits |= kWantMarketMaking;
    if (rcvMcast == 1) bits |= kSnapshotsByTcp;
    return bits;
}

void PutText(uint8_t* field, size_t width, std::string_view utf8) {
    std::memset(field, 0, width);
    std::string gbk = platform::Utf8ToGbk(utf8);
    const size_t n = FitGbk(gbk, width);
    std::memcpy(field, gbk.data(), n);
    // The text may be a password: the converted copy goes with its bytes
    // cleared.
    explicit_bzero(gbk.data(), gbk.size());
}

void BuildLogonRequest(SessionRequest& out, int32_t versionDate, std::string_view stationId,
                       std::string_view password) {
    uint8_t* p = Begin(out, 1, kLogonRequestSize - kHeader);
    Put32(p, uint32_t(versionDate));
    // Bytes 4..8 (an int32 and one byte) stay zero.
    PutText(p + 9, kStationIdWidth, stationId);
    PutText(p + 29, kPasswordWidth, password);
}

void BuildTableSubscription(SessionRequest& out, uint32_t bits, int32_t tradesHeld,
                            std::string_view authId) {
    uint8_t* p = Begin(out, 61, kSubscriptionSize - kHeader);
    Put32(p, bits);
    Put32(p + 4, uint32_t(tradesHeld));
    PutText(p + 8, kAuthIdWidth, authId);
}

void BuildVersionReport(SessionRequest& out, int32_t versionDate) {
    uint8_t* p = Begin(out, 51, kVersionReportSize - kHeader);
    Put32(p, uint32_t(versionDate));
}

void BuildPasswordChange(SessionRequest& out, std::string_view oldPassword,
                         std::string_view newPassword) {
    uint8_t* p = Begin(out, 7, kPasswordChangeSize - kHeader);
    PutText(p, kPasswordWidth, oldPassword);
    PutText(p + kPasswordWidth, kPasswordWidth, newPassword);
}

}  // namespace session
