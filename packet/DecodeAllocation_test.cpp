// Decoding a good packet allocates nothing: the packet is the only
// allocation a received packet costs. This binary counts every C++
// allocation (and zlib's, through the inflater's allocator) while decoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "packet/DecodePacket.h"
#include "packet/PacketTypes.h"

namespace {
// Counting is on only around the decode loop, so setup and warm-up allocations are not counted;
// allocations counts calls, not bytes.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void* Allocate(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    // A zero-byte request still gets a distinct non-null block, since malloc(0) may return null
    // and that would be taken for failure.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
// The nothrow form turns the bad_alloc from Allocate into nullptr, and its allocations are counted
// the same way.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
// All delete forms release with free, matching the malloc in Allocate.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// zlib's allocator hook counts each block zlib asks for while counting is on, and returns zeroed
// memory from calloc.
voidpf CountingAlloc(voidpf, uInt items, uInt size) {
    if (counting.load()) allocations.fetch_add(1);
    return std::calloc(items, size);
}
void CountingFree(voidpf, voidpf p) {
    std::free(p);
}

std::vector<uint8_t> Encoded(uint8_t flags, size_t n) {
    std::vector<uint8_t> plain(n);
    // The text is drawn from a 13-character alphabet, so it compresses; for i = 7 the index is
    // (217 + 1) % 13 = 10, a dot.
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t("0123456789.  "[(i * 31 + i / 7) % 13]);
    std::vector<uint8_t> body = plain;
    if (flags & Packet::kZlib) {
        uLongf size = compressBound(uLong(n));
        body.resize(size);
        compress2(body.data(), &size, plain.data(), uLong(n), 6);
        body.resize(size);
    }
    // The length before encipherment, compressed or not, becomes plainLen.
    const size_t plainLen = body.size();
    if (flags & Packet::kRc6) {
        // The body is rounded up to whole 16-byte blocks, so 1000 bytes become 1008.
        body.resize((plainLen + 15) / 16 * 16);
        EncryptPayload(body.data(), body.size(), plainLen, kDefaultChannelKey);
    }
    // The packet is sized from n, the length after decoding, rather than from the body's length.
    Packet::Ptr p = Packet::Create(uint32_t(n));
    p->setChannelId(kPrimaryChannelId);
    p->setType(PacketType::kSecurityQuotes);
    p->setFlags(flags);
    p->setPayloadLen(uint16_t(body.size()));
    p->setPlainLen(uint16_t(plainLen));
    p->setOrigLen(uint16_t(n));
    p->setChecksum(uint32_t(adler32(1, body.data(), uInt(body.size()))));
    std::copy(body.begin(), body.end(), p->payload());
    // Only the 20-byte header and the body are copied, so the received length equals the length
    // the header gives.
    return std::vector<uint8_t>(p->data(), p->data() + 20 + body.size());
}

TEST(DecodeAllocation, GoodPacketsDecodeWithoutAllocating) {
    // The inflater uses the counting hooks, so zlib's own allocations count too.
    DecodeContext context(std::make_unique<Inflater>(CountingAlloc, CountingFree, nullptr));
    context.createChannels();
    const std::vector<std::vector<uint8_t>> wires = {Encoded(0x20, 8000), Encoded(0x24, 8000),
                                                     Encoded(0x25, 24000), Encoded(0x21, 3000)};
    std::vector<Packet::Ptr> packets;
    for (int round = 0; round < 3; ++round)
        for (const auto& w : wires) packets.push_back(Packet::FromBytes(w.data(), w.size()));
    // The first compressed packet makes zlib's state, once for the context.
    ASSERT_EQ(DecodePacket(context, *packets[2]), DecodeVerdict::Ok);

    allocations = 0;
    counting = true;
    int bad = 0;
    // The loop skips the first round, whose packet 2 was already decoded in place.
    for (size_t i = 4; i < packets.size(); ++i)
        bad += DecodePacket(context, *packets[i]) != DecodeVerdict::Ok;
    counting = false;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
