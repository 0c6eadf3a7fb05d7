#include "Vrc/LiveRc/code_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// What a thread's open batches hold back: blocks to seal and blocks to give
// back, each by address with its page-rounded size.
struct HeldBack {
    int depth = 0;
    std::map<uint8_t*, size_t> to_seal;
    std::map<uint8_t*, size_t> to_give;
};

thread_local HeldBack held_back;

// One protection change per run of touching blocks; false when the host
// refuses one of them.
bool protect_runs(const std::map<uint8_t*, size_t>& blocks, int protection) {
    bool all = true;
    for (auto it = blocks.begin(); it != blocks.end();) {
        uint8_t* start = it->first;
        uint8_t* end = start + it->second;
        for (++it; it != blocks.end() && it->first == end; ++it) end += it->second;
        all = mprotect(start, static_cast<size_t>(end - start), protection) == 0 && all;
    }
    return all;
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

Batch::Batch() { ++held_back.depth; }

Batch::~Batch() {
    if (--held_back.depth > 0) return;
    const std::map<uint8_t*, size_t> to_seal = std::move(held_back.to_seal);
    const std::map<uint8_t*, size_t> to_give = std::move(held_back.to_give);
    held_back.to_seal.clear();
    held_back.to_give.clear();
    if (!protect_runs(to_seal, PROT_READ | PROT_EXEC)) {
        // Code that was reported sealed must not stay writable, nor be left
        // unable to run.
        std::fputs("Failed to seal generated code\n", stderr);
        std::abort();
    }
    if (protect_runs(to_give, PROT_READ | PROT_WRITE)) {
        for (const auto& [block, bytes] : to_give) give_unsealed(block, bytes);
        return;
    }
    for (const auto& [block, bytes] : to_give) {
        if (mprotect(block, bytes, PROT_READ | PROT_WRITE) == 0) give_unsealed(block, bytes);
    }
}

size_t committed_bytes() {
    Arena& a = arena();
    std::lock_guard lock(a.mutex);
    return a.committed;
}

}  // namespace Vrc::code_arena
