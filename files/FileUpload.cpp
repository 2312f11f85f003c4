/*
 * Answers the master station's file requests over the TCP session. ServeUpload reads the request,
 * and ResolveUpload maps its name to the log file, the configuration file, or a resolved file
 * below the data directory. SendChunks then sends that file as data packets, each holding a
 * 149-byte header and up to 8011 file bytes, enciphered with the channel's key. A failure to open
 * or read the file is answered with a refusal that echoes the requested name.
 */
#include "files/FileUpload.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/FileHeader.h"
#include "files/FileNames.h"
#include "packet/DecodePacket.h"
#include "packet/PacketTypes.h"
#include "platform/File.h"
#include "runtime/ByteCodec.h"
#include "runtime/SimpleLogger.h"
#include "runtime/Util.h"

namespace files {

namespace {

constexpr const char* kModule = "FileHandler";
constexpr uint8_t kChunkFlags = 0x24;  // RC6, Adler-32

// The name as it goes back in a packet: at most 64 bytes.
void PutName(uint8_t* at, const std::string& raw) {
    // A shorter name leaves the rest of the zeroed field as its terminator; a name of 64 bytes or
    // more goes out unterminated.
    std::memcpy(at, raw.data(), std::min(raw.size(), kNameSize));
}

// Writes the 20-byte packet header in this order: channel id, four zero bytes, type, flags,
// payload length, the plain length twice, then the checksum.
void PutHeader(uint8_t* b, uint32_t channelId, int8_t type, uint8_t flags, uint16_t payloadLen,
               uint16_t plainLen, uint32_t checksum) {
    using velk::bytes::StoreLe;
    StoreLe<uint32_t>(b, channelId);
    StoreLe<uint32_t>(b + 4, 0);
    b[8] = uint8_t(type);
    b[9] = flags;
    StoreLe<uint16_t>(b + 10, payloadLen);
    StoreLe<uint16_t>(b + 12, plainLen);
    StoreLe<uint16_t>(b + 14, plainLen);
    StoreLe<uint32_t>(b + 16, checksum);
}

void SendRefusal(FileHost& host, uint32_t channelId, const std::string& rawName) {
    uint8_t b[kRefusalSize] = {};
    PutHeader(b, channelId, PacketType::kFileRefusal, kLastChunkFlag, uint16_t(kRefusalPayload),
              uint16_t(kRefusalPayload), 0);
    PutName(b + Packet::kHeaderSize, rawName);
    // The status byte at offset 149 stays 0: refused.
    velk::log(kModule, velk::LevelWarn, "不能上传主站请求的文件“%s”，已回复拒绝。",
              ShownName(rawName).c_str());
    if (host.SendPacket(b, sizeof b) != 0)
        velk::log(kModule, velk::LevelError, "TCP会话不可用，拒绝回复未能发出！");
}

// The key of the channel the request came on; every channel deciphers with
// the built-in key unless told otherwise.
std::string KeyFor(FileHost& host, uint32_t channelId) {
    // A channel the host does not know gets kDefaultChannelKey.
    const ChannelState* channel = host.FindChannel(channelId);
    return channel != nullptr ? channel->key : std::string(kDefaultChannelKey);
}

// Sends the open file as chunks; false when a read failed or came up short
// (the caller refuses), true when every chunk went (or none was needed).
bool SendChunks(FileHost& host, platform::File& file, const platform::FileStatus& st,
                const std::string& rawName, const std::string& key, int* packets) {
    // One full-size buffer is reused, and all of it is sent for each chunk. The lengths in the
    // header say how much of it is payload.
    std::vector<uint8_t> buffer(Packet::kMaxSize);
    const int64_t size = st.size;
    FileHeader header;
    // The sub-directory, category and date stay 0, and the time is the file's modification time.
    PutName(header.name, rawName);
    header.fileTime = int32_t(st.modified);
    header.fileLength = int32_t(size);
    for (int64_t offset = 0; offset < size;) {
        // A 16122-byte file, for example, goes as 8011 bytes at 0, 8011 at 8011, and 100 at 16022,
        // with only the last flagged. An empty file sends nothing and returns true.
        const size_t chunk = size_t(std::min<int64_t>(int64_t(kMaxChunk), size - offset));
        // The buffer is zeroed for each chunk so that a shorter last chunk carries no bytes of the
        // one before it.
        std::fill(buffer.begin(), buffer.end(), 0);
        uint8_t* payload = buffer.data() + Packet::kHeaderSize;
        header.position = int32_t(offset);
        header.write(payload);
        size_t got = 0;
        // Earlier chunks have already been sent by this point, so the caller's refusal follows
        // them.
        if (!file.read(payload + kFileHeaderSize, chunk, &got) || got != chunk) return false;
        const size_t plain = kFileHeaderSize + chunk;
        const int sent = EncryptPayload(payload, Packet::kMaxPayload, plain, key);
        if (sent < 0) return false;
        const bool last = offset + int64_t(chunk) >= size;
        // The checksum covers the enciphered payload. adler32 called with a null buffer yields
        // zlib's starting value.
        const uint32_t checksum = uint32_t(adler32(adler32(0L, Z_NULL, 0), payload, uInt(sent)));
        PutHeader(buffer.data(), 0, PacketType::kFileData,
                  uint8_t(kChunkFlags | (last ? kLastChunkFlag : 0)), uint16_t(sent),
                  uint16_t(plain), checksum);
        if (host.SendPacket(buffer.data(), buffer.size()) != 0) {
            velk::log(kModule, velk::LevelError, "TCP会话不可用，文件“%s”未能上传完！",
                      ShownName(rawName).c_str());
            return true;  // nothing more can go out, a refusal neither
        }
        ++*packets;
        offset += int64_t(chunk);
    }
    return true;
}

}  // namespace

UploadTarget ResolveUpload(const FileHost& host, const std::string& rawName,
                           int32_t logFileNumber) {
    const CRcvConf& conf = host.config();
    UploadTarget t;
    // A match in any letter case gives 0. The number is cut to four digits, so both 213 and
    // 20170213 give 0213.
    if (velk::util::SameTextNoCase(rawName, "#LogFile") == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "NQHQ%04d.Log", int(logFileNumber % 10000));
        t.path = velk::util::JoinPath(velk::util::TrimPath(conf.szLogPath), name);
        return t;
    }
    if (velk::util::SameTextNoCase(rawName, "#CfgFile") == 0) {
        t.path = host.paths().configFile;
        return t;
    }
    // Anything else lies below the data directory, and nothing a name or a
    // symbolic link says leads out of it.
    std::string relative;
    // refused is set first, so every early return below yields a refusal.
    t.refused = true;
    if (!SafeRelativeFile(NameText(rawName), &relative)) return t;
    std::string base, real;
    // Both paths are resolved before the comparison, so a symbolic link inside the data directory
    // that points out of it is caught.
    if (!platform::RealPath(velk::util::TrimPath(conf.szDefaultDataPath), &base)) return t;
    if (!platform::RealPath(velk::util::JoinPath(base, relative), &real)) return t;
    if (!IsInside(base, real)) return t;
    t.path = real;
    t.refused = false;
    return t;
}

