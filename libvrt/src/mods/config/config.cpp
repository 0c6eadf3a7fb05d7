/*
 * Builds the option schema of a settings store and moves values through it. The typed add
 * functions all end in add_option, which creates the map entries that set_value later insists on
 * finding. With staging, a new value goes to staged_values and reaches values through
 * commit_option, or is undone by revert_staged_values; without staging, set_value writes values
 * directly. Changes are reported through notify_option_change, and set_value and
 * revert_staged_values evaluate the dependencies after the reports. Options have to be added
 * before the first load, which closes the schema.
 */
#include "libvrt/src/mods/config/config.h"

#include <stdexcept>
#include <utility>

#include "guestos/errors.h"

namespace vrt::config {

namespace {

// The default value that an option of this type holds; fatal for a type
// outside Enum to Bool.
OptionValue default_of(const OptionDef& option) {
    if (option.type < OptionType::Enum || option.type > OptionType::Bool) {
        VORN_FATAL("Unknown config option type.");
    }
    return option_default_value(option);
}

OptionDef make_option(const std::string& id, const std::string& name, const std::string& description, bool hidden,
                      OptionType type, OptionData data) {
    return OptionDef{id, name, description, hidden, type, std::move(data)};
}

}  // namespace

// storage_file_name stays empty here until set_id derives it from the mod's id.
Config::Config() : name("Mod Config") {}

Config::Config(std::string name, std::string id, bool stage_changes)
    : name(std::move(name)), id(std::move(id)), stage_changes(stage_changes), is_mod_config(false) {
    // The parameter id has been moved from and hides the member, so the name has to be built from
    // this->id.
    storage_file_name = this->id + ".json";
}

void Config::set_id(const std::string& new_id) {
    id = new_id;
    storage_file_name = new_id + ".json";
}

void Config::set_mod_version(const std::string& text) { mod_version = text; }

void Config::add_option(OptionDef option) {
    if (loaded) {
        VORN_FATAL("Cannot add options after config has been loaded.");
    }
    if (option.type == OptionType::None) {
        VORN_FATAL("Cannot add option with type None.");
    }
    // The default is taken before the option is moved into the schema; afterwards the parameter no
    // longer holds its data, and the id is read through `added`.
    OptionValue default_value = default_of(option);
    const OptionDef& added = schema.options.emplace_back(std::move(option));
    schema.option_index[added.id] = schema.options.size() - 1;
    // The staged map gets its entry here too, because set_value ignores an option that has no
    // entry in the map it writes.
    if (stage_changes) {
        staged_values[added.id] = default_value;
    }
    values[added.id] = std::move(default_value);
}

void Config::add_enum_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, const std::vector<EnumChoice>& choices,
                             uint32_t default_value, bool hidden) {
    EnumOptionData data;
    // Choices are added one at a time, so each is checked against those already accepted.
    for (const EnumChoice& choice : choices) {
        if (!data.can_add_option(choice.key, choice.value)) {
            VORN_FATAL("Duplicate enum option key or value.");
        }
        data.choices.push_back(choice);
    }
    // An empty choice list also ends here, since no default can match it.
    if (data.find_choice_by_value(default_value) == data.choices.end()) {
        VORN_FATAL("Default value must match to an option.");
    }
    data.default_value = default_value;
    add_option(make_option(option_id, option_name, description, hidden, OptionType::Enum, std::move(data)));
}

void Config::add_number_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, double min, double max, double step, int precision,
                               bool percent, double default_value, bool hidden) {
    add_option(make_option(option_id, option_name, description, hidden, OptionType::Number,
                           NumberOptionData{min, max, step, precision, percent, default_value}));
}

void Config::add_percent_option(const std::string& option_id, const std::string& option_name,
                                const std::string& description, double default_value, bool hidden) {
    // The range is 0 to 100 in steps of 1. Precision 0 also decides the stored form: the storage
    // file gets an integer instead of a floating-point number.
    add_number_option(option_id, option_name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, const std::string& default_value, bool hidden) {
    add_option(make_option(option_id, option_name, description, hidden, OptionType::String,
                           StringOptionData{default_value}));
}

void Config::add_bool_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, bool default_value, bool hidden) {
    add_option(
        make_option(option_id, option_name, description, hidden, OptionType::Bool, BoolOptionData{default_value}));
}

