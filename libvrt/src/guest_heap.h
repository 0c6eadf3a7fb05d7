// The guest heap: a general-purpose allocator inside guest memory, from the
// heap start to the end of the 512 MiB read-write block, so that mod code and
// the mod system can hand the guest blocks it can address. It has no lock:
// its callers run one at a time under the guest scheduling.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

// Creates the heap once at the 16-byte aligned heap start (a guest address).
void init_guest_heap(uint8_t* rdram, uint32_t heap_start);
// A 16-byte aligned host pointer into guest memory, or null.
void* guest_heap_alloc(uint8_t* rdram, uint32_t size);
// Returns a block from guest_heap_alloc; null is ignored.
void guest_heap_free(uint8_t* rdram, void* block);

// Mod exports. vrt_alloc: r4 = size; r2 = the block's guest address
// (sign-extended), or 0 when the heap cannot satisfy the request.
void vrt_alloc(uint8_t* rdram, vrt_context* ctx);
// r4 = a guest address from vrt_alloc; 0 is ignored, and an address that is
// not a live block is refused with a message instead of freed.
void vrt_free(uint8_t* rdram, vrt_context* ctx);
// Registers "vrt_alloc" and "vrt_free" as base exports.
void register_heap_exports();

}  // namespace vrt
