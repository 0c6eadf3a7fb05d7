// STAND-IN for the mod system; see mod_context_stand_in.h.
#include "libvrt/src/mods/mod_context_stand_in.h"

namespace vrt::mods {

namespace {
// Answers the runtime's calls without doing any mod work: each public method first appends one
// line of text to recorded_calls through record, then returns a fixed or empty value. Three pieces
// of state are kept besides that log: the set of enabled ids, the latest game mode and the list of
// content kinds. Through them a test can set a mod's enabled state or the mode and read it back.
// Queries are logged like changes, so the order of the log is the order in which the caller made
// its calls.
std::string flag(bool value) { return value ? "1" : "0"; }
}  // namespace

void register_config_api_exports() {}
void register_hook_exports() {}

// Takes the text by value and moves it into the log, so the temporary strings the callers build
// are not copied again.
void ModContext::record(std::string call) { recorded_calls.push_back(std::move(call)); }

void ModContext::set_mods_list_path(const std::filesystem::path& path) {
    record("set_mods_list_path " + path.string());
}
void ModContext::set_config_folder(const std::filesystem::path& path) {
    record("set_config_folder " + path.string());
}
std::vector<ModOpenFailure> ModContext::discover_mods(const std::filesystem::path& mods_folder) {
    record("discover_mods " + mods_folder.string());
    // An empty list means that no mod failed to open, so the caller goes on as after a scan
    // without errors.
    return {};
}
void ModContext::apply_mods_list_file() { record("apply_mods_list_file"); }
void ModContext::add_mod_game_id(const std::string& mod_game_id) { record("add_mod_game_id " + mod_game_id); }
void ModContext::set_latest_game_mode(const std::string& mode) {
    record("set_latest_game_mode " + mode);
    // Kept so that latest_game_mode can return it; before the first call that answer is an empty
    // string.
    latest_game_mode_id_ = mode;
}
// The game and the memory pointer are left unnamed and do not appear in the log. A call with mode
// "hard" and address 4096 is logged as "load_enabled_mods_for_game hard 4096".
std::vector<ModLoadFailure> ModContext::load_enabled_mods_for_game(const GameEntry&, const std::string& game_mode,
                                                                   uint8_t*, int32_t load_address,
                                                                   uint32_t& ram_used) {
    record("load_enabled_mods_for_game " + game_mode + " " + std::to_string(load_address));
    // An output argument: it is written here so that the caller does not go on with whatever the
    // variable held before.
    ram_used = 0;
    return {};
}
std::optional<ModInfo> ModContext::find_mod_info(const std::string& mod_id) {
    record("find_mod_info " + mod_id);
    return std::nullopt;
}
std::vector<ModInfo> ModContext::list_mod_infos(const std::string& mod_game_id) {
    record("list_mod_infos " + mod_game_id);
    return {};
}
bool ModContext::is_enabled(const std::string& mod_id) {
    record("is_enabled " + mod_id);
    // The answer comes from the ids set_mod_enabled put in, so an id that was not enabled gives
    // false.
    return enabled_mods_.contains(mod_id);
}
bool ModContext::is_enabled_as_dependency(const std::string& mod_id) {
    record("is_enabled_as_dependency " + mod_id);
    return false;
}
// Logs the size of the archive, not its contents, and keeps no reference to the bytes.
void ModContext::add_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes) {
    record("add_embedded_mod " + mod_id + " " + std::to_string(zip_bytes.size()));
}
// The suffix follows the patch number without a separator, so it has to bring its own: id "a",
// reason 2 and version 1.4.0 with suffix "-rc" are logged as "block_mod a 2 1.4.0-rc".
void ModContext::block_mod(const std::string& mod_id, ModBlockReason reason, const Version& up_to) {
    record("block_mod " + mod_id + " " + std::to_string(reason) + " " + std::to_string(up_to.major) + "." +
           std::to_string(up_to.minor) + "." + std::to_string(up_to.patch) + up_to.suffix);
}
void ModContext::forget_opened_mods() { record("forget_opened_mods"); }
ModContentKindId ModContext::add_content_kind(const ModContentKind& kind) {
    record("add_content_kind " + kind.marker_file);
    // The kind is stored so that its position can serve as the id: the first call returns 0, the
    // second 1. The log line holds just the marker file name.
    content_kinds_.push_back(kind);
    return ModContentKindId{content_kinds_.size() - 1};
}
// Accepts any extension, even a repeated one or one with a dot, and does not check the kind ids.
// The log shows how many kinds were passed, not which.
bool ModContext::add_container_kind(const std::string& extension, const std::vector<ModContentKindId>& content_kinds,
                                    bool requires_manifest) {
    record("add_container_kind " + extension + " " + std::to_string(content_kinds.size()) + " " +
           flag(requires_manifest));
    return true;
}
std::string ModContext::get_mod_display_name(size_t mod_index) {
    record("get_mod_display_name " + std::to_string(mod_index));
    return {};
}
std::filesystem::path ModContext::get_mod_path(size_t mod_index) {
    record("get_mod_path " + std::to_string(mod_index));
    return {};
}
std::pair<std::string, std::string> ModContext::describe_mod_import(size_t mod_index, size_t import_index) {
    record("describe_mod_import " + std::to_string(mod_index) + " " + std::to_string(import_index));
    return {};
}
DependencyState ModContext::dependency_state(size_t mod_index, const std::string& dependency_id) {
    record("dependency_state " + std::to_string(mod_index) + " " + dependency_id);
    return 1;
}
// Enabling "a" without saving is logged as "set_mod_enabled a 1 0". The save flag has no effect
// beyond the log.
void ModContext::set_mod_enabled(const std::string& mod_id, bool enabled, bool save) {
    record("set_mod_enabled " + mod_id + " " + flag(enabled) + " " + flag(save));
    if (enabled) {
        enabled_mods_.insert(mod_id);
    } else {
        // Erasing an id that is not in the set does nothing, so disabling a mod twice is harmless.
        enabled_mods_.erase(mod_id);
    }
}
bool ModContext::is_mod_blocked(const std::string& mod_id, const Version&) {
    record("is_mod_blocked " + mod_id);
    // The same for any id, even after block_mod: that call is logged, but its rule is not stored.
    return false;
}
ModBlockReason ModContext::get_block_reason(const std::string& mod_id) {
    record("get_block_reason " + mod_id);
    return 0;
}
Version ModContext::get_block_version(const std::string& mod_id) {
    record("get_block_version " + mod_id);
    return {};
}
const config::OptionSchema& ModContext::config_schema_of(const std::string& mod_id) {
    record("config_schema_of " + mod_id);
    // Returns a reference to a member, so it stays valid for as long as the context does.
    return empty_config_schema_;
}
config::Config* ModContext::config_of(const std::string& mod_id) {
    record("config_of " + mod_id);
    // There is no settings object to point to, so a caller has to check for null before using the
    // result.
    return nullptr;
}
const std::vector<char>& ModContext::thumbnail_of(const std::string& mod_id) {
    record("thumbnail_of " + mod_id);
    return empty_thumbnail_;
}
// The value argument is unnamed and left out of the log, so a test sees which option was written
// but not what was written to it.
void ModContext::write_config_value(size_t mod_index, const std::string& option_id, const config::OptionValue&) {
    record("write_config_value " + std::to_string(mod_index) + " " + option_id);
}
void ModContext::write_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                          const config::OptionValue&) {
    record("write_config_value_by_id " + mod_id + " " + option_id);
}
config::OptionValue ModContext::read_config_value(size_t mod_index, const std::string& option_id) {
    record("read_config_value " + std::to_string(mod_index) + " " + option_id);
    // A default-constructed value, whatever was written before: writes are not stored.
    return {};
}
config::OptionValue ModContext::read_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    record("read_config_value_by_id " + mod_id + " " + option_id);
    return {};
}
std::string ModContext::latest_game_mode() {
    record("latest_game_mode");
    return latest_game_mode_id_;
}
std::string ModContext::mod_id_for_filename(const std::wstring& file_name) {
    // A std::wstring can't be appended to the narrow log line, so its length in characters stands
    // for it: L"a.vmod" is logged as 6.
    record("mod_id_for_filename " + std::to_string(file_name.size()));
    return {};
}
std::filesystem::path ModContext::get_mod_path_by_id(const std::string& mod_id) {
    record("get_mod_path_by_id " + mod_id);
    return {};
}
size_t ModContext::mod_order_position_by_id(const std::string& mod_id) {
    record("mod_order_position_by_id " + mod_id);
    // The answer for a mod without a place in the load order. It is the largest size_t, so it must
    // not be used as an index.
    return SIZE_MAX;
}
size_t ModContext::mod_order_position(size_t mod_index) {
    record("mod_order_position " + std::to_string(mod_index));
    return SIZE_MAX;
}
size_t ModContext::count_game_modes(const std::string& mod_game_id, bool include_disabled) {
    record("count_game_modes " + mod_game_id + " " + flag(include_disabled));
    return 0;
}
Version ModContext::get_mod_version(size_t mod_index) {
    record("get_mod_version " + std::to_string(mod_index));
    return {};
}
std::string ModContext::get_mod_id(size_t mod_index) {
    record("get_mod_id " + std::to_string(mod_index));
    return {};
}
void ModContext::move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position) {
    record("move_mod_in_order " + mod_game_id + " " + mod_id + " " + std::to_string(position));
}

}  // namespace vrt::mods
