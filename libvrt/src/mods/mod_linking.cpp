// Linking a code mod: its calls into the game, its imports, event
// callbacks, hooks, section addresses and the game functions it replaces.

#include <map>
#include <string_view>
#include <utility>

#include "guestos/errors.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/sections.h"

namespace vrt::mods {

// Target of the stubs bound for functions of a declared dependency that is not loaded; it runs
// only if the mod really calls one. The value packs the mod index into the low 32 bits and the
// import index into the high 32, so 0x0000000300000002 is import 3 of mod 2. It must match the
// packing in link_mod_symbols.
[[noreturn]] void unmet_dependency_handler(uint8_t*, vrt_context*, uintptr_t value) {
    const size_t mod_index = static_cast<uint32_t>(value);
    const size_t import_index = static_cast<uint64_t>(value) >> 32;
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency_id, function_name] = get_mod_import_info(mod_index, import_index);
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + function_name +
                                "\" in unmet optional dependency \"" + dependency_id + "\".\n";
    guestos::report_runtime_error(message.c_str());
    guestos::fatal_exit(__FILE__, __LINE__, __func__, 1);
}

namespace {

constexpr CodeLoadStatus code_not_runnable = 9;

// Mod code names its imports and its own events by number; a number past the
// mod's own list would raise another mod's event or call an import that no
// one binds, so the file is refused before any of its code runs.
CodeLoadStatus check_reference_numbers(const Vrc::SymbolContext& context, std::string& detail) {
    for (const Vrc::Section& section : context.sections) {
        for (const Vrc::Reloc& reloc : section.relocs) {
            const bool import = reloc.target_section == Vrc::section_import;
            if (!import && reloc.target_section != Vrc::section_event) continue;
            const size_t count = import ? context.import_symbols.size() : context.event_symbols.size();
            // Numbers start at zero, so with three imports number 2 passes and number 3 is
            // refused.
            if (reloc.symbol_index >= count) {
                detail = (import ? "import number " : "event number ") + std::to_string(reloc.symbol_index);
                return 10;
            }
        }
    }
    return 0;
}

}  // namespace

// Exports from the mod's code win over native ones of the same name. When neither has the name,
// out is left untouched.
bool OpenedMod::find_export(const std::string& name, ModFunction& out) {
    if (const auto found = exports_by_name.find(name); found != exports_by_name.end()) {
        out = code_handle->function_entry(found->second);
        return true;
    }
    if (const auto found = native_exports_by_name.find(name); found != native_exports_by_name.end()) {
        out = found->second;
        return true;
    }
    return false;
}

bool OpenedMod::find_event(const std::string& name, size_t& out) {
    const auto found = events_by_name.find(name);
    if (found == events_by_name.end()) return false;
    // The map holds numbers local to the mod; adding the start of its block gives the global one,
    // so local event 2 with a base of 100 becomes 102. The base must therefore be set before any
    // mod that listens to this one is linked.
    out = found->second + code_handle->base_event_index();
    return true;
}

