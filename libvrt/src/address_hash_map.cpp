/*
 * Stores, replaces and removes entries in groups of eight slots, probing from a key's home group
 * to the next and wrapping at the end. Updates go through find first, so a key sits in one slot at
 * most. The two keys that double as slot markers are kept in reserved_ and never enter the groups.
 * Storing a new key may rebuild the table, which invalidates pointers find returned earlier.
 */
#include "libvrt/src/address_hash_map.h"

#include <algorithm>

namespace vrt {

namespace {
constexpr size_t initial_capacity = 64;
}

vrt_func_t* const* AddressHashMap::find_reserved(uint32_t key) const {
    const ReservedSlot& slot = reserved_[key - deleted_key];
    return slot.used ? &slot.func : nullptr;
}

void AddressHashMap::insert_or_assign(uint32_t key, vrt_func_t* func) {
    if (key >= deleted_key) {
        ReservedSlot& slot = reserved_slot(key);
        size_ += slot.used ? 0 : 1;
        slot = ReservedSlot{true, func};
        return;
    }
    if (vrt_func_t* const* existing = find(key)) {
        Group& group = group_of(existing);
        group.values[existing - group.values] = func;
        return;
    }
    // Keep live and deleted slots at three quarters at most, so that nearly
    // every key stays in its home group.
    if ((size_ + deleted_ + 1) * 4 > capacity() * 3) {
        // Deleted slots alone don't justify growing: at capacity 64, 20 live and 28 deleted
        // rebuild at 64, while 40 live and 8 deleted go to 128.
        const bool grow = (size_ + 1) * 2 > capacity();
        rebuild(capacity() == 0 ? initial_capacity : grow ? capacity() * 2 : capacity());
    }
    size_t index = home_group(key);
    for (;;) {
        Group& group = storage_[index];
        const unsigned free_slots = group_matches(group.keys, empty_key) | group_matches(group.keys, deleted_key);
        // The key is known to be absent, so the first free slot will do, even a deleted one ahead
        // of an empty one.
        if (free_slots != 0) {
            const int slot = std::countr_zero(free_slots);
            deleted_ -= group.keys[slot] == deleted_key ? 1 : 0;
            group.keys[slot] = key;
            group.values[slot] = func;
            ++size_;
            return;
        }
        index = (index + 1) & group_mask_;
    }
}

bool AddressHashMap::erase(uint32_t key) {
    if (key >= deleted_key) {
        ReservedSlot& slot = reserved_slot(key);
        const bool was_used = slot.used;
        size_ -= was_used ? 1 : 0;
        slot = ReservedSlot{};
        return was_used;
    }
    vrt_func_t* const* found = find(key);
    if (found == nullptr) {
        return false;
    }
    Group& group = group_of(found);
    const auto slot = static_cast<size_t>(found - group.values);
    // A group that never filled up never made a probe move on past it, so its
    // slot can become empty again; in a full group it must stay marked.
    if (group_matches(group.keys, empty_key) != 0) {
        group.keys[slot] = empty_key;
    } else {
        group.keys[slot] = deleted_key;
        ++deleted_;
    }
    group.values[slot] = nullptr;
    --size_;
    return true;
}

AddressHashMap::Group& AddressHashMap::group_of(vrt_func_t* const* value) {
    // Dividing drops the position inside the 128-byte group: offset 296 is group 2, slot 1.
    const auto offset = reinterpret_cast<const uint8_t*>(value) - reinterpret_cast<const uint8_t*>(storage_.data());
    return storage_[static_cast<size_t>(offset) / sizeof(Group)];
}

void AddressHashMap::clear() {
    std::fill(storage_.begin(), storage_.end(), Group{});
    reserved_[0] = reserved_[1] = ReservedSlot{};
    size_ = 0;
    deleted_ = 0;
}

void AddressHashMap::rebuild(size_t new_capacity) {
    std::vector<Group> old = std::move(storage_);
    storage_.assign(new_capacity / group_size, Group{});
    // find reads through groups_, so it must follow the new storage before the entries are
    // inserted again.
    groups_ = storage_.data();
    group_mask_ = storage_.size() - 1;
    // Only the reserved entries are counted here; reinserting counts the rest.
    size_ = (reserved_[0].used ? 1 : 0) + (reserved_[1].used ? 1 : 0);
    deleted_ = 0;
    for (const Group& group : old) {
        for (size_t i = 0; i < group_size; ++i) {
            if (group.keys[i] != empty_key && group.keys[i] != deleted_key) {
                insert_or_assign(group.keys[i], group.values[i]);
            }
        }
    }
}

}  // namespace vrt
