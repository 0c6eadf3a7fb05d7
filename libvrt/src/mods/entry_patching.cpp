/*
 * Patches and restores native function entries through one path, write_entry, which opens the
 * pages under the entry, copies the bytes, closes the pages and clears the instruction cache.
 * Callers check the entry and save its bytes beforehand, since the write does neither.
 */
#include "libvrt/src/mods/entry_patching.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "guestos/errors.h"

namespace vrt::mods {

namespace {

void protect_range(void* entry, int protection) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // mprotect works on whole pages, so the range is rounded outward: with 4096-byte pages, entry
    // 0x401FF0 gives 0x401000 to 0x402000, a single page.
    const auto start = reinterpret_cast<uintptr_t>(entry) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(entry) + 16 + page - 1) & ~(page - 1);
    VORN_CHECK(mprotect(reinterpret_cast<void*>(start), end - start, protection) == 0);
}

void write_entry(void* entry, const uint8_t* bytes, size_t size) {
    const int previous = unprotect_entry(entry);
    std::memcpy(entry, bytes, size);
    protect_entry(entry, previous);
    __builtin___clear_cache(static_cast<char*>(entry), static_cast<char*>(entry) + 16);
}

}  // namespace

bool entry_is_redirectable(const void* entry) {
    return entry != nullptr && reinterpret_cast<uintptr_t>(entry) % 16 == 0;
}

SavedEntry read_entry_bytes(const void* entry) {
    SavedEntry saved;
    std::memcpy(saved.data(), entry, saved.size());
    return saved;
}

// The jump carries a full 64-bit address, so the target may lie anywhere in memory. Bytes 12 to 15
// of the entry keep their contents.
void write_entry_jump(void* entry, vrt_func_t* target) {
    uint8_t jump[12] = {0x48, 0xB8};
    const auto address = reinterpret_cast<uint64_t>(target);
    std::memcpy(jump + 2, &address, 8);
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    write_entry(entry, jump, sizeof jump);
}

void restore_entry_bytes(void* entry, const SavedEntry& saved) { write_entry(entry, saved.data(), saved.size()); }

int unprotect_entry(void* entry) {
    protect_range(entry, PROT_READ | PROT_WRITE | PROT_EXEC);
    return PROT_READ | PROT_EXEC;
}

void protect_entry(void* entry, int protection) { protect_range(entry, protection); }

}  // namespace vrt::mods