// The reference points into the schema's option vector, so a later add_option can invalidate it.
const OptionDef& Config::get_option_by_index(size_t index) const {
    if (index >= schema.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema.options[index];
}

const OptionDef& Config::get_option_by_id(const std::string& option_id) const {
    const size_t* index = find_index(option_id);
    if (index == nullptr) {
        throw std::out_of_range("Option ID not found: " + option_id);
    }
    return schema.options[*index];
}

bool Config::has_option(const std::string& option_id) const { return find_index(option_id) != nullptr; }

// The pointer leads into the index map and stays usable while other ids are added, because
// unordered_map does not move its elements. Null means that the id names no option.
const size_t* Config::find_index(const std::string& option_id) const {
    const auto found = schema.option_index.find(option_id);
    return found == schema.option_index.end() ? nullptr : &found->second;
}

OptionValue Config::read_value(const std::unordered_map<std::string, OptionValue>& map,
                               const std::string& option_id) const {
    const auto found = map.find(option_id);
    if (found != map.end()) {
        return found->second;
    }
    // An id without an entry falls back to the default, and an id unknown to the schema ends as
    // the empty OptionValue.
    return get_default_value(option_id);
}

OptionValue Config::get_value(const std::string& option_id) const { return read_value(values, option_id); }

OptionValue Config::get_staged_value(const std::string& option_id) const {
    return read_value(staged_values, option_id);
}

OptionValue Config::get_default_value(const std::string& option_id) const {
    const size_t* index = find_index(option_id);
    return index == nullptr ? OptionValue{} : default_of(schema.options[*index]);
}

void Config::set_value(const std::string& option_id, const OptionValue& value) {
    auto& target = stage_changes ? staged_values : values;
    const auto entry = target.find(option_id);
    const size_t* index = find_index(option_id);
    // Both the map entry and the option must exist; otherwise nothing is stored, reported or
    // evaluated.
    if (entry == target.end() || index == nullptr) {
        return;
    }
    const OptionValue old_value = std::exchange(entry->second, value);
    if (stage_changes) {
        // The pending set is brought up to date before the callback runs, so a callback that asks
        // has_pending_changes gets the new answer.
        refresh_pending_change(*index);
        notify_option_change(*index, value, old_value, OptionChangeKind::Staged);
    } else {
        notify_option_change(*index, value, old_value, OptionChangeKind::Committed);
    }
    // Rules run after the callback and read the value again from the store, so a value the
    // callback itself has set is the one they see.
    evaluate_dependencies(*index);
}

void Config::update_value(const std::string& option_id, const OptionValue& value) {
    set_value(option_id, value);
    if (const size_t* index = find_index(option_id)) {
        record_option_update(*index, OptionUpdateType::Value);
    }
}

void Config::commit_option(const std::string& option_id) {
    const size_t* index = find_index(option_id);
    if (index == nullptr) {
        return;
    }
    // The committed value has to be read before it is overwritten, as the callback receives both.
    // No rules are evaluated here, because with staging they follow the staged value, which a
    // commit leaves alone.
    const OptionValue old_value = get_value(option_id);
    const OptionValue new_value = get_staged_value(option_id);
    values[option_id] = new_value;
    notify_option_change(*index, new_value, old_value, OptionChangeKind::Committed);
    // The option still counts as pending while its callback runs.
    pending_changes.erase(*index);
}

void Config::revert_staged_values() {
    if (!stage_changes) {
        return;
    }
    // Cleared first, so callbacks in the loop below already see no pending changes.
    pending_changes.clear();
    for (size_t index = 0; index < schema.options.size(); ++index) {
        const std::string& option_id = schema.options[index].id;
        const OptionValue old_value = get_staged_value(option_id);
        const OptionValue committed = get_value(option_id);
        staged_values[option_id] = committed;
        notify_option_change(index, committed, old_value, OptionChangeKind::Staged);
    }
    // Every option gets a Value record, changed or not, and only after all staged values are back
    // in place.
    for (size_t index = 0; index < schema.options.size(); ++index) {
        record_option_update(index, OptionUpdateType::Value);
    }
    // Rules come last, when every source option holds its restored value.
    evaluate_all_dependencies();
}

void Config::set_change_callback(const std::string& option_id, OptionChangeCallback callback) {
    if (const size_t* index = find_index(option_id)) {
        // Replaces an earlier callback. An empty function is accepted and silences the option,
        // since notify_option_change skips it.
        change_callbacks[*index] = std::move(callback);
    }
}

void Config::notify_option_change(size_t index, const OptionValue& new_value, const OptionValue& old_value,
                                  OptionChangeKind kind) {
    const auto callback = change_callbacks.find(index);
    if (callback == change_callbacks.end() || !callback->second) {
        return;
    }
    // A load passes the same value as new and old, so it is exempt from this test; otherwise no
    // callback would hear of loaded values.
    if (kind != OptionChangeKind::Load && new_value == old_value) {
        return;
    }
    // The callback gets copies, so nothing it does to them reaches the caller's values.
    callback->second(OptionValue(new_value), OptionValue(old_value), kind);
}

void Config::refresh_pending_change(size_t index) {
    const std::string& option_id = schema.options[index].id;
    // Example: with 1 committed, staging 2 inserts the index, and staging 1 again erases it, so a
    // change that was taken back is not pending.
    if (get_staged_value(option_id) != get_value(option_id)) {
        pending_changes.insert(index);
    } else {
        pending_changes.erase(index);
    }
}

}  // namespace vrt::config
