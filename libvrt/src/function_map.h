// The map from guest address to recompiled function. Every indirect call and
// jump of the recompiled game looks an address up here, so a lookup must be
// as cheap as an array index where it can be. The game's code runs from the
// console's 8 MiB of RAM, at word-aligned addresses, so those addresses are
// answered by a direct table with one slot per word; only the addresses
// outside it (patch code, mod code) and null entries go to a hash map. A key
// lives in exactly one of the two. No lock, no allocation on lookup.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "libvrt/src/address_hash_map.h"
#include "libvrt/vrt.h"

namespace vrt {

class FunctionMap {
public:
    // The guest RAM range the direct table answers: one slot per word.
    static constexpr uint32_t direct_base = 0x80000000u;
    static constexpr uint32_t direct_bytes = 0x00800000u;
    static constexpr uint32_t direct_slots = direct_bytes / 4;

    constexpr FunctionMap() = default;
    ~FunctionMap();
    FunctionMap(const FunctionMap&) = delete;
    FunctionMap& operator=(const FunctionMap&) = delete;

    // The function stored for the key, or null when the key is missing.
    vrt_func_t* const* find(uint32_t key) const {
        if (vrt_func_t* const* slot = direct_entry(key)) [[likely]] {
            return slot;
        }
        return hashed_.find(key);
    }

    // The function when the direct table holds the key, else null (find
    // then asks the hash map). The whole fast path of a lookup.
    vrt_func_t* find_direct(uint32_t key) const {
        vrt_func_t* const* slot = direct_entry(key);
        return slot != nullptr ? *slot : nullptr;
    }

    void insert_or_assign(uint32_t key, vrt_func_t* func);
    // Returns whether the key was present.
    bool erase(uint32_t key);
    // Removes every entry and keeps the capacity.
    void clear();
    size_t size() const { return direct_count_ + hashed_.size(); }

private:
    // The key's direct slot when it holds a function, else null.
    vrt_func_t* const* direct_entry(uint32_t key) const {
        // Rotating moves the two alignment bits to the top, so one compare
        // rejects both unaligned keys and keys outside the range. Before the
        // table exists the limit is 0 and every key goes to the hash map.
        const uint32_t index = std::rotr(key - direct_base, 2);
        if (index < direct_limit_) [[likely]] {
            vrt_func_t* const* slot = &direct_[index];
            if (*slot != nullptr) [[likely]] {
                return slot;
            }
        }
        return nullptr;
    }

    // The direct slot of the key, or null when the key has none (outside
    // the range, or the table could not be reserved).
    vrt_func_t** direct_slot(uint32_t key);
    bool reserve_direct_table();

    // Reserved on first use; pages are committed only once written.
    vrt_func_t** direct_ = nullptr;
    uint32_t direct_limit_ = 0;
    bool direct_unavailable_ = false;
    size_t direct_count_ = 0;
    AddressHashMap hashed_;
};

}  // namespace vrt
