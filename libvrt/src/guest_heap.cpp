/*
 * Places one o1heap instance inside guest memory and translates between its host pointers and
 * guest addresses. init_guest_heap has to run before an allocation or a non-null free, because
 * heap() checks heap_ready. The exports read r4, work on the same instance as the host functions,
 * and vrt_alloc answers in r2.
 */
#include "libvrt/src/guest_heap.h"

#include <cstdio>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/o1heap.h"

namespace vrt {

namespace {

uint32_t heap_offset = 0;
bool heap_ready = false;

O1HeapInstance* heap(uint8_t* rdram) {
    VORN_CHECK(heap_ready);
    return reinterpret_cast<O1HeapInstance*>(rdram + heap_offset);
}

}  // namespace

void init_guest_heap(uint8_t* rdram, uint32_t heap_start) {
    // Rounds up to 16 bytes, so 0x80801004 becomes 0x80801010, then drops the segment base to get
    // an offset into rdram. The check below keeps the size from wrapping.
    const uint32_t offset = ((heap_start + 15u) & ~15u) - guest_kseg0;
    VORN_CHECK(offset < guest_rw_size);
    const uint32_t size = guest_rw_size - offset;
    std::printf("Initializing vrt heap at offset 0x%08X with size 0x%08X\n", offset, size);
    VORN_CHECK(heap_instance_init(rdram + offset, size) != nullptr);
    // Set only after the instance was created, so heap() cannot hand out a half-made heap.
    heap_offset = offset;
    heap_ready = true;
}

void* guest_heap_alloc(uint8_t* rdram, uint32_t size) { return heap_instance_allocate(heap(rdram), size); }

void guest_heap_free(uint8_t* rdram, void* block) { heap_instance_free(heap(rdram), block); }

void vrt_alloc(uint8_t* rdram, vrt_context* ctx) {
    void* block = guest_heap_alloc(rdram, static_cast<uint32_t>(ctx->r4));
    // 0 is never a heap address, so the guest cannot take a failure for a block.
    uint32_t address = 0;
    if (block != nullptr) {
        address = guest_kseg0 + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    }
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address)));
}

void vrt_free(uint8_t* rdram, vrt_context* ctx) {
    const auto address = static_cast<uint32_t>(ctx->r4);
    // Returns before heap() is reached, so freeing 0 works even without a heap.
    if (address == 0) {
        return;
    }
    O1HeapInstance* instance = heap(rdram);
    void* block = rdram + guest_offset(address);
    // The address comes from guest code, so ownership is tested before the allocator touches the
    // block's bookkeeping.
    if (!heap_instance_owns_block(instance, block)) {
        std::fprintf(stderr, "vrt_free: 0x%08X is not a live block of the guest heap; not freed\n", address);
        return;
    }
    heap_instance_free(instance, block);
}

void register_heap_exports() {
    register_base_export("vrt_alloc", vrt_alloc);
    register_base_export("vrt_free", vrt_free);
}

}  // namespace vrt
