/*
 * Holds one process-wide set of patch sections, patch bytes and manual symbols, filled by the
 * register calls and read by the rest. register_patches has to come before register_patch_exports,
 * which resolves addresses through the section table, and before load_patch_data, which otherwise
 * copies nothing. Sections are named by their position in that table: the plain getters demand a
 * valid position, while find_patch_section_function answers false for a bad one. No lock guards
 * the state, so registration must not overlap with lookups.
 */
#include "libvrt/src/patch_sections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/section_entry.h"
#include "libvrt/src/sections.h"

namespace vrt {

namespace {

struct PatchState {
    // Borrowed from the caller, so the table must outlive every lookup; the patch bytes in data
    // are a copy.
    const SectionTableEntry* sections = nullptr;
    size_t count = 0;
    std::vector<uint8_t> data;
    std::unordered_map<uint32_t, uint16_t> by_rom;
    std::unordered_map<uint32_t, vrt_func_t*> manual_symbols;
};

PatchState& state() {
    // Built on the first call, so registering does not depend on the order in which static objects
    // are set up.
    static PatchState patches;
    return patches;
}

const SectionTableEntry& checked_section(uint16_t position) {
    VORN_CHECK(position < state().count);
    return state().sections[position];
}

}  // namespace

void register_patches(const uint8_t* data, size_t size, const SectionTableEntry* sections, size_t count) {
    // Positions travel as u16 and 0xFFFE selects the manual patch symbols.
    VORN_CHECK(count < manual_patch_section);
    PatchState& patches = state();
    patches.sections = sections;
    patches.count = count;
    patches.data.assign(data, data + size);
    // When two sections share a ROM address, the lower position stays in the map.
    for (size_t position = 0; position < count; ++position) {
        patches.by_rom.try_emplace(sections[position].rom_addr, static_cast<uint16_t>(position));
    }
}

void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    // A null func ends the list; an address of 0 does not.
    for (const ManualPatchSymbol* symbol = symbols; symbol->func != nullptr; ++symbol) {
        if (!state().manual_symbols.try_emplace(symbol->address, symbol->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", symbol->address);
            guestos::report_runtime_error("Duplicate manual patch symbol address (syms.ld)!");
            guestos::fatal_exit(__FILE__, __LINE__, __func__, EXIT_FAILURE);
        }
    }
}

void register_patch_exports(const PatchExport* exports) {
    std::unordered_map<uint32_t, vrt_func_t*> by_address;
    for (const SectionTableEntry& section : patch_section_table()) {
        // A function's address is its section's RAM address plus its offset: 0x80400000 and 0x120
        // give 0x80400120. On a shared address the first function stays.
        for (size_t i = 0; i < section.num_funcs; ++i) {
            by_address.try_emplace(section.ram_addr + section.funcs[i].offset, section.funcs[i].func);
        }
    }
    // A null name ends the list. The address must be the exact start of a patch function; one
    // inside a function is not found and is fatal.
    for (const PatchExport* entry = exports; entry->name != nullptr; ++entry) {
        const auto it = by_address.find(entry->address);
        if (it == by_address.end()) {
            VORN_FATAL("false && \"Failed to find exported function in patch function sections!\"");
        }
        register_base_export(entry->name, it->second);
    }
}

void load_patch_data(uint8_t* rdram, uint32_t address) {
    const std::vector<uint8_t>& data = state().data;
    if (data.empty()) {
        return;
    }
    // The whole range is checked before the first byte is written, so a bad address leaves no
    // partial copy.
    VORN_CHECK(guest_range_writable(address, data.size()));
    std::memcpy(guest_pointer(rdram, address), data.data(), data.size());
}

// Tests the range alone, both ends included; find_manual_patch_symbol may still return null for an
// address within it.
bool is_manual_patch_symbol(uint32_t address) { return address >= 0x8F000000u && address <= 0x8FFFFFFFu; }

vrt_func_t* find_manual_patch_symbol(uint32_t address) {
    const auto it = state().manual_symbols.find(address);
    return it == state().manual_symbols.end() ? nullptr : it->second;
}

std::span<const SectionTableEntry> patch_section_table() { return {state().sections, state().count}; }

uint32_t patch_section_ram_address(uint16_t position) { return checked_section(position).ram_addr; }

uint32_t patch_section_rom_address(uint16_t position) { return checked_section(position).rom_addr; }

FuncEntry patch_section_function(uint16_t position, size_t function_index) {
    const SectionTableEntry& section = checked_section(position);
    VORN_CHECK(function_index < section.num_funcs);
    return section.funcs[function_index];
}

std::span<const vrt_reloc> patch_section_relocs(uint16_t position) {
    const SectionTableEntry& section = checked_section(position);
    return {static_cast<const vrt_reloc*>(section.relocs), section.num_relocs};
}

// Writes out only on success. Position 0xFFFE fails the first test, because register_patches keeps
// the count below it.
bool find_patch_section_function(uint16_t position, uint32_t offset, FuncEntry& out) {
    if (position >= state().count) {
        return false;
    }
    const SectionTableEntry& section = state().sections[position];
    if (offset >= section.size) {
        return false;
    }
    const FuncEntry* entry = function_at_offset(section, offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

// A view of the stored bytes, which another register_patches call may move or replace.
std::span<const uint8_t> patch_data() { return state().data; }

const std::unordered_map<uint32_t, uint16_t>& patch_sections() { return state().by_rom; }

// Finds the functions listed in both the patch table and section_table(), matched by pointer. The
// first pass notes where each patch function sits, keeping its first position if it is listed
// twice; the second keeps those that section_table() lists too. The map is rebuilt on each call.
std::unordered_map<vrt_func_t*, PatchFunctionPosition> patch_function_map() {
    std::unordered_map<vrt_func_t*, PatchFunctionPosition> patch_positions;
    const auto patches = patch_section_table();
    for (size_t section = 0; section < patches.size(); ++section) {
        for (size_t function = 0; function < patches[section].num_funcs; ++function) {
            patch_positions.try_emplace(patches[section].funcs[function].func, PatchFunctionPosition{section, function});
        }
    }
    std::unordered_map<vrt_func_t*, PatchFunctionPosition> result;
    for (const SectionTableEntry& section : section_table()) {
        for (size_t i = 0; i < section.num_funcs; ++i) {
            const auto it = patch_positions.find(section.funcs[i].func);
            if (it != patch_positions.end()) {
                result.try_emplace(it->first, it->second);
            }
        }
    }
    return result;
}

}  // namespace vrt
