/*
 * Keeps the function map that get_function asks in step with the sections that are loaded. A table
 * is registered first, then init_overlays makes the sorted copy whose positions the rest of the
 * code passes around; loading a section enters its functions at their guest addresses, and
 * unloading erases them again. Two records follow each load and unload: the list of loaded
 * sections, searched for overlaps, and the address table, indexed by the section's own number.
 * Patch functions and single replacements share the same map but have no load record.
 */
#include "libvrt/src/sections.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "guestos/errors.h"
#include "libvrt/src/function_map.h"
#include "libvrt/src/patch_sections.h"
#include "libvrt/src/section_entry.h"

namespace vrt {

namespace {

struct LoadedSection {
    int32_t load_address;
    size_t position;  // in the sorted table
};

// Two numberings meet here: load_addresses is indexed by a section's `index` field, while `loaded`
// and `by_rom` hold positions in the sorted table. Mixing them up picks the wrong section without
// any error.
struct SectionState {
    SectionTableRegistration registered;  // the module's own entries
    std::vector<SectionTableEntry> sorted;
    SectionTableRegistration table;       // the sorted copy once init_overlays ran
    OverlayIndexTable overlays;
    std::vector<int32_t> load_addresses;
    std::vector<LoadedSection> loaded;  // in load order
    std::unordered_map<uint32_t, uint16_t> by_rom;
};

// Built on the first call, so a registration made during static initialisation finds it ready.
SectionState& state() {
    static SectionState sections;
    return sections;
}

// Constant-initialised, so lookups never wait on a static guard.
constinit FunctionMap function_map;

const SectionTableEntry& section_at(size_t position) {
    VORN_CHECK(position < state().table.num_sections);
    return state().table.sections[position];
}

// Guest ranges are compared as sign-extended 64-bit values so that a range
// ending past the top of the 32-bit space neither wraps nor matches falsely.
struct GuestRange {
    int64_t begin;
    int64_t end;
    // Both ranges are half-open: a section ending at 0x80002000 does not overlap one that begins
    // there.
    bool overlaps(const GuestRange& other) const { return begin < other.end && other.begin < end; }
    bool contains(const GuestRange& other) const { return begin <= other.begin && other.end <= end; }
};

// For example, address 0xFFFFF000 is -4096, and with size 0x2000 the range ends at 4096; in 32
// bits the end would wrap to 0x1000, below the beginning.
GuestRange guest_range(int32_t address, uint32_t size) { return {address, int64_t{address} + size}; }

GuestRange loaded_range(const LoadedSection& loaded) {
    return guest_range(loaded.load_address, section_at(loaded.position).size);
}

// Erases by address, not by function, so whatever was entered later at one of these addresses goes
// too. The address table falls back to the link address. Later entries of `loaded` move down by
// one, so a loop must not advance its index after this call.
void unload_at(size_t loaded_index) {
    SectionState& sections = state();
    const LoadedSection loaded = sections.loaded[loaded_index];
    const SectionTableEntry& section = section_at(loaded.position);
    for (size_t i = 0; i < section.num_funcs; ++i) {
        function_map.erase(static_cast<uint32_t>(loaded.load_address) + section.funcs[i].offset);
    }
    sections.load_addresses[section.index] = static_cast<int32_t>(section.ram_addr);
    sections.loaded.erase(sections.loaded.begin() + static_cast<std::ptrdiff_t>(loaded_index));
}

// Calls load(position, load address) for each section lying wholly inside
// the ROM range, in ascending ROM order.
template <typename Load>
void for_each_section_in_rom_range(uint32_t rom, int32_t ram, uint32_t size, Load load) {
    const uint64_t rom_end = uint64_t{rom} + size;
    const SectionTableRegistration& table = state().table;
    for (size_t position = 0; position < table.num_sections; ++position) {
        const SectionTableEntry& section = table.sections[position];
        // With rom 0x1000, size 0x3000 and ram 0x80100000, a section at 0x2000 of size 0x1000 ends
        // at 0x3000, within 0x4000, and loads at 0x80101000. One at 0x3800 of the same size ends
        // at 0x4800 and is skipped.
        if (section.rom_addr >= rom && section_rom_end(section) <= rom_end) {
            load(position, static_cast<int32_t>(static_cast<uint32_t>(ram) + (section.rom_addr - rom)));
        }
    }
}

[[noreturn, gnu::cold, gnu::noinline]] void missing_function(int32_t address) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(address));
    guestos::fatal_exit(__FILE__, __LINE__, "get_function", EXIT_FAILURE);
}

