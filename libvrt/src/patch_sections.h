// Patch code: sections recompiled from the project's own patches, which live
// at fixed guest addresses and are never loaded or unloaded, their data
// bytes, and the manual patch symbols at 0x8F000000-0x8FFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "libvrt/vrt.h"

namespace vrt {

// Stores the patch section table (the entries stay with the caller) and a
// copy of the patch data bytes. The first section with a given ROM address
// keeps its place in the sections-by-ROM map.
void register_patches(const uint8_t* data, size_t size, const SectionTableEntry* sections, size_t count);

struct ManualPatchSymbol {
    uint32_t address;
    vrt_func_t* func;
};
// Enters each symbol of a list ended by an entry with a null function. A
// repeated address stops the process.
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);

struct PatchExport {
    const char* name;
    uint32_t address;
};
// Makes each patch function of a list ended by a null name a base export.
// An address where no patch function starts stops the process.
void register_patch_exports(const PatchExport* exports);

// Copies the patch data bytes into guest memory at the address.
void load_patch_data(uint8_t* rdram, uint32_t address);

bool is_manual_patch_symbol(uint32_t address);
// The manual patch symbol at the address, or null.
vrt_func_t* find_manual_patch_symbol(uint32_t address);

// The registered patch sections, in registration order.
std::span<const SectionTableEntry> patch_section_table();

// Accessors by patch section position; a bad position or function index
// stops the process.
uint32_t patch_section_ram_address(uint16_t position);
uint32_t patch_section_rom_address(uint16_t position);
FuncEntry patch_section_function(uint16_t position, size_t function_index);
std::span<const vrt_reloc> patch_section_relocs(uint16_t position);
bool find_patch_section_function(uint16_t position, uint32_t offset, FuncEntry& out);

std::span<const uint8_t> patch_data();
// ROM address to position in the patch section table.
const std::unordered_map<uint32_t, uint16_t>& patch_sections();

struct PatchFunctionPosition {
    size_t section;
    size_t function;
};
// For every base-section function whose pointer is also a patch function:
// the first patch position of that pointer.
std::unordered_map<vrt_func_t*, PatchFunctionPosition> patch_function_map();

}  // namespace vrt
