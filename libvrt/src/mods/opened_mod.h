// The record of one mod that a scan opened and accepted: its manifest (with
// the handle on its files), its settings, what the scan found in its
// container, and, once a game's mods are loaded, its code and symbols. Its
// position in the context's table is its mod index until the next scan.
// Movable, not copyable; members are destroyed in reverse order, so the
// code goes before the settings and the manifest's file handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vrc/src/symbol_context.h"
#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/mod_code_handles.h"
#include "libvrt/src/mods/mod_manifest.h"
#include "libvrt/src/mods/mod_types.h"
#include "libvrt/vrt.h"

namespace vrt::mods {

// A thumbnail is held for as long as its mod is open; one larger than this
// (far above any real picture, and within reach of a small archive) is taken
// as absent, and so is one that would take the thumbnails of all opened mods
// together past max_thumbnail_total (far above what real mods take, and
// still a bound on what small archives can make the program hold).
inline constexpr uint64_t max_thumbnail_size = uint64_t{16} << 20;
inline constexpr uint64_t max_thumbnail_total = uint64_t{32} << 20;

class OpenedMod {
public:
    // runtime_toggleable holds unless one of the content kinds (looked up in
    // the context) is not.
    OpenedMod(const ModContext& context, ParsedManifest&& manifest, config::Config&& config,
              std::vector<size_t>&& game_indices, std::vector<ModContentKindId>&& content_types,
              std::vector<char>&& thumbnail);
    OpenedMod(OpenedMod&&) noexcept = default;
    OpenedMod& operator=(OpenedMod&&) noexcept = default;
    OpenedMod(const OpenedMod&) = delete;
    OpenedMod& operator=(const OpenedMod&) = delete;
    ~OpenedMod() = default;

    // Mod code (mod_code_files.cpp, mod_code_creation.cpp, mod_linking.cpp).
    void index_exports();
    void index_events();
    size_t export_count() const { return recompiler_context->exported_functions.size(); }
    size_t own_event_count() const { return recompiler_context->event_symbols.size(); }
    // Loads "<mod folder>/<name>.so" and adds its listed exports.
    CodeLoadStatus load_native_library(const NativeLibraryEntry& entry, std::string& detail);
    bool find_export(const std::string& name, ModFunction& out);
    // Frees what the symbol context keeps of the code files (the binary
    // file's bytes, each function's words) once the code was made from them.
    void drop_code_file_bytes();
    bool find_event(const std::string& name, size_t& out);

    ParsedManifest manifest;
    config::Config config;  // guarded by the context's config_mutex
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<Vrc::SymbolContext> recompiler_context;
    std::vector<int32_t> section_load_addresses;
    std::vector<ModContentKindId> content_types;
    std::vector<char> thumbnail;  // at most max_thumbnail_size bytes
    std::unordered_map<std::string, size_t> exports_by_name;
    std::unordered_map<std::string, vrt_func_t*> native_exports_by_name;
    std::unordered_map<std::string, size_t> events_by_name;
    std::vector<std::unique_ptr<NativeLibraryHandle>> loaded_native_libraries;
    std::vector<size_t> game_indices;
    bool runtime_toggleable = true;
};

}  // namespace vrt::mods
