// Loading the enabled mods of a game: selection, version and dependency
// checks, the ROM patch, reading, creating and linking the code mods,
// regenerating hooked game functions, and undoing all of it on failure.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "Vrc/LiveRc/code_arena.h"
#include "guestos/errors.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/bps_patch.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/versions.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/sections.h"

namespace vrt::mods {

namespace {

// Builds "major.minor.patch" for messages. The text part that a Version also holds is left out, so
// two versions that differ only there print the same.
std::string version_numbers(const Version& version) {
    return std::to_string(static_cast<int32_t>(version.major)) + "." +
           std::to_string(static_cast<int32_t>(version.minor)) + "." +
           std::to_string(static_cast<int32_t>(version.patch));
}

// The detail follows the status text after a bare colon, for instance "text:name". Without a
// detail no colon is added.
std::string code_failure_text(CodeLoadStatus status, const std::string& detail) {
    std::string text = code_mod_load_error_text(status);
    if (!detail.empty()) text += ":" + detail;
    return text;
}

// A CodeLoadStatus of 0 means success. These two values are the ones reported here without a
// loading step having returned them.
constexpr CodeLoadStatus internal_error = 1;
constexpr CodeLoadStatus recompile_failed = 9;

// The host refused to make some of the code of a load (released since)
// executable. Each code mod whose own code cannot run fails as it would had
// its code been refused on its own: not recompiled, its handle dropped. When
// only the load's shared code was refused (call stubs, regenerated game
// functions), the load fails as an internal error.
std::vector<ModLoadFailure> drop_unsealed_code(ModContext& context) {
    std::vector<ModLoadFailure> failures;
    // Runs after release_loaded_mods(), which leaves loaded_code_mods and the mods' code handles
    // alone, so each handle can still be asked whether its code was refused.
    for (const size_t index : context.loaded_code_mods) {
        OpenedMod& mod = context.opened_mods[index];
        if (mod.code_handle != nullptr && !mod.code_handle->is_good()) {
            failures.push_back(
                {mod.manifest.mod_id, load_status::failed_to_load_code, code_mod_load_error_text(recompile_failed)});
            mod.code_handle.reset();
        }
    }
    if (failures.empty()) {
        // The empty id ties the failure to no particular mod.
        failures.push_back({"", load_status::failed_to_load_code, code_mod_load_error_text(internal_error)});
    }
    return failures;
}

}  // namespace

// Readies one selected mod: forgets the section addresses of an earlier load, checks the minimum
// version, then runs the callbacks of its content types. A mod that fails the version check gets
// no callback, and detail is set only in that case, to the version it asks for.
ModLoadStatus ModContext::prepare_mod_for_load(OpenedMod& mod, std::string& detail) {
    mod.section_load_addresses.clear();
    if (compare_versions(get_project_version(), mod.manifest.minimum_vrt_version) < 0) {
        detail = version_to_string(mod.manifest.minimum_vrt_version);
        return load_status::minimum_version_not_met;
    }
    for (const ModContentKindId kind : mod.content_types) {
        // A content type may have no callback. One that has it receives the whole context and may
        // change it, which is why the load resets its lists before it selects mods.
        if (auto* on_enabled = content_types[kind.value].on_enabled) on_enabled(*this, mod);
    }
    return load_status::good;
}

// Needs loaded_mods_by_id to hold the whole selection already, or a dependency that comes later in
// the order would be reported as missing. Faults are gathered instead of stopping at the first
// one.
void ModContext::check_dependencies(OpenedMod& mod, std::vector<DependencyError>& errors) {
    errors.clear();
    // Optional dependencies count here too: a mod that lists nothing but optional ones still loses
    // runtime toggling.
    if (!mod.manifest.dependencies.empty()) mod.runtime_toggleable = false;
    for (const ModDependency& dependency : mod.manifest.dependencies) {
        // An optional dependency is skipped whether or not it is loaded, so its version is not
        // compared and the other mod stays toggleable.
        if (dependency.optional) continue;
        const auto loaded = loaded_mods_by_id.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id.end()) {
            errors.push_back({load_status::missing_dependency, dependency.mod_id});
            continue;
        }
        OpenedMod& other = opened_mods[loaded->second];
        // The version is a lower bound. If 1.2.0 is required, a loaded 1.2.0 or 1.3.0 passes and
        // 1.1.5 is an error.
        if (compare_versions(other.manifest.version, dependency.version) < 0) {
            errors.push_back({load_status::wrong_dependency_version,
                              "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) +
                                  ", got " + version_numbers(other.manifest.version)});
        }
        // The required mod is pinned as well, since switching it off at runtime would take it away
        // from the mod that depends on it.
        other.runtime_toggleable = false;
    }
}