void ServeUpload(FileHost& host, const Packet& request) {
    const uint32_t channelId = request.channelId();
    // Without TCP in use, a request gets no answer at all, not even a refusal.
    if (!host.config().tcpInUse()) {
        velk::log(kModule, velk::LevelDetail, "本站未使用TCP通信，不响应信道 %u 的文件请求。",
                  channelId);
        return;
    }
    // The declared length is capped by the room the packet has, so Read stays within the payload.
    const size_t length = std::min<size_t>(request.payloadLen(), request.payloadRoom());
    const UploadRequest r = UploadRequest::Read(request.payload(), length);
    if (!r.complete) {
        velk::log(kModule, velk::LevelError, "信道 %u 的文件请求包长 %d 字节，不足 %d 字节！",
                  channelId, int(length), int(UploadRequest::kNumberSize));
        // The refusal carries whatever name bytes the short payload held, possibly none.
        SendRefusal(host, channelId, r.name);
        return;
    }
    const UploadTarget target = ResolveUpload(host, r.name, r.logFileNumber);
    if (target.refused) {
        velk::log(kModule, velk::LevelError,
                  "主站请求的文件“%s”不在缺省数据路径之下或不存在，不予上传。",
                  ShownName(r.name).c_str());
        SendRefusal(host, channelId, r.name);
        return;
    }
    velk::log(kModule, velk::LevelInfo, "主站请求上传文件 %s 。", target.path.c_str());

    platform::File file;
    platform::FileStatus st;
    // Only a plain file is served: a directory or a pipe has nothing to send
    // or would hold the handler up.
    if (!file.open(target.path, false) || !platform::StatFile(target.path, &st) || !st.isRegular ||
        st.size > int64_t(INT32_MAX)) {
        SendRefusal(host, channelId, r.name);
        return;
    }
    int packets = 0;
    const bool ok = SendChunks(host, file, st, r.name, KeyFor(host, channelId), &packets);
    file.close();
    if (!ok) {
        velk::log(kModule, velk::LevelError, "读文件 %s 时出错，上传中止！", target.path.c_str());
        SendRefusal(host, channelId, r.name);
        return;
    }
    velk::log(kModule, velk::LevelInfo, "文件 %s 已上传，长度 %d 字节，共 %d 个包。",
              target.path.c_str(), int(st.size), packets);
}

}  // namespace files
