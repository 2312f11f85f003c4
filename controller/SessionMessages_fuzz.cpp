// The session messages on arbitrary payloads: the first input byte chooses
// the type (log-on result, password result, notice, version query, disabled
// IDs, exit notice), the rest is the payload as it arrives. Texts and lists must be read within the
// payload whatever it says of itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/RcvController.h"
#include "packet/PacketTypes.h"

namespace {

constexpr int8_t kTypes[] = {PacketType::kLogonResult,   PacketType::kPasswordResult,
                             PacketType::kSpecialNotice, PacketType::kVersionQuery,
                             PacketType::kDisabledIds,   PacketType::kExitNotice};

std::string ScratchDir() {
    char tmpl[] = "/tmp/tavrel-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d != nullptr ? d : "/tmp";
}

// A controller without a TCP session (nothing can be sent, and no queue of
// requests fills up), its tables in a scratch directory.
RcvController::Ptr MakeController() {
    static const std::string dir = ScratchDir();
    CRcvConf conf;
    conf.AuthID = "TEST0000000001";
    conf.NQHQ_File = dir + "/NQHQ.DBF";
    conf.NQXX_File = dir + "/NQXX.DBF";
    conf.NQXYXX_File = dir + "/NQXYXX.DBF";
    conf.szTYBulletinPath = dir;
    RcvController::Ptr c = RcvController::Create(conf);
    if (c->Init() != 0) std::abort();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RcvController::Ptr controller = MakeController();
    if (size == 0) return 0;
    // A disabled ID or an exit notice ends a run: the next input gets a
    // fresh controller.
    if (controller->IsExiting()) {
        controller->Stop();
        controller = MakeController();
    }
    const size_t payload = std::min<size_t>(size - 1, Packet::kMaxPayload);
    std::vector<uint8_t> bytes(Packet::kHeaderSize + payload, 0);
    bytes[0] = 0x8B;  // channel 2000011, little-endian
    bytes[1] = 0x84;
    bytes[2] = 0x1E;
    bytes[8] = uint8_t(kTypes[data[0] % (sizeof kTypes)]);
    bytes[9] = 0;  // by multicast: every one of these types is taken
    for (size_t at : {size_t(10), size_t(12), size_t(14)}) {
        bytes[at] = uint8_t(payload);
        bytes[at + 1] = uint8_t(payload >> 8);
    }
    std::copy(data + 1, data + 1 + payload, bytes.begin() + Packet::kHeaderSize);
    if (controller->EnqueuePacket(Packet::FromBytes(bytes.data(), bytes.size())) == 0)
        controller->TakePacket();
    return 0;
}
