#pragma once
// The packets the station itself sends to the master station over the TCP
// session, byte for byte: the log-on request and the table subscription
// (at every connection), the version report and the password change
// request. Every one carries channel 0, sequence 0, flags 0x80, all three
// lengths equal to its payload's and checksum 0. Texts go out in GBK,
// zero-padded to their field; a text as long as its field has no terminator,
// and a longer one is cut at a character boundary.
//
// A request that holds a password wipes its bytes when it goes.
#include <cstddef>
#include <cstdint>
#include <string_view>

class SessionRequest {
  public:
    static constexpr size_t kCapacity = 160;

    SessionRequest() = default;
    ~SessionRequest() { wipe(); }
    SessionRequest(const SessionRequest&) = delete;
    SessionRequest& operator=(const SessionRequest&) = delete;

    const uint8_t* data() const { return bytes_; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }
    // Clears the bytes (header included) and sets the packet's length.
    void reset(size_t size);
    void wipe();

  private:
    uint8_t bytes_[kCapacity] = {};
    size_t size_ = 0;
};

namespace session {

constexpr size_t kLogonRequestSize = 69;
constexpr size_t kSubscriptionSize = 156;
constexpr size_t kVersionReportSize = 24;
constexpr size_t kPasswordChangeSize = 60;

constexpr size_t kStationIdWidth = 20;
constexpr size_t kPasswordWidth = 20;
constexpr size_t kAuthIdWidth = 128;

// Bits of the table subscription.
constexpr uint32_t kWantTrades = 0x1;                 // rcvFGKCJXX != 0
constexpr uint32_t kWantNonPublicDeclarations = 0x2;  // rcvFGKSBXX != 0
constexpr uint32_t kWantMarketMaking = 0x4;           // rcvZSXX != 0
constexpr uint32_t kSnapshotsByTcp = 0x8;             // rcv_Mcast == 1

uint32_t SubscriptionBits(int32_t rcvFGKCJXX, int32_t rcvFGKSBXX, int32_t rcvZSXX,
                          int32_t rcvMcast);

// Type 1: version date, 0, 0, station number, password.
void BuildLogonRequest(SessionRequest& out, int32_t versionDate, std::string_view stationId,
                       std::string_view password);
// Type 61: the bits, the number of non-public trade records held, the
// market-data authorisation ID.
void BuildTableSubscription(SessionRequest& out, uint32_t bits, int32_t tradesHeld,
                            std::string_view authId);
// Type 51: the version date.
void BuildVersionReport(SessionRequest& out, int32_t versionDate);
// Type 7: old password, new password.
void BuildPasswordChange(SessionRequest& out, std::string_view oldPassword,
                         std::string_view newPassword);

// Copies the GBK form of a UTF-8 text into a field of width bytes,
// zero-padded, cut at a character boundary when it is longer.
void PutText(uint8_t* field, size_t width, std::string_view utf8);

}  // namespace session