// Addresses the direct table does not answer: patch and mod code, null
// entries, and misses.
[[gnu::noinline]] vrt_func_t* find_function_off_direct_table(int32_t address) {
    // A null pointer from find means no entry; an entry that holds a null function is returned as
    // null and does not stop the process.
    if (vrt_func_t* const* func = function_map.find(static_cast<uint32_t>(address))) [[likely]] {
        return *func;
    }
    missing_function(address);
}

}  // namespace

void register_section_table(const SectionTableRegistration& sections, const OverlayIndexTable& overlays) {
    // Kept apart from `table`, which init_overlays redirects to the sorted copy, so that the copy
    // can be made again from the module's entries.
    state().registered = sections;
    state().table = sections;
    state().overlays = overlays;
}

void init_overlays() {
    SectionState& sections = state();
    SectionTableRegistration& table = sections.table;
    // Positions travel as u16 and 0xFFFE selects the manual patch symbols.
    VORN_CHECK(table.num_sections < manual_patch_section);
    // This also drops functions entered through set_function_at, so such calls have to come after
    // init_overlays.
    function_map.clear();
    // Numbers that no registered section uses keep address 0.
    sections.load_addresses.assign(table.total_sections, 0);
    const SectionTableRegistration& registered = sections.registered;
    sections.sorted.assign(registered.sections, registered.sections + registered.num_sections);
    std::sort(sections.sorted.begin(), sections.sorted.end(),
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    // Points into the vector's storage: resizing `sorted` later would leave the table dangling.
    table.sections = sections.sorted.data();
    for (size_t position = 0; position < table.num_sections; ++position) {
        const SectionTableEntry& section = table.sections[position];
        VORN_CHECK(section.index < table.total_sections);
        sections.load_addresses[section.index] = static_cast<int32_t>(section.ram_addr);
        // If two sections share a ROM address, the later position replaces the earlier one.
        sections.by_rom[section.rom_addr] = static_cast<uint16_t>(position);
    }
    for (const SectionTableEntry& patch : patch_section_table()) {
        for (size_t i = 0; i < patch.num_funcs; ++i) {
            function_map.insert_or_assign(patch.ram_addr + patch.funcs[i].offset, patch.funcs[i].func);
        }
    }
}

// Checks neither for overlap nor for an earlier load of the same section: at shared addresses the
// last load wins, and each call adds another record. A function at offset 0x40 of a section loaded
// at 0x80200000 is entered at 0x80200040.
void load_section(size_t position, int32_t load_address) {
    const SectionTableEntry& section = section_at(position);
    for (size_t i = 0; i < section.num_funcs; ++i) {
        function_map.insert_or_assign(static_cast<uint32_t>(load_address) + section.funcs[i].offset,
                                      section.funcs[i].func);
    }
    state().loaded.push_back({load_address, position});
    state().load_addresses[section.index] = load_address;
}

void load_sections(uint32_t rom, int32_t ram, uint32_t size) {
    for_each_section_in_rom_range(rom, ram, size, load_section);
}

void load_sections_for_dma(uint32_t rom, int32_t ram, uint32_t size) {
    for_each_section_in_rom_range(rom, ram, size, [](size_t position, int32_t address) {
        const GuestRange incoming = guest_range(address, section_at(position).size);
        std::vector<LoadedSection>& loaded = state().loaded;
        // The index stays put after an unload, because the next record has moved into its place.
        for (size_t i = 0; i < loaded.size();) {
            if (loaded_range(loaded[i]).overlaps(incoming)) {
                unload_at(i);
            } else {
                ++i;
            }
        }
        // Loading has to follow the unloads: in the other order, unloading an old section would
        // erase new functions that start at the same addresses.
        load_section(position, address);
    });
}

void unload_sections_in_range(uint32_t ram, uint32_t size) {
    const GuestRange range = guest_range(static_cast<int32_t>(ram), size);
    std::vector<LoadedSection>& loaded = state().loaded;
    for (size_t i = 0; i < loaded.size();) {
        const GuestRange section_range = loaded_range(loaded[i]);
        if (!section_range.overlaps(range)) {
            ++i;
            continue;
        }
        // A section at 0x80100000 of size 0x2000 meets a request for 0x80101000 of size 0x1000
        // only in part, and the process stops.
        if (!range.contains(section_range)) {
            const SectionTableEntry& section = section_at(loaded[i].position);
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section.rom_addr, section.size, static_cast<uint32_t>(loaded[i].load_address), ram, size);
            guestos::fatal_exit(__FILE__, __LINE__, __func__, EXIT_FAILURE);
        }
        unload_at(i);
    }
}

