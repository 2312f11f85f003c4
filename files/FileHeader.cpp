#include "files/FileHeader.h"

#include <cstring>

namespace files {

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

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

FileHeader FileHeader::Read(const uint8_t* b) {
    FileHeader h;
    std::memcpy(h.name, b, kNameSize);
    std::memcpy(h.subDir, b + 64, kNameSize);
    h.category = b[128];
    h.fileTime = int32_t(LoadLe32(b + 129));
    h.fileLength = int32_t(LoadLe32(b + 133));
    h.position = int32_t(LoadLe32(b + 137));
    h.reserved = int32_t(LoadLe32(b + 141));
    h.fileDate = int32_t(LoadLe32(b + 145));
    return h;
}

void FileHeader::write(uint8_t* b) const {
    std::memcpy(b, name, kNameSize);
    std::memcpy(b + 64, subDir, kNameSize);
    b[128] = category;
    StoreLe32(b + 129, uint32_t(fileTime));
    StoreLe32(b + 133, uint32_t(fileLength));
    StoreLe32(b + 137, uint32_t(position));
    StoreLe32(b + 141, uint32_t(reserved));
    StoreLe32(b + 145, uint32_t(fileDate));
}

std::string FileHeader::FieldText(const uint8_t (&field)[kNameSize]) {
    const void* end = std::memchr(field, 0, kNameSize);
    const size_t n = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - field) : kNameSize;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool FileHeader::sameFile(const FileHeader& other) const {
    return rawName() == other.rawName() && rawSubDir() == other.rawSubDir();
}

UploadRequest UploadRequest::Read(const uint8_t* payload, size_t length) {
    UploadRequest r;
    if (payload == nullptr || length < kNumberSize) return r;
    r.complete = true;
    r.logFileNumber = int32_t(LoadLe32(payload));
    const uint8_t* text = payload + kNumberSize;
    const size_t room = length - kNumberSize;
    const void* end = std::memchr(text, 0, room);
    const size_t n = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - text) : room;
    r.name.assign(reinterpret_cast<const char*>(text), n);
    return r;
}

}  // namespace files
