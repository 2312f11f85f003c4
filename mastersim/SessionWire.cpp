/*
 * Reads station session messages from fixed payload offsets and builds the master station's
 * session payloads. Each reader returns nullopt when the payload is shorter than its layout and
 * otherwise takes text fields up to their first zero. Each builder sizes a zeroed buffer and
 * copies in the code, text or IDs, so terminators and padding come from that initial zeroing.
 * Result codes map to fixed texts, and unknown codes fall back to the system error text.
 */
#include "mastersim/SessionWire.h"

#include <algorithm>
#include <cstring>

#include "mastersim/Layout.h"

namespace mastersim {

namespace {

// A zero-padded text field: its bytes up to the first zero.
std::string FieldText(const uint8_t* p, size_t width) {
    // memchr is bounded by the width, so a field with no zero is taken at full width.
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0, width));
    return std::string(reinterpret_cast<const char*>(p), end != nullptr ? size_t(end - p) : width);
}

}  // namespace

std::optional<LogonRequest> ReadLogonRequest(const uint8_t* payload, size_t length) {
    // The password field ends at byte 49, and bytes 4 to 8 are not read.
    if (length < 49) return std::nullopt;
    LogonRequest r;
    r.versionDate = int32_t(LoadLe<uint32_t>(payload));
    r.stationId = FieldText(payload + 9, 20);
    r.password = FieldText(payload + 29, 20);
    return r;
}

std::optional<Subscription> ReadSubscription(const uint8_t* payload, size_t length) {
    // Requires the full 136-byte layout even though only the first 22 bytes are read.
    if (length < 136) return std::nullopt;
    Subscription s;
    s.bits = LoadLe<uint32_t>(payload);
    s.tradesHeld = int32_t(LoadLe<uint32_t>(payload + 4));
    s.authId = FieldText(payload + 8, 14);
    return s;
}

std::optional<PasswordChange> ReadPasswordChange(const uint8_t* payload, size_t length) {
    if (length < 40) return std::nullopt;
    return PasswordChange{FieldText(payload, 20), FieldText(payload + 20, 20)};
}

std::optional<int32_t> ReadVersionReport(const uint8_t* payload, size_t length) {
    if (length < 4) return std::nullopt;
    return int32_t(LoadLe<uint32_t>(payload));
}

std::vector<uint8_t> CodeAndTextPayload(int32_t code, const std::string& gbkText) {
    // The extra byte stays zero and ends the text. The code is written as its 32-bit little-endian
    // pattern, so negative codes keep their two's complement bits.
    std::vector<uint8_t> p(4 + gbkText.size() + 1, 0);
    StoreLe<uint32_t>(p.data(), uint32_t(code));
    std::memcpy(p.data() + 4, gbkText.data(), gbkText.size());
    return p;
}

std::vector<uint8_t> NoticePayload(const std::string& gbkText) {
    std::vector<uint8_t> p(gbkText.begin(), gbkText.end());
    p.push_back(0);
    return p;
}

std::vector<uint8_t> DisabledIdsPayload(const std::vector<std::string>& ids) {
    // Each ID is cut to 14 bytes, and the other bytes of its 18-byte slot stay zero. Two IDs give
    // 2 + 36 = 38 bytes.
    std::vector<uint8_t> p(2 + ids.size() * 18, 0);
    StoreLe<uint16_t>(p.data(), uint16_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        std::memcpy(p.data() + 2 + i * 18, ids[i].data(), std::min<size_t>(ids[i].size(), 14));
    return p;
}

const char* LogonResultText(int code) {
    switch (code) {
        case 0:
            return "登录成功";
        case 1:
            return "本站不允许以此方式接收行情";
        case 2:
            return "用户名不存在";
        case 3:
            return "该用户已经登录";
        case 4:
            return "用户名或密码错误";
        case 5:
            return "IP地址未登记";
        case 6:
            return "服务器地址不对";
        case 7:
            return "请修改初始密码";
        case 8:
            return "登录超时";
        // Any code above 8 or below 0 gets the system error text.
        default:
            return "系统错误";
    }
}

const char* PasswordResultText(int code) {
    switch (code) {
        case 8:
            return "旧密码错误";
        // Codes 9 and 10 share the busy text, and codes outside 8 to 11 fall to the default.
        case 9:
        case 10:
            return "系统繁忙";
        case 11:
            return "修改密码成功";
        default:
            return "系统错误";
    }
}

}  // namespace mastersim
