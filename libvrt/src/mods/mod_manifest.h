// A mod's "mod.json": the record it is read into, the strict reader with its
// typed getters, dependency strings ("id" or "id:version", id "*", "." or an
// identifier), and the manifest a mod gets when its container kind lets it
// have none. Every fault is an opening status with a detail; nothing throws
// for bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/mod_file_handle.h"
#include "libvrt/src/mods/mod_status.h"
#include "libvrt/src/value_types.h"

namespace vrt::mods {

// The largest "mod.json" read: far above any real manifest, and far below
// what a small archive can unpack to, since what is parsed from it stays in
// memory with the mod.
inline constexpr uint64_t max_manifest_size = uint64_t{1} << 20;

// The text kept only to be shown about a mod (its description, short
// description and authors) stays in memory with it: a mod whose shown text
// would take that of all opened mods together past this total (far above
// what real mods take) has it left out, with a message.
inline constexpr uint64_t max_shown_text_total = uint64_t{16} << 20;

struct ModDependency {
    std::string mod_id;
    Version version;  // the minimum version required
    bool optional = false;
    bool operator==(const ModDependency&) const = default;
};

struct NativeLibraryEntry {
    std::string name;                  // base name as written in the manifest
    std::vector<std::string> exports;  // in file order
};

struct ParsedManifest {
    ParsedManifest();

    std::filesystem::path path;  // the mod's file or folder; empty for an embedded mod
    std::vector<std::string> game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    // Required dependencies first, then optional ones, each in file order.
    std::vector<ModDependency> dependencies;
    // Dependency id to its first entry in dependencies.
    std::unordered_map<std::string, size_t> dependency_index;
    Version minimum_vrt_version;  // -1.-1.-1 until read
    Version version;              // -1.-1.-1 until read
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    std::vector<NativeLibraryEntry> native_libraries;  // in ascending name order
    std::unique_ptr<ModFileHandle> handle;
};

// Fills the manifest from the bytes of "mod.json" and the mod's options into
// config (rules only when config is given). 0, or the status of the first
// fault with its detail.
ModOpenStatus parse_mod_manifest(ParsedManifest& manifest, std::span<const char> bytes, std::string& detail,
                                 config::Config* config);

// The bytes of the manifest's shown text, and leaving it out (the mod is
// then described by its names alone).
uint64_t shown_text_size(const ParsedManifest& manifest);
void leave_out_shown_text(ParsedManifest& manifest);

// The manifest of a mod without "mod.json": its id and name from the stem of
// its path, every registered mod game id, author "Unknown", version 0.0.0,
// enabled by default. path and handle stay as they are.
void fill_manifest_without_file(ParsedManifest& manifest, const std::vector<std::string>& mod_game_ids);

// The typed getters: 0; 15 when absent and required (detail = key); 8 when
// of another type (detail = key). An absent optional key gives the default
// (strings, bools) or leaves the output alone (arrays).
ModOpenStatus read_manifest_string(std::string& out, const nlohmann::json& object, std::string_view key,
                                   bool required, std::string& detail, std::string_view default_value);
ModOpenStatus read_manifest_bool(bool& out, const nlohmann::json& object, std::string_view key, bool required,
                                 std::string& detail, bool default_value);
ModOpenStatus read_manifest_string_array(std::vector<std::string>& out, const nlohmann::json& object,
                                         std::string_view key, bool required, std::string& detail);
// A required version text; bad_format_status (12 or 13) with the text as
// detail when it is not a version.
ModOpenStatus read_manifest_version(Version& out, const nlohmann::json& object, std::string_view key,
                                    std::string& detail, ModOpenStatus bad_format_status);

// Sets mod_id and version (0.0.0 without one); leaves out untouched and
// returns false for anything else.
bool parse_dependency_string(const std::string& text, ModDependency& out);

// True when value is an array of strings, which then fill out; out is empty
// otherwise.
bool json_to_string_array(const nlohmann::json& value, std::vector<std::string>& out);

}  // namespace vrt::mods
