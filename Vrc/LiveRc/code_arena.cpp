#include "Vrc/LiveRc/code_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace Vrc::code_arena {

namespace {

// Address space only: nothing is backed until made usable and touched.
constexpr size_t reserve_bytes = size_t{1} << 32;
constexpr size_t growth_step = size_t{16} << 20;

size_t page_size() {
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t page_rounded(size_t size) {
    const size_t page = page_size();
    return (std::max<size_t>(size, 1) + page - 1) / page * page;
}

struct Arena {
    std::mutex mutex;
    uint8_t* base = nullptr;
    size_t committed = 0;  // usable bytes from base
    size_t used = 0;       // handed out from base at least once
    // Given-back extents by address, merged with their neighbours.
    std::map<uint8_t*, size_t> free_extents;
    // Blocks whose held-back seal the host refused, until given back.
    std::set<const uint8_t*> refused_seals;

    bool reserve() {
        if (base != nullptr) return true;
        void* range = mmap(nullptr, reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return false;
        base = static_cast<uint8_t*>(range);
        return true;
    }

    uint8_t* take_reused(size_t bytes) {
        for (auto it = free_extents.begin(); it != free_extents.end(); ++it) {
            if (it->second < bytes) continue;
            uint8_t* block = it->first;
            const size_t rest = it->second - bytes;
            free_extents.erase(it);
            if (rest != 0) free_extents.emplace(block + bytes, rest);
            return block;
        }
        return nullptr;
    }

    uint8_t* take_fresh(size_t bytes) {
        if (!reserve() || bytes > reserve_bytes - used) return nullptr;
        if (used + bytes > committed) {
            const size_t grown = std::min(reserve_bytes, (used + bytes + growth_step - 1) / growth_step * growth_step);
            if (mprotect(base + committed, grown - committed, PROT_READ | PROT_WRITE) != 0) return nullptr;
            committed = grown;
        }
        uint8_t* block = base + used;
        used += bytes;
        return block;
    }

    void give(uint8_t* block, size_t bytes) {
        refused_seals.erase(block);
        auto next = free_extents.lower_bound(block);
        if (next != free_extents.end() && block + bytes == next->first) {
            bytes += next->second;
            next = free_extents.erase(next);
        }
        if (next != free_extents.begin()) {
            const auto previous = std::prev(next);
            if (previous->first + previous->second == block) {
                previous->second += bytes;
                return;
            }
        }
        free_extents.emplace(block, bytes);
    }
};

Arena& arena() {
    static Arena instance;
    return instance;
}

// What a thread's open batches hold back: blocks to seal and blocks to give
// back, each by address with its page-rounded size.
struct HeldBack {
    int depth = 0;
    std::map<uint8_t*, size_t> to_seal;
    std::map<uint8_t*, size_t> to_give;
};

thread_local HeldBack held_back;

// One protection change per run of touching blocks. A run the host refuses
// is tried again block by block, so that a refusal concerns only the blocks
// it must (a refused change may also have been made in part). Returns the
// refused blocks, in address order.
std::vector<uint8_t*> protect_runs(const std::map<uint8_t*, size_t>& blocks, int protection) {
    std::vector<uint8_t*> refused;
    for (auto it = blocks.begin(); it != blocks.end();) {
        const auto first = it;
        uint8_t* end = it->first + it->second;
        for (++it; it != blocks.end() && it->first == end; ++it) end += it->second;
        if (mprotect(first->first, static_cast<size_t>(end - first->first), protection) == 0) continue;
        for (auto block = first; block != it; ++block) {
            if (mprotect(block->first, block->second, protection) != 0) refused.push_back(block->first);
        }
    }
    return refused;
}

void give_unsealed(uint8_t* block, size_t bytes) {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    a.give(block, bytes);
}

}  // namespace

uint8_t* take(size_t size) {
    const size_t bytes = page_rounded(size);
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    uint8_t* block = a.take_reused(bytes);
    return block != nullptr ? block : a.take_fresh(bytes);
}

bool seal(uint8_t* block, size_t size) {
    if (held_back.depth > 0) {
        held_back.to_seal[block] = page_rounded(size);
        return true;
    }
    return mprotect(block, page_rounded(size), PROT_READ | PROT_EXEC) == 0;
}

bool unseal(uint8_t* block, size_t size) {
    // A block whose seal is held back is writable still.
    if (held_back.depth > 0 && held_back.to_seal.erase(block) > 0) return true;
    return mprotect(block, page_rounded(size), PROT_READ | PROT_WRITE) == 0;
}

void give(uint8_t* block, size_t size) {
    if (block == nullptr) return;
    const size_t bytes = page_rounded(size);
    if (held_back.depth > 0) {
        if (held_back.to_seal.erase(block) > 0) {
            give_unsealed(block, bytes);
        } else {
            held_back.to_give[block] = bytes;
        }
        return;
    }
    // Writable again for the next module; a host that refuses keeps the
    // pages out of reuse rather than handing out sealed memory.
    if (!unseal(block, size)) return;
    give_unsealed(block, bytes);
}

bool seal_refused(const void* block) {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    return a.refused_seals.contains(static_cast<const uint8_t*>(block));
}

Batch::Batch() { ++held_back.depth; }

Batch::~Batch() { static_cast<void>(end()); }

bool Batch::end() {
    if (!open_) return true;
    open_ = false;
    if (--held_back.depth > 0) return true;
    const std::map<uint8_t*, size_t> to_seal = std::move(held_back.to_seal);
    const std::map<uint8_t*, size_t> to_give = std::move(held_back.to_give);
    held_back.to_seal.clear();
    held_back.to_give.clear();
    // A block the host will not seal is left unable to run, for its owner to
    // give back.
    const std::vector<uint8_t*> seals_refused = protect_runs(to_seal, PROT_READ | PROT_EXEC);
    // One it will not make writable again stays out of reuse.
    const std::vector<uint8_t*> gives_refused = protect_runs(to_give, PROT_READ | PROT_WRITE);
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    a.refused_seals.insert(seals_refused.begin(), seals_refused.end());
    for (const auto& [block, bytes] : to_give) {
        if (!std::binary_search(gives_refused.begin(), gives_refused.end(), block)) a.give(block, bytes);
    }
    return seals_refused.empty();
}

size_t committed_bytes() {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    return a.committed;
}

size_t bytes_in_use() {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    size_t free_bytes = 0;
    for (const auto& extent : a.free_extents) free_bytes += extent.second;
    return a.used - free_bytes;
}

}  // namespace Vrc::code_arena
