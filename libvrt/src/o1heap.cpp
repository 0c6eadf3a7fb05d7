/*
 * Carves one block of memory into fragments and hands them out without searching a list. Physical
 * neighbours are chained through their headers, while free fragments also hang in doubly linked
 * lists by size, with a bit mask telling which lists hold something. Allocation takes the head of
 * a list whose fragments are all large enough and splits off the surplus; freeing merges with free
 * neighbours, so two free fragments never lie side by side. heap_instance_init must run first, and
 * nothing here locks, so callers have to serialise their calls on an instance.
 */
#include "libvrt/src/o1heap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "guestos/errors.h"

namespace vrt {

namespace {

uint8_t* bytes_of(O1HeapInstance* instance) { return reinterpret_cast<uint8_t*>(instance); }
const uint8_t* bytes_of(const O1HeapInstance* instance) { return reinterpret_cast<const uint8_t*>(instance); }

FragmentHeader* fragment(O1HeapInstance* instance, FragmentOffset offset) {
    return reinterpret_cast<FragmentHeader*>(bytes_of(instance) + offset);
}
const FragmentHeader* fragment(const O1HeapInstance* instance, FragmentOffset offset) {
    return reinterpret_cast<const FragmentHeader*>(bytes_of(instance) + offset);
}
// Meaningful only while the fragment is free: the same eight bytes belong to the caller once it is
// handed out.
FreeLinks* free_links(O1HeapInstance* instance, FragmentOffset offset) {
    return reinterpret_cast<FreeLinks*>(bytes_of(instance) + offset + heap_header_size);
}

// A bin runs from its power of two to just below the next: 32 gives 0, 64 and 96 give 1, 128 gives
// 2. A size under 32 would wrap below zero.
uint32_t bin_of(uint32_t fragment_size) {
    return static_cast<uint32_t>(std::bit_width(fragment_size / heap_min_fragment)) - 1;
}

// The size must be final before this call, since it picks the bin. The fragment becomes the head,
// so the one freed last is reused first.
void push_free(O1HeapInstance* instance, FragmentOffset offset) {
    const uint32_t bin = bin_of(fragment(instance, offset)->size);
    const FragmentOffset head = instance->bins[bin];
    *free_links(instance, offset) = FreeLinks{head, 0};
    if (head != 0) {
        free_links(instance, head)->prev_free = offset;
    }
    instance->bins[bin] = offset;
    instance->nonempty_bin_mask |= 1u << bin;
}

// The size must still be the one the fragment was pushed with, or the wrong bin is searched. Hence
// callers unlink before they split or merge.
void unlink_free(O1HeapInstance* instance, FragmentOffset offset) {
    const uint32_t bin = bin_of(fragment(instance, offset)->size);
    const FreeLinks links = *free_links(instance, offset);
    if (links.prev_free != 0) {
        free_links(instance, links.prev_free)->next_free = links.next_free;
    } else {
        VORN_CHECK(instance->bins[bin] == offset);
        instance->bins[bin] = links.next_free;
    }
    if (links.next_free != 0) {
        free_links(instance, links.next_free)->prev_free = links.prev_free;
    }
    // A bit left set on an empty bin would make allocation take its head, 0, for a fragment
    // offset.
    if (instance->bins[bin] == 0) {
        instance->nonempty_bin_mask &= ~(1u << bin);
    }
}

// Cuts the fragment down to `size` bytes when the rest can stand alone as a
// free fragment.
void split(O1HeapInstance* instance, FragmentOffset offset, uint32_t size) {
    FragmentHeader* taken = fragment(instance, offset);
    const uint32_t rest = taken->size - size;
    // Both sizes are multiples of 32, so the rest is either 0 or has room for a header and links.
    if (rest < heap_min_fragment) {
        return;
    }
    const FragmentOffset rest_offset = offset + size;
    FragmentHeader* remainder = fragment(instance, rest_offset);
    *remainder = FragmentHeader{taken->next, offset, rest, false};
    // The old successor must point back at the remainder, or freeing it later would merge it with
    // the wrong fragment.
    if (taken->next != 0) {
        fragment(instance, taken->next)->prev = rest_offset;
    }
    taken->next = rest_offset;
    taken->size = size;
    push_free(instance, rest_offset);
}

// The fragment at `offset` takes over its physical successor.
void absorb_next(O1HeapInstance* instance, FragmentOffset offset) {
    FragmentHeader* first = fragment(instance, offset);
    const FragmentHeader* second = fragment(instance, first->next);
    // The bins are not touched here, so neither fragment may still be in a free list when its size
    // changes hands.
    first->size += second->size;
    first->next = second->next;
    if (first->next != 0) {
        fragment(instance, first->next)->prev = offset;
    }
}

}  // namespace

O1HeapInstance* heap_instance_init(void* base, size_t size) {
    if (base == nullptr || reinterpret_cast<uintptr_t>(base) % heap_alignment != 0 ||
        size < heap_first_fragment + heap_min_fragment) {
        return nullptr;
    }
    auto* instance = static_cast<O1HeapInstance*>(base);
    // Zero can mean "none" in bins and links because offset 0 is the instance itself, never a
    // fragment.
    std::memset(instance, 0, sizeof(*instance));
    // Capped first, then rounded down to a multiple of 32: a size of 1000 leaves 840 bytes, of
    // which 832 are used.
    const size_t capacity = std::min<size_t>(size - heap_first_fragment, heap_max_capacity) / heap_min_fragment *
                            heap_min_fragment;
    instance->diagnostics.capacity = static_cast<uint32_t>(capacity);
    *fragment(instance, heap_first_fragment) = FragmentHeader{0, 0, static_cast<uint32_t>(capacity), false};
    push_free(instance, heap_first_fragment);
    return instance;
}

void* heap_instance_allocate(O1HeapInstance* instance, uint32_t amount) {
    if (amount == 0) {
        return nullptr;
    }
    O1HeapDiagnostics& diagnostics = instance->diagnostics;
    // Recorded before the attempt, so failed requests count too; heap_instance_check relies on
    // this.
    diagnostics.peak_request_size = std::max(diagnostics.peak_request_size, amount);
    // This bound also keeps the rounding in range: amount plus header is at most 0x80000000, which
    // bit_ceil can still represent.
    if (amount <= diagnostics.capacity - heap_header_size) {
        const uint32_t size = std::bit_ceil(amount + heap_header_size);
        // For 100 bytes, 116 rounds up to 128, which is bin 2, and the mask drops bins 0 and 1. As
        // 128 is the smallest size in bin 2, every fragment in the bins left is large enough, and
        // the lowest set bit names the tightest one.
        const uint32_t candidates = instance->nonempty_bin_mask & ~((1u << bin_of(size)) - 1u);
        if (candidates != 0) {
            const FragmentOffset offset = instance->bins[std::countr_zero(candidates)];
            unlink_free(instance, offset);
            FragmentHeader* taken = fragment(instance, offset);
            VORN_CHECK(!taken->used);
            VORN_CHECK(taken->size >= size);
            split(instance, offset, size);
            taken->used = true;
            diagnostics.allocated += taken->size;
            VORN_CHECK(diagnostics.allocated <= diagnostics.capacity);
            diagnostics.peak_allocated = std::max(diagnostics.peak_allocated, diagnostics.allocated);
            return bytes_of(instance) + offset + heap_header_size;
        }
    }
    ++diagnostics.oom_count;
    return nullptr;
}

void heap_instance_free(O1HeapInstance* instance, void* block) {
    if (block == nullptr) {
        return;
    }
    const uint8_t* block_bytes = static_cast<const uint8_t*>(block);
    VORN_CHECK(block_bytes >= bytes_of(instance) + heap_first_fragment + heap_header_size);
    FragmentOffset offset = static_cast<FragmentOffset>(block_bytes - bytes_of(instance)) - heap_header_size;
    FragmentHeader* freed = fragment(instance, offset);
    VORN_CHECK(freed->used);
    VORN_CHECK(freed->size >= heap_min_fragment && freed->size % heap_min_fragment == 0);
    VORN_CHECK(instance->diagnostics.allocated >= freed->size);
    freed->used = false;
    instance->diagnostics.allocated -= freed->size;

    const FragmentOffset prev = freed->prev;
    const FragmentOffset next = freed->next;
    const bool merge_prev = prev != 0 && !fragment(instance, prev)->used;
    const bool merge_next = next != 0 && !fragment(instance, next)->used;
    if (merge_prev) {
        unlink_free(instance, prev);
        absorb_next(instance, prev);
        offset = prev;
    }
    // After a merge to the left, the grown fragment's successor is still this neighbour, so the
    // same call joins all three into one.
    if (merge_next) {
        unlink_free(instance, next);
        absorb_next(instance, offset);
    }
    push_free(instance, offset);
}

// The order of the tests matters: the header is read only after the address is found inside the
// arena and aligned, and a neighbour only after its offset is bounded.
bool heap_instance_owns_block(const O1HeapInstance* instance, const void* block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto base = reinterpret_cast<uintptr_t>(instance);
    const uint64_t arena_end = uint64_t{heap_first_fragment} + instance->diagnostics.capacity;
    if (address < base + heap_first_fragment + heap_header_size || address - base >= arena_end ||
        (address - base) % heap_alignment != 0) {
        return false;
    }
    const auto offset = static_cast<FragmentOffset>(address - base - heap_header_size);
    const FragmentHeader* header = fragment(instance, offset);
    if (!header->used || header->size < heap_min_fragment || header->size % heap_min_fragment != 0 ||
        header->size > arena_end - offset) {
        return false;
    }
    // The physical neighbours must point back at this fragment.
    const uint64_t end = uint64_t{offset} + header->size;
    // A fragment ends exactly where its successor starts, and the last one has next 0. The sum is
    // 64-bit so that it cannot wrap.
    if (header->next != (end == arena_end ? 0 : end)) {
        return false;
    }
    if (header->next != 0 && fragment(instance, header->next)->prev != offset) {
        return false;
    }
    if (offset == heap_first_fragment) {
        return header->prev == 0;
    }
    return header->prev >= heap_first_fragment && header->prev < offset && header->prev % heap_alignment == 0 &&
           fragment(instance, header->prev)->next == offset;
}

// Tests the instance's own counters and bins against each other; the fragments themselves are not
// walked.
bool heap_instance_check(const O1HeapInstance* instance) {
    for (uint32_t bin = 0; bin < heap_bin_count; ++bin) {
        const bool listed = (instance->nonempty_bin_mask & (1u << bin)) != 0;
        if (listed != (instance->bins[bin] != 0)) {
            return false;
        }
    }
    const O1HeapDiagnostics& d = instance->diagnostics;
    if (d.capacity < heap_min_fragment || d.capacity > heap_max_capacity || d.capacity % heap_min_fragment != 0) {
        return false;
    }
    if (d.allocated % heap_min_fragment != 0 || d.peak_allocated % heap_min_fragment != 0 ||
        d.allocated > d.peak_allocated || d.peak_allocated > d.capacity) {
        return false;
    }
    // No request above 0 bytes has been made yet, so no other counter can have moved.
    if (d.peak_request_size == 0) {
        return d.allocated == 0 && d.peak_allocated == 0 && d.oom_count == 0;
    }
    // With its header such a request cannot fit, so at least one failure must have been counted.
    if (d.peak_request_size >= d.capacity) {
        return d.oom_count > 0;
    }
    // The largest request was either served, which takes at least its size plus the header (100
    // bytes need a peak of 116 or more), or it failed.
    return uint64_t{d.peak_allocated} >= uint64_t{d.peak_request_size} + heap_header_size || d.oom_count > 0;
}

O1HeapDiagnostics heap_instance_diagnostics(const O1HeapInstance* instance) { return instance->diagnostics; }

}  // namespace vrt
