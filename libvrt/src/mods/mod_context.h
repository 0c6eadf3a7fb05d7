// The mod manager of the process: the tables of content and container
// kinds, the registered mod game ids, embedded mods, block rules, the
// opened mods with their indexes, the enable sets, the load order, what a
// game's loaded mod code needs, and the config-save thread that writes the
// mods' settings files and "mods.json" after a quiet period.
//
// Callers serialise every public call (the runtime holds its mod mutex);
// mod_state_mutex and config_mutex only keep the config-save thread, which
// reads the same data, consistent. Lock order: mod_state_mutex, then
// config_mutex; no file is written with either held. Members are public so
// the parts of the mod system that act on the context can reach them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "blockingconcurrentqueue.h"
#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/entry_patching.h"
#include "libvrt/src/mods/mod_hooks.h"
#include "libvrt/src/mods/mod_types.h"
#include "libvrt/src/mods/opened_mod.h"
#include "libvrt/src/patch_sections.h"

namespace vrt {
struct GameEntry;
}

namespace vrt::mods {

// A game function's native entry to the patch function that replaces it.
using PatchFunctionMap = std::unordered_map<vrt_func_t*, PatchFunctionPosition>;

// The host thread name of the config-save thread (at most 15 bytes).
inline constexpr const char* config_save_thread_name = "Mod Config Save";

class ModContext {
public:
    // quiet_period: how long the config-save thread waits without a new
    // request before it writes.
    explicit ModContext(std::chrono::milliseconds quiet_period = std::chrono::milliseconds(1000));
    // Ends the config-save thread, which first writes what it had collected.
    ~ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // Kind tables, game ids, embedded mods, block rules, paths.
    ModContentKindId add_content_kind(const ModContentKind& kind);
    // False (nothing changes) for an unknown kind id, an extension with a
    // dot, or one already registered.
    bool add_container_kind(const std::string& extension, const std::vector<ModContentKindId>& content_kinds,
                            bool requires_manifest);
    void add_mod_game_id(const std::string& mod_game_id);
    // The bytes are not copied: they must outlive the context.
    void add_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes);
    void block_mod(const std::string& mod_id, ModBlockReason reason, const Version& up_to);
    void set_mods_list_path(const std::filesystem::path& path);
    void set_config_folder(const std::filesystem::path& path);
    std::string latest_game_mode();
    // Empties the opened mods, their indexes, the load order and the id sets;
    // "mods.json" is not written again until the next apply.
    void forget_opened_mods();
    void store_opened_mod(ParsedManifest&& manifest, config::Config&& config, std::vector<size_t>&& game_indices,
                          std::vector<ModContentKindId>&& content_types, std::vector<char>&& thumbnail);

    // Discovery and registration (mod_discovery.cpp).
    std::vector<ModOpenFailure> discover_mods(const std::filesystem::path& mods_folder);
    ModOpenStatus open_mod_path(const std::filesystem::path& path, std::string& detail,
                                const std::vector<ModContentKindId>& content_kinds, bool requires_manifest);
    ModOpenStatus open_mod_buffer(std::span<const uint8_t> zip_bytes, std::string& detail,
                                  const std::vector<ModContentKindId>& content_kinds, bool requires_manifest);
    ModOpenStatus register_opened_mod(ParsedManifest&& manifest, std::string& detail,
                                      const std::vector<ModContentKindId>& content_kinds, bool requires_manifest);

