// Reading a code mod's symbol and binary files and placing its sections in
// guest memory.
#include <cstring>
#include <limits>
#include <span>

#include "Vrc/src/mod_symbol_file.h"
#include "guestcore/guest_memory.h"
#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

namespace {

constexpr uint8_t reloc_mips_32 = 2;
constexpr uint64_t gap_after_section = 0x400;

// True for a word that holds an address inside the mod itself. Relocations of other types, and
// those against reference symbols, are not applied to guest memory here.
bool is_data_reloc(const Vrc::Reloc& reloc) { return reloc.type == reloc_mips_32 && !reloc.reference_symbol; }

// Where each section goes, from the load address on; false when a section's
// bytes are not in the binary file or a section does not fit in guest memory.
bool plan_placement(const Vrc::SymbolContext& context, size_t binary_size, int32_t load_address,
                    std::vector<int32_t>& addresses, uint64_t& used) {
    addresses.resize(context.sections.size());
    // The cast to unsigned stops sign extension, which would turn 0x80800000 into
    // 0xFFFFFFFF80800000. The 64-bit cursor lets the sums below pass 4 GiB without wrapping, so
    // the limit test can see it.
    uint64_t cursor = static_cast<uint32_t>(load_address);
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const Vrc::Section& section = context.sections[i];
        // A fixed section stays at its linked address and does not move the cursor, so it adds
        // nothing to the space used.
        if (section.fixed_address) {
            if (!guest_range_writable(section.ram_addr, uint64_t{section.size} + section.bss_size)) return false;
            addresses[i] = static_cast<int32_t>(section.ram_addr);
            continue;
        }
        if (uint64_t{section.rom_addr} + section.size > binary_size) return false;
        addresses[i] = static_cast<int32_t>(static_cast<uint32_t>(cursor));
        cursor += uint64_t{section.size} + section.bss_size;
        // Rounds up to 16 bytes, then leaves the gap. From 0x80800000, a size of 0x123 and a bss
        // of 0x10 reach 0x80800133, which rounds to 0x80800140, so the next section starts at
        // 0x80800540.
        cursor = ((cursor + 15) & ~uint64_t{15}) + gap_after_section;
        if (cursor > 0xFFFFFFFFull) return false;
    }
    // Includes the gap after the last section. It is 0 when there are no sections or only fixed
    // ones, and then there is no range to check.
    used = cursor - static_cast<uint32_t>(load_address);
    return used == 0 || guest_range_writable(static_cast<uint32_t>(load_address), used);
}

