// A constant-time allocator in the manner of o1heap, with every link a 32-bit
// offset from the instance, so that the whole heap, bookkeeping included,
// lives inside guest memory and reads as guest data.
//
// Layout: the 160-byte instance sits at the heap's first byte; fragments
// follow it. Each fragment starts on a multiple of 16, has a power-of-two
// size of at least 32 and a 16-byte header; the caller's block starts right
// after the header. Free fragments keep their free-list links in the first
// 8 bytes of the block area and sit in bin floor(log2(size / 32)).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrt {

using FragmentOffset = uint32_t;  // from the instance; 0 = none

inline constexpr uint32_t heap_alignment = 16;
inline constexpr uint32_t heap_min_fragment = 32;
inline constexpr uint32_t heap_max_capacity = 0x80000000u;
inline constexpr uint32_t heap_bin_count = 32;

struct O1HeapDiagnostics {
    uint32_t capacity;           // bytes available to fragments
    uint32_t allocated;          // bytes in used fragments, headers included
    uint32_t peak_allocated;
    uint32_t peak_request_size;  // largest amount ever asked for
    uint64_t oom_count;
};

struct O1HeapInstance {
    FragmentOffset bins[heap_bin_count];
    uint32_t nonempty_bin_mask;
    uint32_t reserved;
    O1HeapDiagnostics diagnostics;
};
static_assert(sizeof(O1HeapInstance) == 160);

struct FragmentHeader {
    FragmentOffset next;  // physical neighbours
    FragmentOffset prev;
    uint32_t size;
    bool used;
};
static_assert(sizeof(FragmentHeader) == 16);

// The links of a free fragment, in the first bytes of its block area.
struct FreeLinks {
    FragmentOffset next_free;
    FragmentOffset prev_free;
};

inline constexpr uint32_t heap_first_fragment = sizeof(O1HeapInstance);
inline constexpr uint32_t heap_header_size = sizeof(FragmentHeader);

// Null for a null or misaligned base or a size below 192 bytes.
O1HeapInstance* heap_instance_init(void* base, size_t size);
// Null for 0 bytes or when no fragment is large enough (counted).
void* heap_instance_allocate(O1HeapInstance* instance, uint32_t amount);
// Null is ignored; a block that is not in use is a fatal error.
void heap_instance_free(O1HeapInstance* instance, void* block);
// True when `block` is the block of a used fragment of this heap, checked
// against the fragment chain around it. Lets untrusted callers be refused
// before heap_instance_free would stop the process.
bool heap_instance_owns_block(const O1HeapInstance* instance, const void* block);
bool heap_instance_check(const O1HeapInstance* instance);
O1HeapDiagnostics heap_instance_diagnostics(const O1HeapInstance* instance);

}  // namespace vrt
