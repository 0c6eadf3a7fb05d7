// What the rest of the program may ask of the mod system, and the runtime
// facts that mods ask for. Every wrapper holds mod_context_mutex around one
// call into the single mod context; results are copies, valid after the lock
// is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "libvrt/src/game_registry.h"
#include "libvrt/src/value_types.h"

namespace vrt {

// The application's version; all zero until the runtime starts.
const Version& get_project_version();
void set_project_version(const Version& version);

// The storage folder joined with "mods".
std::filesystem::path get_mods_folder();
std::string get_block_reason_text(mods::ModBlockReason reason);

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes);
void block_mod(const std::string& mod_id, mods::ModBlockReason reason, const Version& up_to);
void forget_opened_mods();
mods::ModContentKindId register_mod_content_kind(const mods::ModContentKind& kind);
bool register_mod_container_kind(const std::string& extension,
                                 const std::vector<mods::ModContentKindId>& content_kinds, bool requires_manifest);
std::string get_mod_display_name(size_t mod_index);
std::filesystem::path get_mod_file_path(size_t mod_index);
// {dependency id, function name}
std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index);
mods::DependencyState is_dependency_met(size_t mod_index, const std::string& dependency_id);
// Always saves the change.
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_enabled_as_dependency(const std::string& mod_id);
bool is_mod_blocked(const std::string& mod_id, const Version& version);
mods::ModBlockReason get_mod_block_reason(const std::string& mod_id);
Version get_mod_block_version(const std::string& mod_id);
config::OptionSchema get_mod_config_schema(const std::string& mod_id);
// Empty for an unknown mod.
std::optional<config::Config> get_mod_config(const std::string& mod_id);
std::vector<char> get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value(size_t mod_index, const std::string& option_id, const config::OptionValue& value);
void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                const config::OptionValue& value);
config::OptionValue get_mod_config_value(size_t mod_index, const std::string& option_id);
config::OptionValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id);
std::string get_latest_game_mode();
void set_latest_game_mode(const std::string& mode);
std::string get_mod_id_from_filename(const std::wstring& file_name);
std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
size_t get_mod_order_position_by_id(const std::string& mod_id);
size_t get_mod_order_position(size_t mod_index);
std::optional<mods::ModInfo> get_mod_info(const std::string& mod_id);
std::vector<mods::ModInfo> get_mod_infos(const std::string& mod_game_id);
size_t count_game_modes(const std::string& mod_game_id, bool include_disabled);
Version get_mod_version(size_t mod_index);
std::string get_mod_id(size_t mod_index);
void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position);

}  // namespace vrt
