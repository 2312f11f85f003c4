// The monitor protocol on arbitrary bytes from a client: split into lines
// and messages, parsed and answered. The first input byte gives the size of
// the reads (1 to 512 bytes, as the server reads at most 512 at a time);
// the rest is what the client sends. Checked on every read: the bytes and
// lines held stay within their limits, and every reply is one whole reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "monitor/QueryHost_test_support.h"
#include "monitor/QuerySession.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

bool WholeReply(const std::string& r) {
    return r.rfind("type=", 0) == 0 && r.size() >= 9 && r.compare(r.size() - 4, 4, "\r\n\r\n") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static velk::concurrent::SharedPtr<FakeQueryHost> host(new FakeQueryHost);
    static VersionRegistry* registry = [] {
        auto* r = new VersionRegistry(velk::concurrent::SharedPtr<QueryHost>(host));
        r->registerVersion(VersionRegistry::kDefaultVersion);
        return r;
    }();
    const size_t readSize = size_t(data[0]) * 2 + 1;  // 1..511
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    QuerySession session(*registry);
    while (!rest.empty()) {
        const std::string_view chunk = rest.substr(0, readSize);
        rest.remove_prefix(chunk.size());
        session.receive(chunk, [](const std::string& reply) {
            Require(WholeReply(reply));
            return true;
        });
        Require(session.reader().bufferedBytes() < MessageReader::kLongLineBytes);
        Require(session.reader().pendingLines() <= MessageReader::kMaxPendingLines);
        Require(session.version() == VersionRegistry::kDefaultVersion);
    }
    return 0;
}