void ModContext::release_loaded_mods() {
    const Vrc::code_arena::Batch protection_changes;  // the code freed below goes back in one step
    // Entries first: no game entry may lead into code freed below.
    for (const auto& [entry, replaced] : patched_base_entries) {
        restore_entry_bytes(entry, replaced.saved);
    }
    patched_base_entries.clear();
    regenerated_code_pass2.reset();
    regenerated_code_pass1.reset();
    // Undone newest first, each entry putting back the function it recorded, or forgetting the
    // address when it recorded none. If one address was registered twice, the second entry
    // restores the first mod's function and the first entry then restores what was there before
    // the load.
    for (auto it = registered_functions.rbegin(); it != registered_functions.rend(); ++it) {
        if (it->second != nullptr) {
            set_function_at(it->first, it->second);
        } else {
            forget_function_at(it->first);
        }
    }
    registered_functions.clear();
    loaded_mods_by_id.clear();
    hook_slot_map.clear();
    hooked_function_flags.clear();
    trampolines.clear();
    clear_event_table();
    clear_hook_table();
    // clear() keeps the capacity, so the ROM-sized buffer is given back by shrink_to_fit().
    base_rom.clear();
    base_rom.shrink_to_fit();
    num_events = base_event_count();
    // SIZE_MAX stands for no loaded game. A real index is stored only at the very end of a
    // successful load.
    loaded_game_index = SIZE_MAX;
}

void ModContext::drop_code_file_bytes() {
    for (const size_t index : loaded_code_mods) {
        opened_mods[index].drop_code_file_bytes();
    }
}

