// Creating a code mod's code handle and loading the further native
// libraries its manifest lists.
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/sections.h"

namespace vrt::mods {

namespace {

const std::string offline_suffix = ".offline.vmod";

// The suffix has 13 characters. The size test must come first because the subtraction is unsigned:
// for "a.vmod", 6 - 13 would wrap to a huge position and compare would throw.
bool is_offline_mod(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.size() >= offline_suffix.size() &&
           name.compare(name.size() - offline_suffix.size(), offline_suffix.size(), offline_suffix) == 0;
}

// A library name from the manifest names one file beside the mod, nothing
// else.
bool is_plain_library_name(const std::string& name) {
    // A slash would let the name leave the mod's directory. A null character would end the C
    // string that dlopen gets, so a different file from the one named would be opened.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The detail naming a library: the reader's refusal of it when it gave one
// (it names the library too), else the name alone.
std::string or_refusal(const std::string& name, std::string refusal) {
    return refusal.empty() ? name : refusal;
}

}  // namespace

CodeLoadStatus OpenedMod::load_native_library(const NativeLibraryEntry& entry, std::string& detail) {
    const std::string file_name = entry.name + ".so";
    if (!is_plain_library_name(entry.name)) {
        detail = file_name;
        return 7;
    }
    const std::filesystem::path path = manifest.path.parent_path() / file_name;
    // The mod owns the handle from here on, even when a later check fails. The reference is to the
    // handle itself, not to the list's slot, so it stays valid when the list grows.
    NativeLibraryHandle& library = *loaded_native_libraries.emplace_back(std::make_unique<NativeLibraryHandle>(path));
    if (!library.loaded()) {
        detail = or_refusal(file_name, library.refusal(file_name));
        return 7;
    }
    std::string version_detail;
    if (const CodeLoadStatus status = validate_api_version(library.api_version(), version_detail); status != 0) {
        // Status 22 leaves version_detail empty, so the detail is just "x.so"; version 2 gives
        // status 23 and "x.so:2".
        detail = version_detail.empty() ? file_name : file_name + ":" + version_detail;
        return status;
    }
    for (const std::string& name : entry.exports) {
        // The map covers all libraries of the mod, so a name exported by two of them, or listed
        // twice for one, ends in 20 instead of replacing the first address.
        if (native_exports_by_name.contains(name)) {
            detail = name;
            return 20;
        }
        void* address = library.find(name);
        if (address == nullptr) {
            detail = entry.name + ":" + name;
            return 8;
        }
        native_exports_by_name.emplace(name, reinterpret_cast<vrt_func_t*>(address));
    }
    return 0;
}

CodeLoadStatus ModContext::create_code_handle(uint8_t*, OpenedMod& mod, uint32_t base_event_index,
                                              std::string& detail) {
    const Vrc::SymbolContext& context = *mod.recompiler_context;
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    // Finds the hooks set on game functions that this mod replaces. Such a hook has to run from
    // the replacement, so its slot is filed under the replacement's function index, separately for
    // entry and return.
    for (const Vrc::Replacement& replacement : context.replacements) {
        for (const bool at_return : {false, true}) {
            const auto slot = hook_slot_map.find(
                HookKey{replacement.original_section_vrom, replacement.original_vram, at_return});
            if (slot == hook_slot_map.end()) continue;
            (at_return ? return_hooks : entry_hooks).try_emplace(replacement.function_index, slot->second);
            hooked_function_flags[slot->second] = true;
        }
    }
    const ModRuntimeBindings bindings = runtime_bindings(base_event_index);

    if (is_offline_mod(mod.manifest.path)) {
        // The library is already compiled and its handle takes no hook maps, so hooks on functions
        // it replaces cannot be added.
        if (!entry_hooks.empty() || !return_hooks.empty()) return 21;
        std::filesystem::path library_path = mod.manifest.path;
        // Only the last extension changes: "a.offline.vmod" becomes "a.offline.so".
        library_path.replace_extension(".so");
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, bindings);
        if (!handle->is_good()) {
            mod.code_handle.reset();
            detail = or_refusal(library_path.string(), handle->library_refusal(library_path.string()));
            return 6;
        }
        mod.code_handle = std::move(handle);
        std::string version_detail;
        const CodeLoadStatus status = validate_api_version(mod.code_handle->api_version(), version_detail);
        if (status != 0) {
            const std::string file_name = library_path.filename().string();
            detail = version_detail.empty() ? file_name : file_name + ":" + version_detail;
            return status;
        }
    } else {
        mod.code_handle = std::make_unique<LiveRecompilerCodeHandle>(context, bindings, std::move(entry_hooks),
                                                                     std::move(return_hooks),
                                                                     std::vector<size_t>{}, false);
        if (!mod.code_handle->is_good()) {
            mod.code_handle.reset();
            detail.clear();
            return 9;
        }
    }

    // Emptied once per load, so that every listed library's exports count.
    mod.native_exports_by_name.clear();
    for (const NativeLibraryEntry& entry : mod.manifest.native_libraries) {
        if (const CodeLoadStatus status = mod.load_native_library(entry, detail); status != 0) return status;
    }

    // Checked for all functions before the first registration, so status 4 leaves the function
    // table untouched.
    for (const Vrc::Function& function : context.functions) {
        if (function.section_index >= context.sections.size()) return 4;
    }
    for (size_t j = 0; j < context.functions.size(); ++j) {
        const Vrc::Function& function = context.functions[j];
        // Moves the function from its linked to its loaded address: vram 0x80800120 in a section
        // linked at 0x80800000 and loaded at 0x81000400 gives 0x81000520.
        const auto address = static_cast<int32_t>(
            function.vram - context.sections[function.section_index].ram_addr +
            static_cast<uint32_t>(mod.section_load_addresses[function.section_index]));
        // Saves what was at the address before overwriting it. If two functions share an address,
        // the later record holds the earlier function, so undoing has to run from the last record
        // back.
        registered_functions.emplace_back(address, find_function_at(address));
        set_function_at(address, std::get<vrt_func_t*>(mod.code_handle->function_entry(j)));
    }
    return 0;
}

}  // namespace vrt::mods
