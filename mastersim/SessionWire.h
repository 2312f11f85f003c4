#pragma once
// The session messages on the master station's side of the TCP session,
// from their wire layouts: what the station sends (log-on request, table
// subscription, version report, password change request) read from a
// packet's payload, and what the master station sends (log-on result,
// password change result, special notice, disabled authorisation IDs,
// version query, exit notice, idle packet) made into payloads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mastersim {

// Packet types of the session.
constexpr int8_t kTypeLogon = 1;
constexpr int8_t kTypeLogonResult = 2;
constexpr int8_t kTypeNotice = 4;
constexpr int8_t kTypeIdle = 6;
constexpr int8_t kTypePasswordChange = 7;
constexpr int8_t kTypePasswordResult = 8;
constexpr int8_t kTypeDisabledIds = 28;
constexpr int8_t kTypeFileData = 41;
constexpr int8_t kTypeFileRefusal = 43;
constexpr int8_t kTypeVersionReport = 51;
constexpr int8_t kTypeVersionQuery = 52;
constexpr int8_t kTypeSubscription = 61;
constexpr int8_t kTypeExitNotice = 62;

// Bits of the table subscription.
constexpr uint32_t kSubTrades = 0x1;
constexpr uint32_t kSubNonPublicDeclarations = 0x2;
constexpr uint32_t kSubMarketMaking = 0x4;
constexpr uint32_t kSubSnapshots = 0x8;

struct LogonRequest {
    int32_t versionDate = 0;
    std::string stationId;  // GBK bytes up to the first zero
    std::string password;   // GBK bytes up to the first zero
};
struct Subscription {
    uint32_t bits = 0;
    int32_t tradesHeld = 0;
    std::string authId;  // the first 14 bytes, up to a zero
};
struct PasswordChange {
    std::string oldPassword;
    std::string newPassword;
};

// Null when the payload is too short for the layout.
std::optional<LogonRequest> ReadLogonRequest(const uint8_t* payload, size_t length);
std::optional<Subscription> ReadSubscription(const uint8_t* payload, size_t length);
std::optional<PasswordChange> ReadPasswordChange(const uint8_t* payload, size_t length);
std::optional<int32_t> ReadVersionReport(const uint8_t* payload, size_t length);

// int32 code, then the text (GBK) and a zero byte.
std::vector<uint8_t> CodeAndTextPayload(int32_t code, const std::string& gbkText);
// The notice text (GBK) and a zero byte.
std::vector<uint8_t> NoticePayload(const std::string& gbkText);
// uint16 count, then an 18-byte entry per ID (its first 14 bytes the ID).
std::vector<uint8_t> DisabledIdsPayload(const std::vector<std::string>& ids);

// The master station's texts for the log-on results it gives (UTF-8).
const char* LogonResultText(int code);
const char* PasswordResultText(int code);

}  // namespace mastersim