// An empty result means there is no failure to report. The load runs in stages, and most stages go
// through all their mods before giving up, so that one attempt reports the faults of several mods.
// A stage starts only when the ones before it left no failure, and a failure inside a stage goes
// through fail(), which undoes the work so far.
std::vector<ModLoadFailure> ModContext::load_enabled_mods_for_game(const GameEntry& game,
                                                                   const std::string& game_mode, uint8_t* rdram,
                                                                   int32_t load_address, uint32_t& ram_used) {
    ram_used = 0;
    // No mod code runs until the load is over: the code made for it is
    // sealed in one step at the end.
    Vrc::code_arena::Batch protection_changes;
    // Leaves the earlier load as it is. The result is empty and ram_used is 0.
    if (mods_loaded()) {
        std::fputs("Mods already loaded!\n", stdout);
        std::fflush(stdout);
        return {};
    }
    num_events = base_event_count();
    // Emptied before the selection, because the code stages below walk this list and nothing in
    // this function adds to it directly.
    loaded_code_mods.clear();

    // A copy: the ROM may be replaced by a patch while the load still needs
    // the bytes the game's code came from.
    if (game.rom_transform_enabled) {
        // A transform that is enabled but has no function gives an empty ROM, which turns
        // hooks_available off below.
        base_rom = game.rom_transform != nullptr ? game.rom_transform(get_rom()) : std::vector<uint8_t>{};
    } else {
        const std::span<const uint8_t> rom = get_rom();
        base_rom.assign(rom.begin(), rom.end());
    }
    const bool hooks_available = !base_rom.empty();
    const PatchFunctionMap patched_functions = patch_function_map();

    const auto game_index = mod_game_ids.find(game.mod_game_id);
    if (game_index == mod_game_ids.end()) {
        // No mod has been selected yet, so the ROM copy is the one large thing to give back.
        base_rom.clear();
        return {{game.mod_game_id, load_status::invalid_game, ""}};
    }

    std::vector<ModLoadFailure> failures;
    const auto fail = [&]() {
        drop_code_file_bytes();
        release_loaded_mods();
        return failures;
    };

    std::vector<size_t> selection;
    for (size_t index = 0; index < opened_mods.size(); ++index) {
        OpenedMod& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        const bool for_game = std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index->second) !=
                              mod.game_indices.end();
        const bool enabled = enabled_mods.contains(id) || dependency_enabled_mods.contains(id);
        // A custom gamemode is taken only when it is the mode being started. With modes "a" and
        // "b" both enabled and game_mode "a", "b" is passed over, while ordinary mods load in
        // either mode.
        if (!for_game || !enabled || (mod.manifest.custom_gamemode && id != game_mode)) continue;
        selection.push_back(index);
        // try_emplace keeps the first mod if an id occurs twice.
        loaded_mods_by_id.try_emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::fflush(stdout);
        std::string detail;
        if (prepare_mod_for_load(mod, detail) != load_status::good) {
            failures.push_back({id, load_status::minimum_version_not_met, detail});
        }
    }
    if (!failures.empty()) return fail();

    std::vector<uint8_t> patched_rom;
    bool has_patch = false;
    if (!selection.empty()) {
        const OpenedMod* patch_mod = nullptr;
        // The first mod with a ROM patch is kept and each later one is reported against it. Three
        // such mods give two failures, both naming the first.
        for (const size_t index : selection) {
            OpenedMod& mod = opened_mods[index];
            if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id) ==
                mod.content_types.end()) {
                continue;
            }
            if (patch_mod == nullptr) {
                patch_mod = &mod;
            } else {
                failures.push_back({mod.manifest.mod_id, load_status::rom_patch_conflict,
                                    "conflicts with " + patch_mod->manifest.display_name});
            }
        }
        if (!failures.empty()) return fail();
        if (patch_mod != nullptr) {
            bool exists = false;
            std::string refusal;
            const std::vector<char> patch = patch_mod->manifest.handle->load_file(
                "patch.bps", exists, std::numeric_limits<uint64_t>::max(), &refusal);
            if (!exists) {
                failures.push_back({patch_mod->manifest.mod_id, load_status::invalid_rom_patch,
                                    refusal.empty() ? "Internal error" : refusal});
                return fail();
            }
            const auto patch_bytes = std::span(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
            // The result goes into a buffer of its own and the current ROM stays as it is, so a
            // failure in a later stage has no patch to take back.
            if (apply_bps_patch(get_rom(), patch_bytes, patched_rom) != 0) {
                failures.push_back({patch_mod->manifest.mod_id, load_status::invalid_rom_patch, ""});
                return fail();
            }
            has_patch = true;
        }
        for (const size_t index : selection) {
            std::vector<DependencyError> errors;
            check_dependencies(opened_mods[index], errors);
            for (DependencyError& error : errors) {
                failures.push_back({opened_mods[index].manifest.mod_id, error.status, std::move(error.detail)});
            }
        }
        if (!failures.empty()) return fail();
    }

    // Indexed like opened_mods, not like loaded_code_mods. Mods without code keep an unused 0.
    std::vector<uint32_t> event_bases(opened_mods.size(), 0);
    const auto& base_sections = base_function_sections();
    for (const size_t index : loaded_code_mods) {
        OpenedMod& mod = opened_mods[index];
        // Taken before the read, which may raise num_events: the old count is this mod's first
        // event number. With 10 base events and a first mod that adds 3, the bases are 10 and 13.
        const auto event_base = static_cast<uint32_t>(num_events);
        uint32_t used = 0;
        std::string detail;
        const CodeLoadStatus status =
            read_mod_code_files(rdram, base_sections, mod, load_address, hooks_available, used, detail);
        if (status != 0) {
            failures.push_back({mod.manifest.mod_id, load_status::failed_to_load_code, code_failure_text(status, detail)});
            continue;
        }
        ram_used += used;
        // Added as unsigned because guest addresses can be negative as int32_t. For example,
        // 0x80400000 plus 0x2000 used bytes puts the next mod at 0x80402000.
        load_address = static_cast<int32_t>(static_cast<uint32_t>(load_address) + used);
        event_bases[index] = event_base;
    }
    if (!failures.empty()) return fail();

    // The tables get their size only now, when the code files of all code mods are read and the
    // numbers of events and hook slots are final.
    resize_event_table(num_events);
    resize_hook_table(hook_slot_map.size());
    hooked_function_flags.assign(hook_slot_map.size(), false);

    for (const size_t index : loaded_code_mods) {
        std::string detail;
        const CodeLoadStatus status = create_code_handle(rdram, opened_mods[index], event_bases[index], detail);
        if (status != 0) {
            failures.push_back(
                {opened_mods[index].manifest.mod_id, load_status::failed_to_load_code, code_failure_text(status, detail)});
        }
    }
    if (!failures.empty()) return fail();

    // A pass of its own, so that each code mod already has its handle when the first one is
    // linked.
    for (const size_t index : loaded_code_mods) {
        std::string detail;
        const CodeLoadStatus status = link_mod_symbols(opened_mods[index], index, patched_functions, detail);
        if (status != 0) {
            failures.push_back(
                {opened_mods[index].manifest.mod_id, load_status::failed_to_load_code, code_failure_text(status, detail)});
        }
    }
    if (!failures.empty()) return fail();

    std::vector<HookedFunction> hooked;
    for (const auto& [key, slot] : hook_slot_map) {
        // The slot flags were all cleared before linking. A slot whose flag has been set since
        // then is not put up for regeneration.
        if (!hooked_function_flags[slot]) hooked.push_back({key.section_vrom, key.vram, key.at_return, slot});
        set_hook_slot_flag(slot, key.at_return);
    }
    if (!hooked.empty()) {
        // Ordered by section, then by address within it. The entry hook and the return hook of one
        // function compare equal, so they end up side by side in no fixed order.
        std::sort(hooked.begin(), hooked.end(), [](const HookedFunction& a, const HookedFunction& b) {
            return a.section_vrom != b.section_vrom ? a.section_vrom < b.section_vrom : a.vram < b.vram;
        });
        failures = regenerate_hooked_functions(hooked, base_sections, patched_functions, base_rom);
        if (!failures.empty()) return fail();
    }

    // The code is made and linked: its files' bytes are not needed again.
    drop_code_file_bytes();
    sort_event_callbacks(*this);
    sort_hook_callbacks(*this);
    // The code made for the load becomes executable here, or the load fails.
    if (!protection_changes.end()) {
        release_loaded_mods();
        return drop_unsealed_code(*this);
    }
    // The patch goes in only now that nothing can fail any more.
    if (has_patch) set_rom_contents(std::move(patched_rom));
    loaded_game_index = game_index->second;
    return {};
}

}  // namespace vrt::mods
