// An open-addressing hash map from 32-bit guest address to recompiled
// function, for the addresses the function map cannot index directly. A
// lookup must be cheap and, above all, predictable: keys sit in groups of
// eight that one pair of SIMD compares tests at once, and with the table at
// most three quarters full nearly every key is found in its home group. No
// lock, no allocation, no pointer chasing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "libvrt/vrt.h"

namespace vrt {

namespace address_hash_map_detail {
// Eight keys and their functions. Keys and the first four functions share
// one cache line; slots fill from the front, so most lookups touch one line.
struct alignas(64) Group {
    uint32_t keys[8] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    vrt_func_t* values[8] = {};
};
// The group a map without storage points at, so that find needs no
// emptiness test.
inline constexpr Group empty_group{};
}  // namespace address_hash_map_detail

class AddressHashMap {
public:
    static constexpr size_t group_size = 8;

    constexpr AddressHashMap() = default;
    AddressHashMap(const AddressHashMap&) = delete;
    AddressHashMap& operator=(const AddressHashMap&) = delete;

    // The function stored for the key, or null when the key is missing.
    vrt_func_t* const* find(uint32_t key) const {
        if (key >= deleted_key) [[unlikely]] {
            return find_reserved(key);
        }
        size_t index = home_group(key);
        for (;;) {
            const Group& group = groups_[index];
            const unsigned matches = group_matches(group.keys, key);
            if (matches != 0) [[likely]] {
                return &group.values[std::countr_zero(matches)];
            }
            if (group_matches(group.keys, empty_key) != 0) {
                return nullptr;
            }
            index = (index + 1) & group_mask_;
        }
    }

    void insert_or_assign(uint32_t key, vrt_func_t* func);
    // Returns whether the key was present.
    bool erase(uint32_t key);
    // Removes every entry and keeps the capacity.
    void clear();
    size_t size() const { return size_; }

private:
    // Two keys mark free slots. Neither is word aligned, so neither is ever
    // the address of a function; should one be stored anyway it lives in a
    // side slot of its own.
    static constexpr uint32_t empty_key = 0xFFFFFFFFu;
    static constexpr uint32_t deleted_key = 0xFFFFFFFEu;

    struct ReservedSlot {
        bool used = false;
        vrt_func_t* func = nullptr;
    };


    // Bit i set when key i of the group equals the value.
    static unsigned group_matches(const uint32_t* keys, uint32_t value) {
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi32(static_cast<int>(value));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4));
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, needle)))) |
               (static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high, needle)))) << 4);
#else
        unsigned bits = 0;
        for (size_t i = 0; i < group_size; ++i) {
            bits |= static_cast<unsigned>(keys[i] == value) << i;
        }
        return bits;
#endif
    }

    size_t home_group(uint32_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & group_mask_;
    }

    using Group = address_hash_map_detail::Group;

    vrt_func_t* const* find_reserved(uint32_t key) const;
    ReservedSlot& reserved_slot(uint32_t key) { return reserved_[key - deleted_key]; }
    size_t capacity() const { return storage_.size() * group_size; }
    // The group and slot of a stored key's value, from find's result.
    Group& group_of(vrt_func_t* const* value);
    void rebuild(size_t capacity);

    std::vector<Group> storage_;
    const Group* groups_ = &address_hash_map_detail::empty_group;
    size_t group_mask_ = 0;
    size_t size_ = 0;
    size_t deleted_ = 0;  // slots holding deleted_key
    ReservedSlot reserved_[2];
};

}  // namespace vrt
