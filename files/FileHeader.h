#pragma once
// The layouts of the file packets: the 149-byte header in front of every
// chunk of a broadcast file (type 41, also used for the station's uploads),
// the master station's request for one of the station's files (type 42) and
// the station's refusal of such a request (type 43). All little-endian.
#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

constexpr size_t kFileHeaderSize = 149;
constexpr size_t kNameSize = 64;
// A packet of the largest payload (8160 bytes) carries this many file bytes.
constexpr size_t kMaxChunk = 8011;

// Categories of broadcast files.
constexpr uint8_t kCategoryUpgrade = 1;
constexpr uint8_t kCategoryAnnouncement = 2;
constexpr uint8_t kCategoryNotice = 3;
constexpr uint8_t kCategoryOther = 4;

// "升级软件", "公告", "通知", "其他文件"; "文件" for any other value.
const char* CategoryName(uint8_t category);

struct FileHeader {
    // Raw bytes as sent (GBK, zero-terminated within the field, or not
    // terminated at all when the name fills it).
    uint8_t name[kNameSize] = {};
    uint8_t subDir[kNameSize] = {};
    uint8_t category = 0;
    int32_t fileTime = 0;  // seconds since 1970 UTC
    int32_t fileLength = 0;
    int32_t position = 0;
    int32_t reserved = 0;
    int32_t fileDate = 0;  // yyyymmdd

    // bytes holds at least kFileHeaderSize bytes.
    static FileHeader Read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;

    // The names' bytes up to their terminator, at most 64 of them.
    std::string rawName() const { return FieldText(name); }
    std::string rawSubDir() const { return FieldText(subDir); }
    bool sameFile(const FileHeader& other) const;  // name and subDir, 64 bytes at most

    static std::string FieldText(const uint8_t (&field)[kNameSize]);
};

// The payload of a file request (type 42).
struct UploadRequest {
    static constexpr size_t kNumberSize = 4;
    int32_t logFileNumber = 0;  // mmdd of the log file wanted
    std::string name;           // raw bytes up to the terminator or the payload's end
    bool complete = false;      // the payload held at least the number

    static UploadRequest Read(const uint8_t* payload, size_t length);
};

// The refusal of a file request: a 150-byte payload, 170 bytes in all.
constexpr size_t kRefusalPayload = 150;
constexpr size_t kRefusalSize = 20 + kRefusalPayload;
constexpr uint8_t kLastChunkFlag = 0x80;

}  // namespace files
