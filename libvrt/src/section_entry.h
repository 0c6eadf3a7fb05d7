// Small helpers over one SectionTableEntry, shared by the base and the patch
// section tables.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vrt {

// The first function starting at the offset, or null.
inline const FuncEntry* function_at_offset(const SectionTableEntry& section, uint32_t offset) {
    for (size_t i = 0; i < section.num_funcs; ++i) {
        if (section.funcs[i].offset == offset) {
            return &section.funcs[i];
        }
    }
    return nullptr;
}

// The end of a section's ROM range; 64-bit, because it can pass 4 GiB.
inline uint64_t section_rom_end(const SectionTableEntry& section) {
    return uint64_t{section.rom_addr} + section.size;
}

}  // namespace vrt
