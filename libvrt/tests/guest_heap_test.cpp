/*
 * Tests the block allocator at two levels: directly on a host buffer, and through the guest-facing
 * alloc and free calls on a heap placed in guest memory. The structural checks rest on a walker
 * that follows the physical fragment chain, collects the free fragments and compares them with
 * what the size bins list. Several tests allocate and free in chosen or random patterns and then
 * expect one free fragment as large as the capacity. The guest fixture sets the heap up anew
 * before each test and passes arguments and results through the register context.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/o1heap.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using vorn::testing::GuestTest;
using vorn::testing::result_u32;
using vorn::testing::set_arg;

// Offsets count bytes from the start of the heap instance, not from the first fragment, so offset
// 0 is the instance itself and can serve as the end mark in chains.
const vrt::FragmentHeader* header_at(const vrt::O1HeapInstance* heap, uint32_t offset) {
    return reinterpret_cast<const vrt::FragmentHeader*>(reinterpret_cast<const uint8_t*>(heap) + offset);
}
// The links sit right after the 16-byte header, in the bytes handed to the caller while the block
// is live, so they mean something only for a free fragment.
const vrt::FreeLinks* links_at(const vrt::O1HeapInstance* heap, uint32_t offset) {
    return reinterpret_cast<const vrt::FreeLinks*>(reinterpret_cast<const uint8_t*>(heap) + offset + 16);
}

struct ArenaSummary {
    size_t fragments = 0;
    size_t free_fragments = 0;
    uint32_t largest_free = 0;
};

// Walks the whole arena and checks every structural invariant the allocator
// keeps: the physical chain tiles the arena, links agree both ways, no two
// free fragments touch, the used bytes match the diagnostics, and the bins
// hold exactly the free fragments, each in the bin of its size.
ArenaSummary expect_consistent(const vrt::O1HeapInstance* heap) {
    ArenaSummary summary;
    EXPECT_TRUE(vrt::heap_instance_check(heap));
    const uint32_t capacity = heap->diagnostics.capacity;
    std::set<uint32_t> free_by_walk;
    uint64_t used_bytes = 0;
    uint32_t offset = vrt::heap_first_fragment;
    uint32_t previous = 0;
    bool previous_free = false;
    while (offset != 0) {
        const vrt::FragmentHeader* fragment = header_at(heap, offset);
        EXPECT_EQ(fragment->prev, previous) << offset;
        EXPECT_EQ(offset % 16, 0u);
        EXPECT_TRUE(fragment->size >= 32 && fragment->size % 32 == 0) << offset;
        // The sum is taken in 64 bits so that a corrupt size cannot wrap round to a plausible
        // offset. The last fragment ends at the first fragment's offset plus the capacity and has
        // next 0.
        const uint64_t end = uint64_t{offset} + fragment->size;
        EXPECT_EQ(fragment->next, end == vrt::heap_first_fragment + uint64_t{capacity} ? 0 : end) << offset;
        EXPECT_FALSE(previous_free && !fragment->used) << "adjacent free fragments at " << offset;
        if (fragment->used) {
            used_bytes += fragment->size;
        } else {
            free_by_walk.insert(offset);
            summary.largest_free = std::max(summary.largest_free, fragment->size);
        }
        ++summary.fragments;
        previous_free = !fragment->used;
        previous = offset;
        offset = fragment->next;
        // A fragment takes at least 32 bytes, so a sound chain has at most capacity / 32 of them.
        // Going over that means the chain is broken or circular, and the walk has to be cut off.
        if (summary.fragments > capacity / 32) {
            ADD_FAILURE() << "fragment chain does not end";
            break;
        }
    }
    EXPECT_EQ(used_bytes, heap->diagnostics.allocated);
    std::set<uint32_t> free_by_bins;
    for (uint32_t bin = 0; bin < vrt::heap_bin_count; ++bin) {
        uint32_t prev_free = 0;
        for (uint32_t node = heap->bins[bin]; node != 0; node = links_at(heap, node)->next_free) {
            const vrt::FragmentHeader* fragment = header_at(heap, node);
            EXPECT_FALSE(fragment->used) << node;
            // A bin holds sizes from 32 * 2^bin up to just below twice that. For 96 bytes, 96 / 32
            // = 3 has bit width 2, giving bin 1, which also holds 64.
            EXPECT_EQ(static_cast<uint32_t>(std::bit_width(fragment->size / 32)) - 1, bin) << node;
            EXPECT_EQ(links_at(heap, node)->prev_free, prev_free) << node;
            EXPECT_TRUE(free_by_bins.insert(node).second) << "listed twice: " << node;
            prev_free = node;
            if (free_by_bins.size() > free_by_walk.size()) {
                ADD_FAILURE() << "bin " << bin << " lists more fragments than are free";
                return summary;
            }
        }
    }
    EXPECT_EQ(free_by_bins, free_by_walk);
    summary.free_fragments = free_by_walk.size();
    return summary;
}

// A heap instance on an ordinary aligned host buffer.
struct HostHeap {
    // std::aligned_alloc wants a size that is a multiple of the alignment; the callers' 4096 and 1
    // << 20 both are multiples of 64.
    explicit HostHeap(size_t size) : storage(static_cast<uint8_t*>(std::aligned_alloc(64, size))) {
        heap = vrt::heap_instance_init(storage.get(), size);
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> storage;
    // Points into storage and owns nothing, so it is valid only as long as this object lives.
    vrt::O1HeapInstance* heap = nullptr;
};

// Each refusal has one cause: null, an address off by 8 with enough room behind it, and a size one
// below the minimum. The minimum of 192 is 160 bytes of instance plus one 32-byte fragment, which
// a 16-byte request and its 16-byte header fill, so the next request fails.
TEST(O1HeapTest, InitRefusesUnusableMemory) {
    alignas(16) static uint8_t buffer[256];
    EXPECT_EQ(vrt::heap_instance_init(nullptr, 4096), nullptr);
    EXPECT_EQ(vrt::heap_instance_init(buffer + 8, 200), nullptr);
    EXPECT_EQ(vrt::heap_instance_init(buffer, 191), nullptr);
    vrt::O1HeapInstance* smallest = vrt::heap_instance_init(buffer, 192);
    ASSERT_NE(smallest, nullptr);
    EXPECT_EQ(vrt::heap_instance_diagnostics(smallest).capacity, 32u);
    EXPECT_NE(vrt::heap_instance_allocate(smallest, 16), nullptr);
    EXPECT_EQ(vrt::heap_instance_allocate(smallest, 1), nullptr);
    // 250 bytes leave 90 for fragments: rounded down to 64.
    EXPECT_EQ(vrt::heap_instance_diagnostics(vrt::heap_instance_init(buffer, 250)).capacity, 64u);
}

TEST(O1HeapTest, RandomSequencesKeepTheArenaConsistentAndEndInOneFreeBlock) {
    HostHeap host(1 << 20);
    ASSERT_NE(host.heap, nullptr);
    const uint32_t capacity = host.heap->diagnostics.capacity;
    std::mt19937 random(99);
    std::vector<std::pair<uint8_t*, uint32_t>> live;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || random() % 5 < 3) {
            // Mostly small requests, now and then a large one.
            const uint32_t amount = random() % 8 == 0 ? 1 + random() % 200000 : 1 + random() % 300;
            auto* block = static_cast<uint8_t*>(vrt::heap_instance_allocate(host.heap, amount));
            if (block != nullptr) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
                std::fill(block, block + amount, static_cast<uint8_t>(step));  // must not hurt the heap
                live.emplace_back(block, amount);
            }
        } else {
            const size_t index = random() % live.size();
            vrt::heap_instance_free(host.heap, live[index].first);
            live[index] = live.back();
            live.pop_back();
        }
        // The walk visits the whole arena, so it runs on every 500th step only. Stopping at the
        // first failure keeps later steps from working on a damaged heap.
        if (step % 500 == 0) {
            expect_consistent(host.heap);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
    for (const auto& block : live) {
        vrt::heap_instance_free(host.heap, block.first);
    }
    const ArenaSummary end = expect_consistent(host.heap);
    EXPECT_EQ(end.fragments, 1u);
    EXPECT_EQ(end.largest_free, capacity);
    EXPECT_EQ(host.heap->diagnostics.allocated, 0u);
}

// The second free runs in the death test's child process, and the pattern has to match what that
// process writes to standard error as it dies.
TEST(O1HeapDeathTest, FreeingABlockTwiceStops) {
    HostHeap host(4096);
    void* block = vrt::heap_instance_allocate(host.heap, 40);
    vrt::heap_instance_free(host.heap, block);
    EXPECT_DEATH(vrt::heap_instance_free(host.heap, block), "used");
}

class GuestHeapTest : public GuestTest {
protected:
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        vrt::init_guest_heap(rdram, 0x81000000);
        init_output = ::testing::internal::GetCapturedStdout();
        heap = reinterpret_cast<vrt::O1HeapInstance*>(vrt::guest_pointer(rdram, 0x81000000));
    }

    uint32_t alloc(uint32_t size) {
        set_arg(ctx, 0, size);
        // A marker in the result register: if the export failed to write r2, the test would see
        // 0x1234 and not a leftover that looks right.
        ctx.r2 = 0x1234;
        vrt::vrt_alloc(rdram, &ctx);
        return result_u32(ctx);
    }
    // Frees through the export and returns what it wrote to standard error.
    std::string free_guest(uint32_t address) {
        set_arg(ctx, 0, address);
        // Freeing returns nothing to the guest, so the register must come back with this marker.
        ctx.r2 = 0x5678;
        ::testing::internal::CaptureStderr();
        vrt::vrt_free(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 0x5678u);
        return ::testing::internal::GetCapturedStderr();
    }

    std::string init_output;
    vrt::O1HeapInstance* heap = nullptr;
};

TEST_F(GuestHeapTest, StartsAtTheHeapAddressWithTheWholeRest) {
    // The printed offset is 0x81000000 minus the guest base 0x80000000. The size is what remains
    // of the read-write block: 0x20000000 - 0x01000000 = 0x1F000000. The first block follows 160
    // bytes of instance and a 16-byte header, hence 0x810000B0.
    EXPECT_EQ(init_output, "Initializing vrt heap at offset 0x01000000 with size 0x1F000000\n");
    EXPECT_EQ(heap->diagnostics.capacity, 0x1F000000u - 160);
    EXPECT_EQ(alloc(1), 0x810000B0u);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF810000B0ull);  // sign-extended
}

// The 16-byte header counts before rounding: 100 + 16 = 116 becomes 128, while 113 + 16 = 129
// spills over to 256 and brings the total from 256 to 512.
TEST_F(GuestHeapTest, RequestsTakePowerOfTwoFragments) {
    alloc(100);
    EXPECT_EQ(heap->diagnostics.allocated, 128u);
    alloc(112);  // 112 + 16 fits 128 exactly
    EXPECT_EQ(heap->diagnostics.allocated, 256u);
    alloc(113);
    EXPECT_EQ(heap->diagnostics.allocated, 512u);
}

TEST_F(GuestHeapTest, UnsatisfiableRequestsGiveZeroAndCountOutOfMemory) {
    const uint32_t capacity = heap->diagnostics.capacity;
    // With its header this request needs capacity + 1 bytes, so even the untouched arena is too
    // small. It counts as out of memory, whereas the zero-size request also gets 0 but leaves the
    // counter at 1.
    EXPECT_EQ(alloc(capacity - 15), 0u);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(alloc(0), 0u);
    EXPECT_EQ(heap->diagnostics.oom_count, 1u);
    EXPECT_EQ(heap->diagnostics.peak_request_size, capacity - 15);
    // Adding the 16-byte header to this size in 32 bits would wrap to 15, so the request must be
    // refused without relying on such a sum.
    EXPECT_EQ(vrt::guest_heap_alloc(rdram, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(heap->diagnostics.oom_count, 2u);
    EXPECT_TRUE(vrt::heap_instance_check(heap));
}

TEST_F(GuestHeapTest, FreeingEverythingLeavesOneFreeFragment) {
    std::vector<uint32_t> blocks;
    for (uint32_t size : {1u, 100u, 5000u, 17u, 64u, 1u << 20, 3u}) {
        blocks.push_back(alloc(size));
        ASSERT_NE(blocks.back(), 0u);
    }
    void* host_block = vrt::guest_heap_alloc(rdram, 48);
    EXPECT_EQ(free_guest(0), "");
    // Freeing every second block first leaves holes among the used ones, so the second pass has to
    // join freed blocks with free neighbours.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        EXPECT_EQ(free_guest(blocks[i]), "");
    }
    expect_consistent(heap);
    for (size_t i = 1; i < blocks.size(); i += 2) {
        EXPECT_EQ(free_guest(blocks[i]), "");
    }
    vrt::guest_heap_free(rdram, host_block);
    vrt::guest_heap_free(rdram, nullptr);
    const ArenaSummary end = expect_consistent(heap);
    EXPECT_EQ(end.fragments, 1u);
    EXPECT_EQ(end.largest_free, heap->diagnostics.capacity);
}

TEST_F(GuestHeapTest, FreeOfAnythingButALiveBlockIsRefused) {
    const uint32_t first = alloc(40);
    const uint32_t second = alloc(40);
    const uint32_t third = alloc(40);
    EXPECT_EQ(free_guest(second), "");  // now a free fragment between two used ones
    const vrt::O1HeapDiagnostics before = heap->diagnostics;

    const uint32_t refused[] = {
        second,             // already freed
        first + 16,         // inside a block
        first + 4,          // misaligned
        0x81000000,         // the heap instance
        0x810000A0,         // the first fragment's header
        0x80000100,         // below the heap
        0x9FFFFFF0,         // the heap's last bytes, no block there
        0xA0000000,         // past the read-write block
        0x00001000,         // outside guest memory
    };
    for (uint32_t address : refused) {
        EXPECT_THAT(free_guest(address), ::testing::HasSubstr("not a live block")) << std::hex << address;
    }
    EXPECT_EQ(heap->diagnostics.allocated, before.allocated);
    expect_consistent(heap);
    EXPECT_EQ(free_guest(first), "");
    EXPECT_EQ(free_guest(third), "");
    // The middle fragment was already free, so releasing the two blocks around it must fuse
    // everything into one.
    EXPECT_EQ(expect_consistent(heap).fragments, 1u);
}

TEST_F(GuestHeapTest, ExportsAreRegisteredByName) {
    vrt::register_heap_exports();
    EXPECT_EQ(vrt::find_base_export("vrt_alloc"), vrt::vrt_alloc);
    EXPECT_EQ(vrt::find_base_export("vrt_free"), vrt::vrt_free);
}

}  // namespace
