#pragma once
// The master station's side of an upload: the file request it sends (type
// 42: the mmdd of a log file and a name, "#LogFile", "#CfgFile" or a file
// below the station's data directory), and the station's answer put back
// together: file data packets (type 41) checked (Adler-32 over the
// enciphered payload), deciphered and joined in order until the one marked
// last, or the 170-byte refusal (type 43).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mastersim {

// The request's bytes, header included (no checksum, no cipher).
std::vector<uint8_t> UploadRequestPacket(uint32_t channelId, const std::string& name,
                                         int32_t logFileNumber);

class UploadAssembler {
  public:
    enum class State { Waiting, Complete, Refused, Failed };

    explicit UploadAssembler(std::string key = "7391739173917391") : key_(std::move(key)) {}
    // One packet of the answer as it came from the session (header and
    // payload). Packets of other types are ignored.
    State add(const uint8_t* bytes, size_t length);

    State state() const { return state_; }
    const std::string& error() const { return error_; }  // why Failed
    const std::string& name() const { return name_; }    // as the answer names it
    int32_t fileTime() const { return fileTime_; }
    int32_t fileLength() const { return fileLength_; }
    const std::vector<uint8_t>& content() const { return content_; }
    int packets() const { return packets_; }

  private:
    State fail(const std::string& why);

    std::string key_;
    State state_ = State::Waiting;
    std::string error_, name_;
    int32_t fileTime_ = 0, fileLength_ = -1;
    std::vector<uint8_t> content_;
    int packets_ = 0;
};

}  // namespace mastersim