    // Enable state and load order (mod_enable_state.cpp).
    void set_mod_enabled(const std::string& mod_id, bool enabled, bool save);
    void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position);
    void rebuild_order_positions();

    // "mods.json" (mods_list_file.cpp). Reads the file into the load order
    // and the enable sets; writes nothing.
    void apply_mods_list_file();

    // Settings and the config-save thread (config_save_thread.cpp).
    void write_config_value(size_t mod_index, const std::string& option_id, const config::OptionValue& value);
    void write_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                  const config::OptionValue& value);
    void set_latest_game_mode(const std::string& mode);
    void config_save_thread();

    // Queries (mod_queries.cpp). Unknown ids and indices give neutral answers.
    std::string get_mod_display_name(size_t mod_index);
    std::filesystem::path get_mod_path(size_t mod_index);
    std::pair<std::string, std::string> describe_mod_import(size_t mod_index, size_t import_index);
    bool is_content_kind_toggleable(ModContentKindId content_type);
    bool is_enabled(const std::string& mod_id);
    bool is_enabled_as_dependency(const std::string& mod_id);
    bool is_mod_blocked(const std::string& mod_id, const Version& version);
    ModBlockReason get_block_reason(const std::string& mod_id);
    Version get_block_version(const std::string& mod_id);
    size_t opened_mod_count();
    // Fatal for a mod without a load-order position (before any apply).
    size_t mod_order_position(size_t mod_index);
    size_t mod_order_position_by_id(const std::string& mod_id);
    Version get_mod_version(size_t mod_index);
    std::string get_mod_id(size_t mod_index);
    std::filesystem::path get_mod_path_by_id(const std::string& mod_id);
    std::string mod_id_for_filename(const std::wstring& file_name);
    const config::OptionSchema& config_schema_of(const std::string& mod_id);
    config::Config* config_of(const std::string& mod_id);
    const std::vector<char>& thumbnail_of(const std::string& mod_id);
    config::OptionValue read_config_value(size_t mod_index, const std::string& option_id);
    config::OptionValue read_config_value_by_id(const std::string& mod_id, const std::string& option_id);
    DependencyState dependency_state(size_t mod_index, const std::string& dependency_id);
    std::optional<ModInfo> find_mod_info(const std::string& mod_id);
    std::vector<ModInfo> list_mod_infos(const std::string& mod_game_id);
    size_t count_game_modes(const std::string& mod_game_id, bool include_disabled);

    // Loading a game's mods (mod_loading.cpp). Refused, with the line
    // "Mods already loaded!", while a load is in effect.
    std::vector<ModLoadFailure> load_enabled_mods_for_game(const GameEntry& game, const std::string& game_mode,
                                                           uint8_t* rdram, int32_t load_address,
                                                           uint32_t& ram_used);
    ModLoadStatus prepare_mod_for_load(OpenedMod& mod, std::string& detail);
    void check_dependencies(OpenedMod& mod, std::vector<DependencyError>& errors);
    // Undoes everything a load set up outside the mods' own records.
    void release_loaded_mods();
    // Frees the code files' bytes of the mods of the current load.
    void drop_code_file_bytes();
    bool mods_loaded() const { return loaded_game_index != SIZE_MAX || !patched_base_entries.empty(); }

    // Mod code (mod_code_files.cpp, mod_code_creation.cpp, mod_linking.cpp,
    // hooked_functions.cpp).
    // detail: why the code files could not be read, when the mod's container
    // refused them (empty otherwise).
    CodeLoadStatus read_mod_code_files(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& base_sections,
                                       OpenedMod& mod, int32_t load_address, bool hooks_available,
                                       uint32_t& ram_used, std::string& detail);
    CodeLoadStatus create_code_handle(uint8_t* rdram, OpenedMod& mod, uint32_t base_event_index,
                                      std::string& detail);
    CodeLoadStatus link_mod_symbols(OpenedMod& mod, size_t mod_index, const PatchFunctionMap& patched_functions,
                                    std::string& detail);
    std::vector<ModLoadFailure> regenerate_hooked_functions(const std::vector<HookedFunction>& hooks,
                                                            const std::unordered_map<uint32_t, uint16_t>& sections,
                                                            const PatchFunctionMap& patched_functions,
                                                            std::span<const uint8_t> code_image);

    std::vector<ModContentKind> content_types;
    std::unordered_map<std::string, ModContainerKind> container_types;  // keyed by "." + extension
    std::unordered_map<std::string, size_t> mod_game_ids;               // id to game index
    std::unordered_map<std::string, std::span<const uint8_t>> embedded_mods;
    std::vector<OpenedMod> opened_mods;
    std::unordered_map<std::string, size_t> opened_mods_by_id;
    // The file name of the path a mod was opened from (the platform's name)
    // to its index; the first mod with a name keeps it.
    std::unordered_map<std::filesystem::path::string_type, size_t> opened_mods_by_filename;
    std::vector<size_t> opened_mods_order;    // the load order: mod indices
    std::vector<size_t> mod_order_positions;  // mod index to its place in the order, SIZE_MAX for none
    std::mutex mod_state_mutex;
    std::unordered_set<std::string> seen_mod_ids;  // registered during the current scan
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> dependency_enabled_mods;
    std::unordered_map<std::string, ModBlockRule> mod_block_rules;
    std::unordered_map<std::string, size_t> loaded_mods_by_id;  // the mods being loaded for the current game
    std::unique_ptr<std::thread> mod_config_thread;
    moodycamel::BlockingConcurrentQueue<ModConfigRequest> mod_config_queue;
    std::filesystem::path mods_list_path;
    std::filesystem::path config_folder;
    std::mutex config_mutex;
    std::vector<size_t> loaded_code_mods;
    config::OptionSchema empty_config_schema;
    std::vector<char> empty_thumbnail;
    size_t num_events = 0;
    ModContentKindId code_content_type_id;
    ModContentKindId rom_patch_content_type_id;
    size_t loaded_game_index = SIZE_MAX;
    std::string latest_game_mode_id;
    // Whether the enable sets and the order reflect a finished scan and
    // apply; until then "mods.json" is not written (guarded by
    // mod_state_mutex).
    bool mods_list_ready = false;
    std::chrono::milliseconds quiet_period;
    // The total of the opened mods' shown text (max_shown_text_total; lower
    // in tests).
    uint64_t shown_text_total = max_shown_text_total;

    // What a load of mod code set up; emptied by release_loaded_mods.
    std::unordered_map<HookKey, size_t, HookKeyHash> hook_slot_map;
    std::vector<bool> hooked_function_flags;  // per slot: a replacement calls the slot itself
    Vrc::BoundCallStubs trampolines;  // one per import target that needs one
    std::unordered_map<void*, ReplacedEntry> patched_base_entries;  // replaced and redirected game entries
    // The function lookups a load set, with what the lookup answered before.
    std::vector<std::pair<int32_t, vrt_func_t*>> registered_functions;
    // The ROM bytes before a patch; kept for the whole load.
    std::vector<uint8_t> base_rom;
    std::unique_ptr<ModCodeHandle> regenerated_code_pass1;
    std::unique_ptr<ModCodeHandle> regenerated_code_pass2;

private:
    std::optional<std::unordered_set<std::string>> listed_settings_files_;

    // The index of an opened mod, or nothing.
    std::optional<size_t> find_mod(const std::string& mod_id) const;
    // Whether a mod's settings file or its backup may exist: the names in
    // the settings folder as listed when the scan began, when it could be.
    bool may_have_settings_file(const std::string& mod_id) const;
    // The bytes of the opened mods' thumbnails.
    uint64_t held_thumbnail_bytes() const;
    // The bytes of the opened mods' shown text (shown_text_size).
    uint64_t held_shown_text_bytes() const;
    // open_mod_path for a path whose type is known.
    ModOpenStatus open_mod_of_type(const std::filesystem::path& path, std::filesystem::file_type type,
                                   std::string& detail, const std::vector<ModContentKindId>& content_kinds,
                                   bool requires_manifest);
    // Writes the settings files of the waiting mods and, when asked and the
    // state is ready, "mods.json"; clears what it wrote.
    void write_pending(std::unordered_set<std::string>& waiting_mods, bool& list_requested);
};

// The content kind of code mods records each enabled one among the mods
// whose code is being loaded.
void on_code_mod_enabled(ModContext& context, OpenedMod& mod);

}  // namespace vrt::mods
