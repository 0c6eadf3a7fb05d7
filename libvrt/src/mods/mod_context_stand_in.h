// STAND-IN for the mod system until it exists: the types and the operations
// of vrt::mods::ModContext that the runtime calls, with the same names and
// arguments. It records every call (for the runtime's tests) and answers with
// neutral values; it opens, loads and saves nothing. Delete this file and its
// .cpp when the real mod system lands, and include its headers instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/mod_status.h"
#include "libvrt/src/value_types.h"

namespace vrt {
// Declares the types that the runtime exchanges with the mod system and a ModContext that logs its
// calls instead of working on mods. The structs are plain data with defaults, so a
// default-constructed one is a usable empty answer. A test drives the runtime, then compares
// recorded_calls with the calls it expects. GameEntry is only declared, which is enough because it
// is passed by reference and not looked into.
struct GameEntry;
}

namespace vrt::mods {

using DependencyState = int;
using ModBlockReason = uint32_t;

// Wrapping the index in a struct keeps a kind id from being mixed up with mod indices, which are
// plain size_t. The default 0 is also the id of the first registered kind, so it does not mean "no
// kind".
struct ModContentKindId {
    size_t value = 0;
};

// The marker file name is the part of a kind that add_content_kind writes to the log.
struct ModContentKind {
    std::string marker_file;
    bool runtime_toggleable = false;
};

struct ModDependency {
    std::string mod_id;
    Version version;
    bool optional = false;
};

// Carries its texts, version and dependencies by value, so a copy holds no reference into the
// context. The flags start as false.
struct ModInfo {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

// Pairs a path with the status of a failed open and a text with details. discover_mods here
// returns an empty list of these.
struct ModOpenFailure {
    std::filesystem::path path;
    ModOpenStatus status = 0;
    std::string detail;
};

// Identifies the mod by id rather than by path, unlike ModOpenFailure.
struct ModLoadFailure {
    std::string mod_id;
    ModLoadStatus status = 0;
    std::string detail;
};

// This and the next function have empty bodies, so calling them registers nothing and leaves no
// trace in recorded_calls.
void register_config_api_exports();
void register_hook_exports();

// Has the same qualified name as the class in mod_context.h, so one program can contain only one
// of the two. No method is const, since even a query adds to recorded_calls. There is no lock
// either: calls from several threads have to be serialised by the caller.
class ModContext {
public:
    // Every call, as "name arg1 arg2 ..." (bools as 0/1), in call order.
    std::vector<std::string> recorded_calls;

    void set_mods_list_path(const std::filesystem::path& path);
    void set_config_folder(const std::filesystem::path& path);
    std::vector<ModOpenFailure> discover_mods(const std::filesystem::path& mods_folder);
    void apply_mods_list_file();
    void add_mod_game_id(const std::string& mod_game_id);
    void set_latest_game_mode(const std::string& mode);
    // ram_used is an output and is set to 0.
    std::vector<ModLoadFailure> load_enabled_mods_for_game(const GameEntry& game, const std::string& game_mode,
                                                           uint8_t* rdram, int32_t load_address,
                                                           uint32_t& ram_used);
    std::optional<ModInfo> find_mod_info(const std::string& mod_id);
    std::vector<ModInfo> list_mod_infos(const std::string& mod_game_id);
    bool is_enabled(const std::string& mod_id);
    bool is_enabled_as_dependency(const std::string& mod_id);
    void add_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes);
    void block_mod(const std::string& mod_id, ModBlockReason reason, const Version& up_to);
    void forget_opened_mods();
    ModContentKindId add_content_kind(const ModContentKind& kind);
    bool add_container_kind(const std::string& extension, const std::vector<ModContentKindId>& content_kinds,
                            bool requires_manifest);
    std::string get_mod_display_name(size_t mod_index);
    std::filesystem::path get_mod_path(size_t mod_index);
    std::pair<std::string, std::string> describe_mod_import(size_t mod_index, size_t import_index);
    DependencyState dependency_state(size_t mod_index, const std::string& dependency_id);
    void set_mod_enabled(const std::string& mod_id, bool enabled, bool save);
    bool is_mod_blocked(const std::string& mod_id, const Version& version);
    ModBlockReason get_block_reason(const std::string& mod_id);
    Version get_block_version(const std::string& mod_id);
    // The reference is to a member of this context and must not outlive it; the same holds for
    // thumbnail_of.
    const config::OptionSchema& config_schema_of(const std::string& mod_id);
    config::Config* config_of(const std::string& mod_id);
    const std::vector<char>& thumbnail_of(const std::string& mod_id);
    void write_config_value(size_t mod_index, const std::string& option_id, const config::OptionValue& value);
    void write_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                  const config::OptionValue& value);
    config::OptionValue read_config_value(size_t mod_index, const std::string& option_id);
    config::OptionValue read_config_value_by_id(const std::string& mod_id, const std::string& option_id);
    std::string latest_game_mode();
    std::string mod_id_for_filename(const std::wstring& file_name);
    std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
    size_t mod_order_position_by_id(const std::string& mod_id);
    size_t mod_order_position(size_t mod_index);
    size_t count_game_modes(const std::string& mod_game_id, bool include_disabled);
    Version get_mod_version(size_t mod_index);
    std::string get_mod_id(size_t mod_index);
    void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position);

private:
    // Appends one line to recorded_calls; the public methods call it before they answer.
    void record(std::string call);

    std::string latest_game_mode_id_;
    // Changed by set_mod_enabled and read by is_enabled; nothing else touches it.
    std::unordered_set<std::string> enabled_mods_;
    std::vector<ModContentKind> content_kinds_;
    // Held as a member because config_schema_of returns a reference, which a local object could
    // not back.
    config::OptionSchema empty_config_schema_;
    std::vector<char> empty_thumbnail_;
};

}  // namespace vrt::mods
