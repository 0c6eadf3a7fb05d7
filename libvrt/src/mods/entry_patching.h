// Redirecting a native function's entry: its first 12 bytes become
// "mov rax, target; jmp rax". The 16 bytes from the entry are saved first
// and put back when the redirection ends. The page is made writable (and
// stays executable, for threads running elsewhere on it) only for the write.
#pragma once

#include <array>
#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt::mods {

using SavedEntry = std::array<uint8_t, 16>;

// Only an entry on a 16-byte boundary is redirected: the toolchain aligns
// functions so, which leaves 16 bytes up to the next function.
bool entry_is_redirectable(const void* entry);
SavedEntry read_entry_bytes(const void* entry);
void write_entry_jump(void* entry, vrt_func_t* target);
void restore_entry_bytes(void* entry, const SavedEntry& saved);

// Protection of the pages under the 16 bytes: read-write-execute, then the
// code's read-execute again.
int unprotect_entry(void* entry);
void protect_entry(void* entry, int protection);

}  // namespace vrt::mods
