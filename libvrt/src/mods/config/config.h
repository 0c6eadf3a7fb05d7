// The typed settings store of one mod (or of the host): its option schema,
// the committed values and, when staging, a staged copy that takes effect on
// commit; one change callback per option; the state a settings screen shows
// (disabled and hidden options, disabled Enum choices, notes, the record of
// updates) with the rules that switch it; and the storage file that persists
// the values. Not thread-safe: the owner serialises every call. Misuse by
// the host (adding options after loading, type None, bad Enum choices) is
// fatal; a mod's files are checked before they reach this store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libvrt/src/mods/config/option_types.h"

namespace vrt::config {

class Config {
public:
    // A mod's configuration: "Mod Config", no id, no staging.
    Config();
    // A configuration of the host: stored directly in the storage folder.
    Config(std::string name, std::string id, bool stage_changes);

    std::string name;
    std::string id;
    bool stage_changes = false;
    std::unordered_set<size_t> pending_changes;  // staged value differs from committed
    bool loaded = false;                         // no option may be added any more
    bool is_mod_config = true;
    std::string storage_file_name;  // id + ".json"
    std::string mod_version;        // the mod's version text, for the storage file
    OptionSchema schema;
    std::unordered_map<std::string, OptionValue> values;
    std::unordered_map<std::string, OptionValue> staged_values;
    std::unordered_map<size_t, OptionChangeCallback> change_callbacks;
    std::function<void()> on_loaded;  // after a storage file was read
    std::function<void()> on_saved;   // after every attempt to write it
    std::vector<OptionUpdate> option_updates;
    std::unordered_set<size_t> disabled_options;
    std::unordered_set<size_t> hidden_options;
    std::unordered_map<size_t, std::string> option_notes;
    std::unordered_map<size_t, std::unordered_set<uint32_t>> disabled_enum_choices;
    std::unordered_map<std::string, std::function<OptionValue(const nlohmann::json&)>> value_readers;
    std::unordered_map<std::string, std::function<nlohmann::json(const OptionValue&)>> value_writers;

    void set_id(const std::string& new_id);
    void set_mod_version(const std::string& text);

    // Schema building, before the storage file is read.
    void add_option(OptionDef option);
    void add_enum_option(const std::string& option_id, const std::string& option_name, const std::string& description,
                         const std::vector<EnumChoice>& choices, uint32_t default_value, bool hidden);
    void add_number_option(const std::string& option_id, const std::string& option_name,
                           const std::string& description, double min, double max, double step, int precision,
                           bool percent, double default_value, bool hidden);
    void add_percent_option(const std::string& option_id, const std::string& option_name,
                            const std::string& description, double default_value, bool hidden);
    void add_string_option(const std::string& option_id, const std::string& option_name,
                           const std::string& description, const std::string& default_value, bool hidden);
    void add_bool_option(const std::string& option_id, const std::string& option_name, const std::string& description,
                         bool default_value, bool hidden);

    const OptionSchema& get_config_schema() const { return schema; }
    // std::out_of_range "Option index out of range: <index>".
    const OptionDef& get_option_by_index(size_t index) const;
    // std::out_of_range "Option ID not found: <id>".
    const OptionDef& get_option_by_id(const std::string& option_id) const;
    bool has_option(const std::string& option_id) const;

    // The committed (staged) value; the option's default without an entry;
    // the empty value for an id that names no option.
    OptionValue get_value(const std::string& option_id) const;
    OptionValue get_staged_value(const std::string& option_id) const;
    OptionValue get_default_value(const std::string& option_id) const;
    const std::unordered_map<std::string, OptionValue>& get_values() const { return values; }
    // Stores the value as given (no conversion or type check) in the staged
    // map when staging, else in the committed one; reports a real change to
    // the option's callback and re-evaluates the rules it is the source of.
    void set_value(const std::string& option_id, const OptionValue& value);
    // set_value, then records a Value update whether or not anything changed.
    void update_value(const std::string& option_id, const OptionValue& value);
    bool has_pending_changes() const { return !pending_changes.empty(); }
    void commit_option(const std::string& option_id);
    void revert_staged_values();
    void set_change_callback(const std::string& option_id, OptionChangeCallback callback);

    // Rules and presentation state. Ids and indices that name no option are
    // ignored (the queries answer false or nothing).
    void add_disabled_dependency(const std::string& dependent_id, const std::string& source_id,
                                 const std::vector<OptionValue>& match);
    void add_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                               const std::vector<OptionValue>& match);
    void set_option_disabled(const std::string& option_id, bool disabled);
    void set_option_hidden(const std::string& option_id, bool hidden);
    bool is_option_hidden(size_t index) const;
    void set_enum_choice_disabled(const std::string& option_id, uint32_t choice_value, bool disabled);
    bool is_enum_choice_disabled(size_t index, uint32_t choice_value) const;
    void set_option_note(const std::string& option_id, const std::string& text);
    std::string get_option_note(size_t index) const;
    void set_option_description(const std::string& option_id, const std::string& text);
    void evaluate_dependencies(size_t index);
    void evaluate_all_dependencies();
    void record_option_update(size_t index, OptionUpdateType kind);

    // Storage (config_storage.cpp). The document a save writes.
    nlohmann::json build_storage_json() const;
    // The values object inside a document of this configuration's kind.
    nlohmann::json& storage_values(nlohmann::json& document) const;
    // True when the file now holds the document; calls on_saved either way.
    bool write_config_storage_file(const nlohmann::json& document);
    // Commits staged values first when staging, then builds and writes.
    bool save_storage();
    // Reads the file (or its ".bak" when it does not open or parse) and
    // applies its values; false only when `accept` refused the document.
    bool read_config_storage_file(const std::function<bool(nlohmann::json&)>& accept);
    // What a read does when neither the file nor its backup gives a
    // document: the values stay, a host configuration writes its file.
    void load_without_storage_file();

    void notify_option_change(size_t index, const OptionValue& new_value, const OptionValue& old_value,
                              OptionChangeKind kind);

private:
    const size_t* find_index(const std::string& option_id) const;
    OptionValue read_value(const std::unordered_map<std::string, OptionValue>& map,
                           const std::string& option_id) const;
    void refresh_pending_change(size_t index);
    void apply_disabled(size_t index, bool disabled);
    void apply_hidden(size_t index, bool hidden);
    // The end of every read: rules evaluated, the update record emptied.
    void finish_load();
    void add_dependency(OptionDependencies& table, const std::string& dependent_id, const std::string& source_id,
                        const std::vector<OptionValue>& match);
};

}  // namespace vrt::config
