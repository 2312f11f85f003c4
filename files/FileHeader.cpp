/*
 * Reads and writes the file header at fixed little-endian offsets. The name fields sit at 0 and
 * 64, the category byte at 128, and five 32-bit fields at 129 to 145, ending at byte 149. The file
 * also maps categories to display names and parses an upload request made of a number and a name.
 */
#include "files/FileHeader.h"

#include <cstring>

#include "runtime/ByteCodec.h"

namespace files {

// Any category not listed, such as 9, gets the generic name.
const char* CategoryName(uint8_t category) {
    switch (category) {
        case kCategoryUpgrade:
            return "升级软件";
        case kCategoryAnnouncement:
            return "公告";
        case kCategoryNotice:
            return "通知";
        case kCategoryOther:
            return "其他文件";
        default:
            return "文件";
    }
}

// b must hold all 149 bytes; the length check is left to the caller.
FileHeader FileHeader::Read(const uint8_t* b) {
    FileHeader h;
    std::memcpy(h.name, b, kNameSize);
    std::memcpy(h.subDir, b + 64, kNameSize);
    h.category = b[128];
    h.fileTime = velk::bytes::LoadLe<int32_t>(b + 129);
    h.fileLength = velk::bytes::LoadLe<int32_t>(b + 133);
    h.position = velk::bytes::LoadLe<int32_t>(b + 137);
    h.reserved = velk::bytes::LoadLe<int32_t>(b + 141);
    h.fileDate = velk::bytes::LoadLe<int32_t>(b + 145);
    return h;
}

void FileHeader::write(uint8_t* b) const {
    std::memcpy(b, name, kNameSize);
    std::memcpy(b + 64, subDir, kNameSize);
    b[128] = category;
    velk::bytes::StoreLe<int32_t>(b + 129, fileTime);
    velk::bytes::StoreLe<int32_t>(b + 133, fileLength);
    velk::bytes::StoreLe<int32_t>(b + 137, position);
    velk::bytes::StoreLe<int32_t>(b + 141, reserved);
    velk::bytes::StoreLe<int32_t>(b + 145, fileDate);
}

// Stops at the first NUL, or takes all kNameSize bytes when the field has none.
std::string FileHeader::FieldText(const uint8_t (&field)[kNameSize]) {
    const void* end = std::memchr(field, 0, kNameSize);
    const size_t n = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - field) : kNameSize;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool FileHeader::sameFile(const FileHeader& other) const {
    return rawName() == other.rawName() && rawSubDir() == other.rawSubDir();
}

// A null or too-short payload returns the request without setting complete or any field.
UploadRequest UploadRequest::Read(const uint8_t* payload, size_t length) {
    UploadRequest r;
    if (payload == nullptr || length < kNumberSize) return r;
    r.complete = true;
    r.logFileNumber = velk::bytes::LoadLe<int32_t>(payload);
    const uint8_t* text = payload + kNumberSize;
    const size_t room = length - kNumberSize;
    // The name runs up to the first NUL or to the end of the payload.
    const void* end = std::memchr(text, 0, room);
    const size_t n = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - text) : room;
    r.name.assign(reinterpret_cast<const char*>(text), n);
    return r;
}

}  // namespace files