// Returns 0 when everything is bound, otherwise the first failing status, with detail filled for
// the message where there is something to name. Steps already done are not undone here.
// Replacements come last because they alone overwrite game code: a failure in the imports,
// callbacks or hooks leaves the game's functions as they were.
CodeLoadStatus ModContext::link_mod_symbols(OpenedMod& mod, size_t mod_index, const PatchFunctionMap& patched_functions,
                                            std::string& detail) {
    const Vrc::SymbolContext& context = *mod.recompiler_context;
    ModCodeHandle& handle = *mod.code_handle;
    if (const CodeLoadStatus status = check_reference_numbers(context, detail); status != 0) return status;
    if (const CodeLoadStatus status = handle.bind_reference_symbols(context, detail); status != 0) return status;

    // Inverts the name-to-index map, since imports and events refer to dependencies by index. The
    // list grows if an index lies beyond the map's size, and indices without a name stay empty
    // strings.
    std::vector<std::string> dependency_ids(context.dependencies_by_name.size());
    for (const auto& [id, index] : context.dependencies_by_name) {
        if (index >= dependency_ids.size()) dependency_ids.resize(index + 1);
        dependency_ids[index] = id;
    }
    const auto dependency_of = [&](size_t index) {
        return index < dependency_ids.size() ? dependency_ids[index] : std::string();
    };
    // Yields null for a mod that is not among the loaded ones, even if it was opened; the branches
    // below rely on that to tell an unmet dependency from a met one.
    const auto loaded_mod = [&](const std::string& id) -> OpenedMod* {
        const auto found = loaded_mods_by_id.find(id);
        return found == loaded_mods_by_id.end() ? nullptr : &opened_mods[found->second];
    };

    // Imports of one function share its stub, however often they are listed.
    std::map<std::pair<size_t, std::string_view>, vrt_func_t*> stubs;
    for (size_t i = 0; i < context.import_symbols.size(); ++i) {
        const Vrc::ImportedFunction& import = context.import_symbols[i];
        const std::string dep = dependency_of(import.dependency_index);
        ModFunction target;
        bool found = false;
        // A stub calling fn with value for this import (made by the first
        // import of its function); false when its code cannot be placed.
        const auto bind_stub = [&](void (*fn)(uint8_t*, vrt_context*, uintptr_t), uintptr_t value) {
            // An existing stub keeps the value it was made with: if imports 2 and 5 name the same
            // function of one dependency, both get the stub carrying 2. The key's string_view
            // points into the symbol context, which outlives this map.
            auto [stub, made] = stubs.try_emplace({import.dependency_index, import.name}, nullptr);
            if (made) stub->second = trampolines.add(fn, value);
            target = stub->second;
            found = true;
            return stub->second != nullptr;
        };
        // Kept apart from found, which bind_stub sets even when it gets no stub; that is why
        // placed is tested first.
        bool placed = true;
        // "*" stands for the base exports and "." for the mod itself; other names are mod ids. A
        // plain base export is preferred to an extended one, which needs a stub because it also
        // takes the mod index.
        if (dep == "*") {
            if (vrt_func_t* plain = find_base_export(import.name)) {
                target = plain;
                found = true;
            } else if (ext_base_export_t* extended = find_ext_base_export(import.name)) {
                placed = bind_stub(reinterpret_cast<void (*)(uint8_t*, vrt_context*, uintptr_t)>(extended), mod_index);
            }
        } else if (dep == ".") {
            found = mod.find_export(import.name, target);
        } else if (OpenedMod* other = loaded_mod(dep)) {
            found = other->find_export(import.name, target);
        } else if (mod.manifest.dependency_index.contains(dep)) {
            // Linking goes on with a stub in place of the function, so the mod can run as long as
            // it never calls this import.
            placed = bind_stub(unmet_dependency_handler, (uint64_t{i} << 32) | static_cast<uint32_t>(mod_index));
        } else {
            detail = "Failed to find import dependency while loading code: " + dep;
            return 1;
        }
        if (!placed) {
            // As code the host will not make executable: the mod's code
            // cannot run.
            detail.clear();
            return code_not_runnable;
        }
        // The dependency is there but does not export this name.
        if (!found) {
            detail = dep + ":" + import.name;
            return 11;
        }
        handle.bind_import(i, target);
    }

    for (const Vrc::EventCallback& callback : context.callbacks) {
        const Vrc::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string dep = dependency_of(event.dependency_index);
        size_t event_index = 0;
        bool found = false;
        if (dep == "*") {
            const int64_t base = find_base_event_index(event.event_name);
            found = base >= 0;
            // A negative base wraps to a huge number here, but found is then false and the index
            // is never used.
            event_index = static_cast<size_t>(base);
        } else if (dep == ".") {
            found = mod.find_event(event.event_name, event_index);
        } else if (OpenedMod* other = loaded_mod(dep)) {
            found = other->find_event(event.event_name, event_index);
        } else {
            const auto declared = mod.manifest.dependency_index.find(dep);
            if (declared != mod.manifest.dependency_index.end() &&
                mod.manifest.dependencies[declared->second].optional) {
                // A callback for an event that no loaded mod can raise is simply dropped; unlike
                // an import, it needs no stub, because the mod's code does not call it.
                continue;
            }
            detail = "Failed to find callback dependency while loading code: " + dep;
            return 1;
        }
        if (!found) {
            detail = dep + ":" + event.event_name;
            return 12;
        }
        // The event table must already reach this index, as the add does not check it.
        add_event_callback(event_index, mod_index, handle.function_entry(callback.function_index));
    }

    for (const Vrc::Hook& hook : context.hooks) {
        // Bit 0 of the flags picks the return slot over the entry slot of the same function. Slots
        // are only looked up here, so the map has to be filled before linking.
        const auto slot = hook_slot_map.find(HookKey{hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0});
        if (slot == hook_slot_map.end()) {
            detail = "Failed to register hook";
            return 1;
        }
        add_hook_callback(slot->second, mod_index, handle.function_entry(hook.function_index));
    }

    for (size_t i = 0; i < mod.section_load_addresses.size(); ++i) {
        handle.set_section_address(i, mod.section_load_addresses[i]);
    }

    for (const Vrc::Replacement& replacement : context.replacements) {
        const std::string where = game_function_detail(replacement.original_section_vrom, replacement.original_vram);
        vrt_func_t* original = get_base_function(replacement.original_section_vrom, replacement.original_vram);
        if (original == nullptr) {
            detail = where;
            return 13;
        }
        // Functions in patched_functions may be replaced only when bit 0 of the replacement's
        // flags is set.
        if ((replacement.flags & 1) == 0 && patched_functions.contains(original)) {
            detail = where;
            return 18;
        }
        void* entry = reinterpret_cast<void*>(original);
        // Each game function takes one replacement; a second is refused, and detail names the mod
        // that holds it.
        if (const auto replaced = patched_base_entries.find(entry); replaced != patched_base_entries.end()) {
            detail = replaced->second.mod_id;
            return 19;
        }
        if (!entry_is_redirectable(entry)) {
            detail = where;
            return 1;
        }
        // The entry's bytes must be read before the jump is written over them, or the original
        // code could not be put back.
        patched_base_entries.emplace(entry, ReplacedEntry{read_entry_bytes(entry), mod.manifest.mod_id});
        write_entry_jump(entry, std::get<vrt_func_t*>(handle.function_entry(replacement.function_index)));
    }
    return 0;
}

}  // namespace vrt::mods
