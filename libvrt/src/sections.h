// The game's code sections: which section is loaded where, and the map from
// guest address to recompiled function that every indirect call asks.
//
// All state is process-wide and lives until the process ends. Registration
// happens before guest code runs; afterwards only one guest thread at a time
// loads, unloads and looks up, so nothing here takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "libvrt/vrt.h"

namespace vrt {

// The game module's section table; the entries stay in the module and are
// only read (generated tables are often in read-only memory): init_overlays
// sorts a copy. `total_sections` sizes the section address table (every
// `index` must be below it).
struct SectionTableRegistration {
    const SectionTableEntry* sections = nullptr;
    size_t num_sections = 0;
    size_t total_sections = 0;
};

// Section indices by overlay id.
struct OverlayIndexTable {
    const uint32_t* indices = nullptr;
    size_t count = 0;
};

// Copies the two descriptors (not the entries).
void register_section_table(const SectionTableRegistration& sections, const OverlayIndexTable& overlays);

// Empties the function map, sorts a copy of the section table by ROM address, fills
// the section address table with link addresses and the sections-by-ROM map,
// and enters the patch functions at their fixed addresses.
void init_overlays();

// Loads every section lying wholly inside [rom, rom + size) at the address
// the range is copied to; unloads nothing.
void load_sections(uint32_t rom, int32_t ram, uint32_t size);
// The same after a DMA: first unloads every loaded section the new one overlaps.
void load_sections_for_dma(uint32_t rom, int32_t ram, uint32_t size);
// Loads the section at a position of the sorted table.
void load_section(size_t position, int32_t load_address);
// Unloads every loaded section overlapping [ram, ram + size); each must lie
// wholly inside the range, else the process stops.
void unload_sections_in_range(uint32_t ram, uint32_t size);
void unload_overlay_by_id(uint32_t id);
// Loads the overlay at ram, first unloading it where it is loaded elsewhere.
void load_overlay_by_id(uint32_t id, uint32_t ram);

// Makes get_function answer the address with the function (insert or replace).
void set_function_at(int32_t address, vrt_func_t* func);
// What get_function would answer for the address, or null (no stop).
vrt_func_t* find_function_at(int32_t address);
// get_function no longer knows the address.
void forget_function_at(int32_t address);

// One int32 guest address per section number: the link address, or where
// the section was last loaded.
std::span<int32_t> section_load_addresses();

// The base section table (sorted once init_overlays ran).
std::span<const SectionTableEntry> section_table();
// The function starting at the offset of the section, or null. Position
// 0xFFFE with a full address in 0x8F000000-0x8FFFFFFF asks the manual patch
// symbols instead.
vrt_func_t* get_section_function(uint16_t position, uint32_t offset);
// The function at a guest address of the base section with that ROM address.
vrt_func_t* get_base_function(uint32_t section_rom, uint32_t address);
bool find_section_function(uint16_t position, uint32_t offset, FuncEntry& out);
// The link address of a section; the position must be valid.
uint32_t section_ram_address(uint16_t position);
// The relocation records of a section; a bad position stops the process.
std::span<const vrt_reloc> section_relocs(uint16_t position);
// ROM address to position in the sorted table.
const std::unordered_map<uint32_t, uint16_t>& base_function_sections();

// Position 0xFFFE in get_section_function selects the manual patch symbols.
inline constexpr uint16_t manual_patch_section = 0xFFFE;

}  // namespace vrt

// The function loaded at a guest address. A miss prints the address and
// stops the process: the recompiled code has nothing else to run.
vrt_func_t* get_function(int32_t address);
