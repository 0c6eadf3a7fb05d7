#include "libvrt/src/function_map.h"

#include <sys/mman.h>

#include <algorithm>

namespace vrt {

namespace {
constexpr size_t direct_table_bytes = size_t{FunctionMap::direct_slots} * sizeof(vrt_func_t*);
constexpr size_t huge_page_bytes = size_t{2} << 20;
}

FunctionMap::~FunctionMap() {
    if (direct_ != nullptr) {
        munmap(direct_, direct_table_bytes);
    }
}

bool FunctionMap::reserve_direct_table() {
    if (direct_ != nullptr) {
        return true;
    }
    if (direct_unavailable_) {
        return false;
    }
    // Address space only: untouched pages read as zero (no function) and
    // cost no memory until a function is stored in them. Lookups land all
    // over the table, so it asks for huge pages to spare the TLB: aligned to
    // one, the 16 MiB are eight of them, each committed on its first store.
    void* reserved = mmap(nullptr, direct_table_bytes + huge_page_bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
        // Not fatal: every key then lives in the hash map.
        direct_unavailable_ = true;
        return false;
    }
    const auto start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t aligned = (start + huge_page_bytes - 1) & ~uintptr_t{huge_page_bytes - 1};
    if (aligned != start) {
        munmap(reserved, aligned - start);
    }
    if (const uintptr_t tail = start + huge_page_bytes - aligned; tail != 0) {
        munmap(reinterpret_cast<void*>(aligned + direct_table_bytes), tail);
    }
    madvise(reinterpret_cast<void*>(aligned), direct_table_bytes, MADV_HUGEPAGE);
    direct_ = reinterpret_cast<vrt_func_t**>(aligned);
    direct_limit_ = direct_slots;
    return true;
}

vrt_func_t** FunctionMap::direct_slot(uint32_t key) {
    const uint32_t index = std::rotr(key - direct_base, 2);
    if (index >= direct_slots || !reserve_direct_table()) {
        return nullptr;
    }
    return &direct_[index];
}

void FunctionMap::insert_or_assign(uint32_t key, vrt_func_t* func) {
    vrt_func_t** slot = direct_slot(key);
    if (slot == nullptr) {
        hashed_.insert_or_assign(key, func);
        return;
    }
    // An empty direct slot means "ask the hash map", so a null function is
    // kept there instead.
    if (func == nullptr) {
        if (*slot != nullptr) {
            *slot = nullptr;
            --direct_count_;
        }
        hashed_.insert_or_assign(key, nullptr);
        return;
    }
    if (*slot == nullptr) {
        hashed_.erase(key);
        ++direct_count_;
    }
    *slot = func;
}

bool FunctionMap::erase(uint32_t key) {
    const uint32_t index = std::rotr(key - direct_base, 2);
    if (index < direct_limit_ && direct_[index] != nullptr) {
        direct_[index] = nullptr;
        --direct_count_;
        return true;
    }
    return hashed_.erase(key);
}

void FunctionMap::clear() {
    if (direct_ != nullptr && direct_count_ != 0) {
        // Hands the pages back; they read as zero again.
        if (madvise(direct_, direct_table_bytes, MADV_DONTNEED) != 0) {
            std::fill_n(direct_, direct_slots, nullptr);
        }
    }
    direct_count_ = 0;
    hashed_.clear();
}

}  // namespace vrt
