#include "Vrc/LiveRc/code_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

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

}  // namespace

uint8_t* take(size_t size) {
    const size_t bytes = page_rounded(size);
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    uint8_t* block = a.take_reused(bytes);
    return block != nullptr ? block : a.take_fresh(bytes);
}

bool seal(uint8_t* block, size_t size) { return mprotect(block, page_rounded(size), PROT_READ | PROT_EXEC) == 0; }

bool unseal(uint8_t* block, size_t size) { return mprotect(block, page_rounded(size), PROT_READ | PROT_WRITE) == 0; }

void give(uint8_t* block, size_t size) {
    if (block == nullptr) return;
    // Writable again for the next module; a host that refuses keeps the
    // pages out of reuse rather than handing out sealed memory.
    if (!unseal(block, size)) return;
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    a.give(block, page_rounded(size));
}

size_t committed_bytes() {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    return a.committed;
}

}  // namespace Vrc::code_arena
