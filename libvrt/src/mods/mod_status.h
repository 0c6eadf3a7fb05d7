// The status codes of the mod system and their user-facing texts. A failure
// travels as a status plus a free-form detail; the texts below are what the
// runtime shows. Three families: opening a mod during discovery, loading a
// game's mods, and the code-loading steps of one code mod.
#pragma once

#include <cstdint>
#include <string>

namespace vrt::mods {

using ModOpenStatus = int32_t;
using ModLoadStatus = int32_t;
using CodeLoadStatus = int32_t;

// Opening and registering one mod.
namespace open_status {
inline constexpr ModOpenStatus good = 0;
inline constexpr ModOpenStatus does_not_exist = 1;
inline constexpr ModOpenStatus not_file_or_folder = 2;
inline constexpr ModOpenStatus file_error = 3;
inline constexpr ModOpenStatus invalid_zip = 4;
inline constexpr ModOpenStatus no_manifest = 5;
inline constexpr ModOpenStatus failed_to_parse_manifest = 6;
inline constexpr ModOpenStatus invalid_manifest_schema = 7;
inline constexpr ModOpenStatus incorrect_manifest_field_type = 8;
inline constexpr ModOpenStatus missing_config_schema_field = 9;
inline constexpr ModOpenStatus incorrect_config_schema_type = 10;
inline constexpr ModOpenStatus invalid_config_schema_default = 11;
inline constexpr ModOpenStatus invalid_version_string = 12;
inline constexpr ModOpenStatus invalid_minimum_version_string = 13;
inline constexpr ModOpenStatus invalid_dependency_string = 14;
inline constexpr ModOpenStatus missing_manifest_field = 15;
inline constexpr ModOpenStatus duplicate_mod = 16;
inline constexpr ModOpenStatus wrong_game = 17;
inline constexpr ModOpenStatus invalid_disable_option_dependency = 18;
inline constexpr ModOpenStatus invalid_hidden_option_dependency = 19;
inline constexpr ModOpenStatus duplicate_enum_strings = 20;
}  // namespace open_status

// Loading the enabled mods of a game.
namespace load_status {
inline constexpr ModLoadStatus good = 0;
inline constexpr ModLoadStatus invalid_game = 1;
inline constexpr ModLoadStatus minimum_version_not_met = 2;
inline constexpr ModLoadStatus missing_dependency = 3;
inline constexpr ModLoadStatus wrong_dependency_version = 4;
inline constexpr ModLoadStatus failed_to_load_code = 5;
inline constexpr ModLoadStatus rom_patch_conflict = 6;
inline constexpr ModLoadStatus invalid_rom_patch = 7;
}  // namespace load_status

// "Good", the text of the status, or "Unknown mod opening error: " + value.
std::string mod_open_error_text(ModOpenStatus status);
// "Good", the text of the status, or "Unknown mod loading error " + value.
std::string mod_load_error_text(ModLoadStatus status);
// The text of a code-loading status; "Unknown code mod loading error " +
// value for one outside the family (never produced).
std::string code_mod_load_error_text(CodeLoadStatus status);
// The detail naming a game function in a code-loading failure:
// "section: 0x<vrom> func: 0x<vram, 8 digits>".
std::string game_function_detail(uint32_t section_vrom, uint32_t vram);

}  // namespace vrt::mods
