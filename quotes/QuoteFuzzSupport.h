#pragma once
// What the quote fuzz targets share: a quote handler with every table open
// in a temporary directory of the process, made afresh for every input, and
// the input read as a run of decoded quote packets:
//   [selector byte][length, 2 bytes little-endian][payload]...
// The selector picks the packet type from the target's list; the length is
// cut to what the input still holds and to the largest decoded payload.
// Everything the handler does stays inside the directory: the clock is never
// set (a recorder takes the request), the flag file lies in the directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "packet/Packet.h"
#include "platform/File.h"
#include "platform/SystemClock.h"
#include "quotes/QuoteHost.h"
#include "quotes/TyQuotaHandler.h"

namespace quotefuzz {

class Host : public QuoteHost {
  public:
    explicit Host(const std::string& dir) {
        conf.rcvZSXX = conf.rcvFGKSBXX = conf.rcvFGKCJXX = 1;
        conf.dwFlag = CRcvConf::kFlagOpenFlagFile | CRcvConf::kFlagClockCorrection;
        conf.szTYOpenFlagFile = dir + "/OPENFLAG";
    }
    const CRcvConf& config() const override { return conf; }
    int32_t GetVersionDate() override { return 20170213; }
    void ReportInvalidVersion() override {}
    void SetNewVersionAvailable() override {}
    void ReconnectTcp() override {}

    CRcvConf conf;
};

// The process's directory, made once, emptied of tables for each input and
// removed when the process ends.
inline const std::string& Directory() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/tavrel-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) std::abort();
        return std::string(buf.data());
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Directory(), ec);
        });
        return true;
    }();
    (void)removedAtExit;
    return dir;
}

// Runs the input through a fresh handler on fresh tables; types lists the
// packet types the selector chooses from.
inline void Run(const uint8_t* data, size_t size, std::initializer_list<int8_t> types) {
    static platform::ScopedClockRecorder clock;  // the machine's clock is never set
    const std::string& dir = Directory();
    QuoteConfig config;
    for (const QuoteTableInfo& t : kQuoteTables) {
        config.tablePaths[t.id] = dir + "/" + t.fileName;
        platform::RemoveFile(config.tablePaths[t.id]);
    }
    platform::RemoveFile(dir + "/OPENFLAG");

    velk::concurrent::SharedPtr<QuoteHost> hostRef(new Host(dir));
    {
        TyQuotaHandler handler(hostRef);
        config.correctClock = true;
        if (handler.init(config) != 0) __builtin_trap();  // fresh tables always open
        const std::vector<int8_t> list(types);
        while (size >= 3) {
            const int8_t type = list[data[0] % list.size()];
            size_t length = size_t(data[1]) | size_t(data[2]) << 8;
            data += 3;
            size -= 3;
            if (length > size) length = size;
            if (length > Packet::kWorkBufferSize) length = Packet::kWorkBufferSize;
            Packet::Ptr p = Packet::Create(uint32_t(length));
            if (!p) return;
            p->setType(type);
            p->setPayloadLen(uint16_t(length));
            p->setPlainLen(uint16_t(length));
            p->setOrigLen(uint16_t(length));
            if (length > 0) std::memcpy(p->payload(), data, length);
            p->setReceivedLen(uint32_t(Packet::kHeaderSize + length));
            handler.dealPacket(p);
            data += length;
            size -= length;
        }
        handler.stop();
        handler.closeTables();
    }
}

}  // namespace quotefuzz
