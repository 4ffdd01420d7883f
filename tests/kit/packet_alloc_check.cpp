#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kit/packet.h"

namespace {
std::atomic<long> allocations{0};
}

// These replace the global allocation functions as a pair, so malloc and free match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tavlin {
namespace {

TEST(PacketAllocation, DecodingMotionDoesNotAllocate) {
    const uint8_t payload[] = {0x01, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00, 0x10};
    const long before = allocations.load();
    float sum = 0;
    for (int i = 0; i < 100; ++i) {
        const CVPacket p = CVPacket::decodePayload(payload);
        sum += p.get<CVPacket::move>()->dx;
    }
    const long after = allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(sum, 100.0f);

    // The counter does see heap use: decoding a packet with text allocates.
    const uint8_t combo[] = {0x07, 0x01, 0x00, 0x20, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                             'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                             'a', 'a', 'a', 'a', 'a', 'a'};
    const CVPacket text = CVPacket::decodePayload(combo);
    EXPECT_GT(allocations.load(), after);
}

}  // namespace
}  // namespace tavlin
