// Regenerating hooked game functions: a game function that mods hook and no
// mod replaces is recompiled from its MIPS code with the hook calls added,
// and its native entry is redirected to the new code. A function that the
// runtime's patch code replaces is handled through its patch function, in a
// second pass over the patch sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "Vrc/src/symbol_context.h"
#include "libvrt/src/mods/mod_code_handles.h"
#include "libvrt/src/mods/mod_types.h"
#include "libvrt/src/patch_sections.h"

namespace vrt::mods {

struct HookedSection {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint16_t section_index;
    size_t first_function;
    size_t first_reloc;
    bool relocatable;
};

struct HookedFunctionExtent {
    uint32_t offset;
    uint32_t size;
};

struct HookedReloc {
    uint32_t offset;
    uint32_t target_section;
    uint32_t target_section_offset;
    uint32_t type;
};

struct PatchedHook {
    size_t patch_section;
    size_t patch_function;
    uint32_t section_vrom;
    uint32_t vram;
    bool at_return;
    size_t slot;
};

struct HookedFunctionSet {
    std::vector<HookedSection> sections;
    std::vector<HookedFunctionExtent> functions;
    std::vector<HookedReloc> relocs;
    std::vector<vrt_func_t*> native_entries;
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    std::vector<PatchedHook> patched_hooks;
};

// Where one pass finds sections, functions and relocations: the game's
// sections (first pass) or the runtime's patch sections (second pass).
struct HookedSectionSource {
    const std::unordered_map<uint32_t, uint16_t>* sections;
    uint32_t (*ram_address)(uint16_t index);
    std::span<const vrt_reloc> (*relocs)(uint16_t index);
    bool (*find_function)(uint16_t index, uint32_t offset, FuncEntry& out);
    // First pass only: game functions replaced by patch code.
    const std::unordered_map<vrt_func_t*, PatchFunctionPosition>* patched_functions;
    // Bytes of the code image the functions are read from.
    size_t image_size;
};

HookedSectionSource game_section_source(const std::unordered_map<uint32_t, uint16_t>& sections,
                                        const std::unordered_map<vrt_func_t*, PatchFunctionPosition>& patched,
                                        size_t image_size);

// One pass over the sorted list; the first failure is the only one.
std::vector<ModLoadFailure> collect_hooked_functions(const std::vector<HookedFunction>& hooks,
                                                     const HookedSectionSource& source, HookedFunctionSet& set);
Vrc::SymbolContext build_hooked_function_context(const HookedFunctionSet& set, std::span<const uint8_t> image);
// Compiles the set; on success every native entry jumps to its new code and
// its previous bytes are recorded in `redirected`. Null on failure, with
// nothing redirected.
std::unique_ptr<ModCodeHandle> compile_hooked_functions(HookedFunctionSet& set, std::span<const uint8_t> image,
                                                        std::unordered_map<void*, ReplacedEntry>& redirected);

}  // namespace vrt::mods