void unload_overlay_by_id(uint32_t id) {
    VORN_CHECK(id < state().overlays.count);
    // The value is used directly as a position in the sorted table, so overlay indices must count
    // sections in ROM order.
    const size_t position = state().overlays.indices[id];
    const std::vector<LoadedSection>& loaded = state().loaded;
    const auto it = std::find_if(loaded.begin(), loaded.end(),
                                 [position](const LoadedSection& entry) { return entry.position == position; });
    // An overlay that is not loaded is left alone; of several loads of it, the oldest record is
    // the one removed.
    if (it != loaded.end()) {
        unload_at(static_cast<size_t>(it - loaded.begin()));
    }
}

void load_overlay_by_id(uint32_t id, uint32_t ram) {
    VORN_CHECK(id < state().overlays.count);
    const size_t position = state().overlays.indices[id];
    const SectionTableEntry& section = section_at(position);
    if (state().load_addresses[section.index] != static_cast<int32_t>(section.ram_addr)) {
        unload_overlay_by_id(id);
    }
    load_section(position, static_cast<int32_t>(ram));
}

// The replacement lasts until a section load writes the same address or an unload erases it;
// neither brings the earlier function back.
void set_function_at(int32_t address, vrt_func_t* func) {
    function_map.insert_or_assign(static_cast<uint32_t>(address), func);
}

// Null can mean an unknown address or an entry holding a null function.
vrt_func_t* find_function_at(int32_t address) {
    vrt_func_t* const* func = function_map.find(static_cast<uint32_t>(address));
    return func != nullptr ? *func : nullptr;
}

// The load record of a section covering the address stays as it is, and loading that section again
// enters its function anew.
void forget_function_at(int32_t address) { function_map.erase(static_cast<uint32_t>(address)); }

// The span views the live vector, so one taken before init_overlays may dangle afterwards.
std::span<int32_t> section_load_addresses() { return state().load_addresses; }

std::span<const SectionTableEntry> section_table() {
    return {state().table.sections, state().table.num_sections};
}

vrt_func_t* get_section_function(uint16_t position, uint32_t offset) {
    const SectionTableRegistration& table = state().table;
    // The offset must be the exact start of a function; one inside a function's body finds
    // nothing.
    if (position < table.num_sections && offset < table.sections[position].size) {
        if (const FuncEntry* entry = function_at_offset(table.sections[position], offset)) {
            return entry->func;
        }
    }
    // init_overlays keeps the section count below this value, so the selector cannot collide with
    // a real position.
    if (position == manual_patch_section && is_manual_patch_symbol(offset)) {
        return find_manual_patch_symbol(offset);
    }
    return nullptr;
}

vrt_func_t* get_base_function(uint32_t section_rom, uint32_t address) {
    const auto it = state().by_rom.find(section_rom);
    if (it == state().by_rom.end()) {
        return nullptr;
    }
    // The address is measured from the link address, wherever the section is loaded now. One below
    // it wraps to a huge offset: 0x800FFFF0 against 0x80100000 gives 0xFFFFFFF0, which the size
    // test turns away.
    return get_section_function(it->second, address - state().table.sections[it->second].ram_addr);
}

// Unlike get_section_function this never asks the manual patch symbols, and `out` is left
// untouched when the result is false.
bool find_section_function(uint16_t position, uint32_t offset, FuncEntry& out) {
    const SectionTableRegistration& table = state().table;
    if (position >= table.num_sections || offset >= table.sections[position].size) {
        return false;
    }
    const FuncEntry* entry = function_at_offset(table.sections[position], offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

uint32_t section_ram_address(uint16_t position) { return section_at(position).ram_addr; }

std::span<const vrt_reloc> section_relocs(uint16_t position) {
    const SectionTableEntry& section = section_at(position);
    return {static_cast<const vrt_reloc*>(section.relocs), section.num_relocs};
}

const std::unordered_map<uint32_t, uint16_t>& base_function_sections() { return state().by_rom; }

}  // namespace vrt

// Null from the direct table is not yet a miss: the full map is asked next, and only its miss
// stops the process.
vrt_func_t* get_function(int32_t address) {
    // Kept apart so that the common case compiles to a few instructions
    // without saving registers.
    if (vrt_func_t* func = vrt::function_map.find_direct(static_cast<uint32_t>(address))) [[likely]] {
        return func;
    }
    return vrt::find_function_off_direct_table(address);
}
