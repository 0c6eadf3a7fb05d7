/*
 * Turns a sorted list of hooks into recompiled functions and redirects the native entries to them.
 * collect_hooked_functions flattens the hooks into a HookedFunctionSet,
 * build_hooked_function_context turns that set into recompiler input, and compile_hooked_functions
 * generates the code and writes the jumps. A function's index in the set ties these steps
 * together: its extent, native entry, hook slots and generated code share the same number.
 * regenerate_hooked_functions runs the sequence for game functions first, then for the patch
 * functions that the first pass set aside.
 */
#include "libvrt/src/mods/hooked_functions.h"

#include <algorithm>
#include <cstring>

#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/rom_byte_order.h"
#include "libvrt/src/sections.h"

namespace vrt::mods {

namespace {

constexpr CodeLoadStatus hooked_function_missing = 15;
constexpr CodeLoadStatus not_hookable = 16;
constexpr CodeLoadStatus internal_error = 1;

ModLoadFailure hook_failure(CodeLoadStatus status, uint32_t section_vrom, uint32_t vram) {
    return {"", load_status::failed_to_load_code,
            code_mod_load_error_text(status) + ":" + game_function_detail(section_vrom, vram)};
}

ModLoadFailure internal_failure() {
    return {"", load_status::failed_to_load_code, code_mod_load_error_text(internal_error)};
}

// These wrappers give the patch and game lookups identical signatures, so that HookedSectionSource
// can hold either group as plain function pointers. The patch group serves the second pass, the
// game group the first.
uint32_t patch_ram_address(uint16_t index) { return patch_section_ram_address(index); }
std::span<const vrt_reloc> patch_relocs(uint16_t index) { return patch_section_relocs(index); }
bool find_patch_function(uint16_t index, uint32_t offset, FuncEntry& out) {
    return find_patch_section_function(index, offset, out);
}
uint32_t game_ram_address(uint16_t index) { return section_ram_address(index); }
std::span<const vrt_reloc> game_relocs(uint16_t index) { return section_relocs(index); }
bool find_game_function(uint16_t index, uint32_t offset, FuncEntry& out) {
    return find_section_function(index, offset, out);
}

}  // namespace

// The source keeps pointers to both maps, so they must outlive it.
HookedSectionSource game_section_source(const std::unordered_map<uint32_t, uint16_t>& sections,
                                        const std::unordered_map<vrt_func_t*, PatchFunctionPosition>& patched,
                                        size_t image_size) {
    return {&sections, game_ram_address, game_relocs, find_game_function, &patched, image_size};
}

std::vector<ModLoadFailure> collect_hooked_functions(const std::vector<HookedFunction>& hooks,
                                                     const HookedSectionSource& source, HookedFunctionSet& set) {
    // A map of patched functions marks the first pass, even when that map is empty; the second
    // pass gives a null pointer.
    const bool first_pass = source.patched_functions != nullptr;
    // The flags say whether section_vrom and function_vram hold a real value yet, so an address of
    // 0 needs no special meaning.
    bool have_section = false;
    uint32_t section_vrom = 0;
    uint16_t section_index = 0;
    uint32_t ram_address = 0;
    std::span<const vrt_reloc> relocs;
    size_t cursor = 0;
    bool have_function = false;
    uint32_t function_vram = 0;
    const PatchFunctionPosition* patched = nullptr;

    for (const HookedFunction& h : hooks) {
        // A change of vrom opens a new section record. Hooks of one section must therefore be
        // adjacent in the list, or the section would be recorded twice.
        if (!have_section || h.section_vrom != section_vrom) {
            const auto found = source.sections->find(h.section_vrom);
            if (found == source.sections->end()) return {hook_failure(hooked_function_missing, h.section_vrom, h.vram)};
            have_section = true;
            section_vrom = h.section_vrom;
            section_index = found->second;
            ram_address = source.ram_address(section_index);
            relocs = source.relocs(section_index);
            // The current sizes of functions and relocs become the section's start indexes; its
            // end is the start of the next section. A section whose hooked functions are all
            // patched gets an empty range.
            set.sections.push_back({h.section_vrom, ram_address, section_index, set.functions.size(),
                                    set.relocs.size(), first_pass && !relocs.empty()});
            // Sections can share RAM addresses, so an equal vram in the next section must still
            // count as a new function, and the cursor must restart for the new relocation list.
            have_function = false;
            cursor = 0;
        }
        if (!have_function || h.vram != function_vram) {
            const uint32_t offset = h.vram - ram_address;
            FuncEntry function{};
            if (!source.find_function(section_index, offset, function)) {
                return {hook_failure(hooked_function_missing, h.section_vrom, h.vram)};
            }
            // The sum is taken in 64 bits so that it cannot wrap past the size check.
            // build_hooked_function_context relies on this bound when it copies the function's
            // words without checking again.
            if (function.rom_size == 0 ||
                uint64_t{section_vrom} + offset + function.rom_size > source.image_size) {
                return {hook_failure(not_hookable, h.section_vrom, h.vram)};
            }
            patched = nullptr;
            if (first_pass) {
                // Patched functions are recognized by their native function pointer. They get no
                // extent and no native entry in this set, only a record in patched_hooks.
                if (const auto p = source.patched_functions->find(function.func); p != source.patched_functions->end()) {
                    patched = &p->second;
                }
            }
            if (patched == nullptr) {
                if (!entry_is_redirectable(reinterpret_cast<const void*>(function.func))) {
                    return {hook_failure(internal_error, h.section_vrom, h.vram)};
                }
                // functions and native_entries grow together, so index i means the same function
                // in both; compile_hooked_functions depends on it.
                set.functions.push_back({offset, function.rom_size});
                set.native_entries.push_back(function.func);
                while (cursor < relocs.size() && relocs[cursor].offset < offset) ++cursor;
                // Takes the relocations inside the function: offset 0x40 with size 0x20 takes
                // offsets 0x40 up to but not including 0x60. The cursor never moves back, which
                // works because functions come in ascending order and needs relocations sorted by
                // offset.
                while (cursor < relocs.size() && relocs[cursor].offset < uint64_t{offset} + function.rom_size) {
                    const vrt_reloc& r = relocs[cursor++];
                    set.relocs.push_back({r.offset, r.target_section, r.target_offset, r.kind});
                }
            }
            have_function = true;
            function_vram = h.vram;
        }
        // An unpatched function was the last one pushed, so functions.size() - 1 is its index,
        // also for further hooks on the same function. Entry and return hooks have separate maps;
        // a second hook of the same kind on one function would overwrite the slot.
        if (patched != nullptr) {
            set.patched_hooks.push_back(
                {patched->section, patched->function, h.section_vrom, h.vram, h.at_return, h.slot});
        } else {
            (h.at_return ? set.return_hooks : set.entry_hooks)[set.functions.size() - 1] = h.slot;
        }
    }
    return {};
}

Vrc::SymbolContext build_hooked_function_context(const HookedFunctionSet& set, std::span<const uint8_t> image) {
    Vrc::SymbolContext context;
    context.rom.assign(image.begin(), image.end());
    context.section_functions.resize(set.sections.size());
    for (size_t k = 0; k < set.sections.size(); ++k) {
        const HookedSection& hs = set.sections[k];
        // The last section has no successor, so its ranges end at the end of the lists.
        const size_t reloc_end = k + 1 < set.sections.size() ? set.sections[k + 1].first_reloc : set.relocs.size();
        const size_t function_end =
            k + 1 < set.sections.size() ? set.sections[k + 1].first_function : set.functions.size();
        Vrc::Section& section = context.sections.emplace_back();
        section.rom_addr = hs.rom_addr;
        section.ram_addr = hs.ram_addr;
        section.name = "patch_section_" + std::to_string(k);
        section.relocatable = hs.relocatable;
        // Relocation offsets are relative to the section and become RAM addresses here. The target
        // section keeps the runtime's numbering, unlike k, which is only the position in this
        // context.
        for (size_t r = hs.first_reloc; r < reloc_end; ++r) {
            const HookedReloc& hr = set.relocs[r];
            const auto target = static_cast<uint16_t>(hr.target_section);
            section.relocs.push_back(Vrc::Reloc{hs.ram_addr + hr.offset, hr.target_section_offset,
                                                target == Vrc::section_event ? hr.target_section_offset : 0, target,
                                                static_cast<uint8_t>(hr.type), true});
        }
        // The ranges of successive sections join without gaps, so n is also the index of the
        // function just added to context.functions.
        for (size_t n = hs.first_function; n < function_end; ++n) {
            const HookedFunctionExtent& extent = set.functions[n];
            Vrc::Function& function = context.functions.emplace_back();
            function.vram = hs.ram_addr + extent.offset;
            function.rom = hs.rom_addr + extent.offset;
            function.words.resize(extent.size / 4);
            // The words are copied as raw bytes, so the image must already be in the byte order
            // the recompiler reads.
            std::memcpy(function.words.data(), image.data() + function.rom, function.words.size() * 4);
            function.name = "patch_function_" + std::to_string(n);
            function.section_index = static_cast<uint16_t>(k);
            context.section_functions[k].push_back(n);
            context.functions_by_vram[function.vram].push_back(n);
        }
    }
    context.skip_reference_symbol_validation = true;
    context.all_reference_sections_relocatable = true;
    context.lookup_all_calls = true;
    return context;
}

std::unique_ptr<ModCodeHandle> compile_hooked_functions(HookedFunctionSet& set, std::span<const uint8_t> image,
                                                        std::unordered_map<void*, ReplacedEntry>& redirected) {
    const Vrc::SymbolContext context = build_hooked_function_context(set, image);
    // Generated code numbers sections by their position in the context; this map leads back to the
    // runtime's section indexes, needed because the handle uses the runtime's address table.
    std::vector<size_t> section_index_map;
    for (const HookedSection& section : set.sections) section_index_map.push_back(section.section_index);
    auto handle = std::make_unique<LiveRecompilerCodeHandle>(context, runtime_bindings(0), std::move(set.entry_hooks),
                                                             std::move(set.return_hooks),
                                                             std::move(section_index_map), true);
    // The maps were moved from, which leaves their contents unspecified; clearing them gives the
    // set a definite state.
    set.entry_hooks.clear();
    set.return_hooks.clear();
    // Both failure checks come before the first entry is written, so a null result leaves the
    // native code as it was.
    if (!handle->is_good()) return nullptr;
    std::string detail;
    if (handle->bind_reference_symbols(context, detail) != 0) return nullptr;
    for (size_t i = 0; i < set.native_entries.size(); ++i) {
        void* entry = reinterpret_cast<void*>(set.native_entries[i]);
        // The bytes must be saved before the jump overwrites them. try_emplace keeps an existing
        // record, so an entry that is already redirected does not lose its earlier saved bytes to
        // those of a jump.
        redirected.try_emplace(entry, ReplacedEntry{read_entry_bytes(entry), ""});
        write_entry_jump(entry, std::get<vrt_func_t*>(handle->function_entry(i)));
    }
    return handle;
}

std::vector<ModLoadFailure> ModContext::regenerate_hooked_functions(
    const std::vector<HookedFunction>& hooks, const std::unordered_map<uint32_t, uint16_t>& sections,
    const PatchFunctionMap& patched_functions, std::span<const uint8_t> code_image) {
    HookedFunctionSet first;
    if (auto failures = collect_hooked_functions(hooks, game_section_source(sections, patched_functions, code_image.size()), first);
        !failures.empty()) {
        return failures;
    }
    // When the hooks concern only patched functions, there is nothing to compile in this pass.
    if (!first.functions.empty()) {
        regenerated_code_pass1 = compile_hooked_functions(first, code_image, patched_base_entries);
        if (regenerated_code_pass1 == nullptr) return {internal_failure()};
    }
    if (first.patched_hooks.empty()) return {};

    std::vector<HookedFunction> patch_hooks;
    // Each hook moves from the game function to the patch function that replaces it, with the same
    // slot and the same entry or return kind.
    for (const PatchedHook& p : first.patched_hooks) {
        const auto section = static_cast<uint16_t>(p.patch_section);
        patch_hooks.push_back({patch_section_rom_address(section),
                               patch_section_ram_address(section) +
                                   patch_section_function(section, p.patch_function).offset,
                               p.at_return, p.slot});
    }
    // The hooks arrive in the order of the game's addresses, which says nothing about the patch
    // addresses. Collecting needs sections grouped and functions ascending; the order of entry and
    // return hooks at one address does not matter.
    std::sort(patch_hooks.begin(), patch_hooks.end(), [](const HookedFunction& a, const HookedFunction& b) {
        return a.section_vrom != b.section_vrom ? a.section_vrom < b.section_vrom : a.vram < b.vram;
    });
    const std::unordered_map<uint32_t, uint16_t> patch_map = patch_sections();
    // The patch data is kept in guest memory's word order (the game start
    // copies it there unchanged); the recompiler reads code as the cartridge
    // holds it, big-endian.
    const std::span<const uint8_t> data = patch_data();
    std::vector<uint8_t> patch_code(data.begin(), data.end());
    byteswap_words(patch_code, 3);
    const HookedSectionSource source{&patch_map, patch_ram_address, patch_relocs, find_patch_function, nullptr,
                                     patch_code.size()};
    HookedFunctionSet second;
    if (auto failures = collect_hooked_functions(patch_hooks, source, second); !failures.empty()) return failures;
    // No check for an empty set is needed here: patch_hooks has at least one element, and without
    // a patched map each collected hook leads to a function in the set.
    regenerated_code_pass2 = compile_hooked_functions(second, patch_code, patched_base_entries);
    if (regenerated_code_pass2 == nullptr) return {internal_failure()};
    return {};
}

}  // namespace vrt::mods