// Every data relocation names an existing section and a whole aligned word
// inside its own section.
bool relocations_fit(const Vrc::SymbolContext& context) {
    for (const Vrc::Section& section : context.sections) {
        for (const Vrc::Reloc& reloc : section.relocs) {
            if (!is_data_reloc(reloc)) continue;
            // An address below the section wraps to a huge offset: 4 bytes below gives 0xFFFFFFFC,
            // which is aligned but fails the 64-bit size test. Words in the bss part fail it too.
            const uint32_t offset = reloc.address - section.ram_addr;
            if (reloc.target_section >= context.sections.size() || (offset & 3) != 0 ||
                uint64_t{offset} + 4 > section.size) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The value is an index into the context's functions. When a name occurs twice, the first one
// keeps it; index_events treats event names the same way.
void OpenedMod::index_exports() {
    for (const size_t function_index : recompiler_context->exported_functions) {
        exports_by_name.try_emplace(recompiler_context->functions[function_index].name, function_index);
    }
}

void OpenedMod::index_events() {
    for (size_t i = 0; i < recompiler_context->event_symbols.size(); ++i) {
        events_by_name.try_emplace(recompiler_context->event_symbols[i].name, i);
    }
}

void OpenedMod::drop_code_file_bytes() {
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    // Anything that still needs the code bytes must run before this.
    std::vector<uint8_t>().swap(recompiler_context->rom);
    for (Vrc::Function& function : recompiler_context->functions) {
        std::vector<uint32_t>().swap(function.words);
    }
}

CodeLoadStatus ModContext::read_mod_code_files(uint8_t* rdram,
                                               const std::unordered_map<uint32_t, uint16_t>& base_sections,
                                               OpenedMod& mod, int32_t load_address, bool hooks_available,
                                               uint32_t& ram_used, std::string& detail) {
    bool has_symbols = false;
    bool has_binary = false;
    std::string symbols_refusal;
    std::string binary_refusal;
    const uint64_t any_size = std::numeric_limits<uint64_t>::max();  // within the container's own limit
    const std::vector<char> symbols = mod.manifest.handle->load_file("mod_syms.bin", has_symbols, any_size,
                                                                     &symbols_refusal);
    const std::vector<char> binary = mod.manifest.handle->load_file("mod_binary.bin", has_binary, any_size,
                                                                    &binary_refusal);
    detail = !symbols_refusal.empty() ? symbols_refusal : binary_refusal;
    if (has_symbols && !has_binary) return 2;
    if (has_binary && !has_symbols) return 3;

    Vrc::SymbolContext& context = *mod.recompiler_context;
    // The spans only view the two local vectors, so nothing that outlives this function may keep
    // them.
    const auto symbol_bytes = std::span(reinterpret_cast<const uint8_t*>(symbols.data()), symbols.size());
    const auto binary_bytes = std::span(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
    if (Vrc::read_mod_symbol_file(symbol_bytes, binary_bytes, base_sections, context) !=
        Vrc::SymbolFileResult::Success) {
        return 4;
    }
    if (!hooks_available && !context.hooks.empty()) return 14;
    context.all_reference_sections_relocatable = true;
    context.skip_reference_symbol_validation = true;
    mod.index_exports();
    mod.index_events();
    // The ids "*" and "." are accepted without an entry in the manifest; any other id must be a
    // dependency listed there.
    for (const auto& [id, index] : context.dependencies_by_name) {
        if (id != "*" && id != "." && !mod.manifest.dependency_index.contains(id)) return 5;
    }

    // Everything is checked before the first byte is written.
    std::vector<int32_t> addresses;
    uint64_t used = 0;
    if (!plan_placement(context, binary.size(), load_address, addresses, used) || !relocations_fit(context)) {
        return 4;
    }
    // Kept on the mod because create_code_handle later computes each function's address from it.
    mod.section_load_addresses = addresses;
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const Vrc::Section& section = context.sections[i];
        // A fixed section has neither its bytes nor its bss written to guest memory.
        if (section.fixed_address) continue;
        const auto at = static_cast<uint32_t>(addresses[i]);
        for (uint32_t b = 0; b < section.size; ++b) {
            write_u8(rdram, at + b, binary_bytes[section.rom_addr + b]);
        }
        for (uint32_t b = 0; b < section.bss_size; ++b) {
            write_u8(rdram, at + section.size + b, 0);
        }
    }
    // Runs after all sections are copied, because it reads each word back from guest memory and
    // adds to it. A second run over the same words would shift them twice.
    for (size_t i = 0; i < context.sections.size(); ++i) {
        const Vrc::Section& section = context.sections[i];
        for (const Vrc::Reloc& reloc : section.relocs) {
            if (!is_data_reloc(reloc)) continue;
            const Vrc::Section& target = context.sections[reloc.target_section];
            const uint32_t word = reloc.address - section.ram_addr + static_cast<uint32_t>(addresses[i]);
            // A target linked at 0x80800000 and loaded at 0x80900000 gives a shift of 0x100000, so
            // the word 0x80800010 becomes 0x80900010. A move downwards also works, since the
            // unsigned sum wraps.
            const uint32_t shift = static_cast<uint32_t>(addresses[reloc.target_section]) - target.ram_addr;
            write_u32(rdram, word, read_u32(rdram, word) + shift);
        }
    }
    ram_used = static_cast<uint32_t>(used);

    num_events += context.event_symbols.size();
    for (const Vrc::Hook& hook : context.hooks) {
        // Bit 0 of the flags chooses the return hook over the entry hook. create_code_handle looks
        // slots up with the same key, so it only finds hooks entered here before it runs.
        const HookKey key{hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0};
        // The size is taken before the insertion, so new keys get slots 0, 1, 2 and so on without
        // holes. A key that is already present keeps its slot, and mods hooking the same place
        // share it.
        hook_slot_map.try_emplace(key, hook_slot_map.size());
    }
    // The context needs a copy of its own, because the bytes viewed so far go away on return.
    context.rom.assign(binary_bytes.begin(), binary_bytes.end());
    return 0;
}

}  // namespace vrt::mods
