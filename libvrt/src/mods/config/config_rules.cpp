// The rules and presentation state of a Config: disabled and hidden options
// switched by other options' values, disabled Enum choices, notes,
// descriptions, and the record of updates a settings screen refreshes from.
#include <algorithm>

#include "libvrt/src/mods/config/config.h"

namespace vrt::config {

namespace {

bool matches_any(const OptionDependencies& table, size_t dependent, const OptionValue& value) {
    const auto list = table.match_values.find(dependent);
    return list != table.match_values.end() &&
           std::find(list->second.begin(), list->second.end(), value) != list->second.end();
}

}  // namespace

void Config::add_dependency(OptionDependencies& table, const std::string& dependent_id, const std::string& source_id,
                            const std::vector<OptionValue>& match) {
    const size_t* dependent = find_index(dependent_id);
    const size_t* source = find_index(source_id);
    if (dependent == nullptr || source == nullptr) {
        return;
    }
    // The source leads to its dependents, while the match list is kept under the dependent, so a
    // second call for the same dependent replaces its list. Nothing is evaluated here; the rule
    // takes effect when the source is next set or all rules are evaluated.
    table.dependents[*source].insert(*dependent);
    table.match_values[*dependent] = match;
}

void Config::add_disabled_dependency(const std::string& dependent_id, const std::string& source_id,
                                     const std::vector<OptionValue>& match) {
    add_dependency(schema.disabled_dependencies, dependent_id, source_id, match);
}

void Config::add_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                   const std::vector<OptionValue>& match) {
    add_dependency(schema.hidden_dependencies, dependent_id, source_id, match);
}

void Config::apply_disabled(size_t index, bool disabled) {
    // insert and erase both tell whether the set really changed, so repeating a state adds no
    // update record. The index is not checked here: callers take it from find_index or from a
    // dependents table filled by add_dependency.
    const bool changed = disabled ? disabled_options.insert(index).second : disabled_options.erase(index) > 0;
    if (changed) {
        record_option_update(index, OptionUpdateType::Disabled);
    }
}

void Config::apply_hidden(size_t index, bool hidden) {
    // An option hidden by its own definition stays hidden whatever the rules say, so it never
    // enters hidden_options and causes no Hidden record.
    if (index >= schema.options.size() || schema.options[index].hidden) {
        return;
    }
    const bool changed = hidden ? hidden_options.insert(index).second : hidden_options.erase(index) > 0;
    if (changed) {
        record_option_update(index, OptionUpdateType::Hidden);
    }
}

void Config::set_option_disabled(const std::string& option_id, bool disabled) {
    if (const size_t* index = find_index(option_id)) {
        // For an option that is also the dependent of a rule, this state lasts until the rule's
        // source is evaluated again, which overwrites it.
        apply_disabled(*index, disabled);
    }
}

void Config::set_option_hidden(const std::string& option_id, bool hidden) {
    if (const size_t* index = find_index(option_id)) {
        apply_hidden(*index, hidden);
    }
}

bool Config::is_option_hidden(size_t index) const {
    // Two sources of hiding are joined: the fixed flag in the definition and the set switched by
    // rules and set_option_hidden.
    return (index < schema.options.size() && schema.options[index].hidden) || hidden_options.contains(index);
}

void Config::set_enum_choice_disabled(const std::string& option_id, uint32_t choice_value, bool disabled) {
    const size_t* index = find_index(option_id);
    if (index == nullptr) {
        return;
    }
    // Creates an empty set on first use, even when enabling. That does no harm, because
    // is_enum_choice_disabled looks for the choice inside the set.
    std::unordered_set<uint32_t>& choices = disabled_enum_choices[*index];
    if (disabled) {
        choices.insert(choice_value);
    } else {
        choices.erase(choice_value);
    }
    // Recorded even when the choice already had this state, unlike the disabled and hidden flags
    // of a whole option.
    record_option_update(*index, OptionUpdateType::EnumDisabled);
}

bool Config::is_enum_choice_disabled(size_t index, uint32_t choice_value) const {
    const auto choices = disabled_enum_choices.find(index);
    return choices != disabled_enum_choices.end() && choices->second.contains(choice_value);
}

void Config::set_option_note(const std::string& option_id, const std::string& text) {
    if (const size_t* index = find_index(option_id)) {
        // An empty text is stored like any other, and get_option_note then answers the same as for
        // an option without a note.
        option_notes[*index] = text;
        record_option_update(*index, OptionUpdateType::Note);
    }
}

std::string Config::get_option_note(size_t index) const {
    const auto note = option_notes.find(index);
    return note == option_notes.end() ? std::string() : note->second;
}

void Config::set_option_description(const std::string& option_id, const std::string& text) {
    if (const size_t* index = find_index(option_id)) {
        // Changes the definition in the schema itself, so get_option_by_id returns the new text as
        // well. This is allowed after loading, when adding options is not.
        schema.options[*index].description = text;
        record_option_update(*index, OptionUpdateType::Description);
    }
}

void Config::evaluate_dependencies(size_t index) {
    if (index >= schema.options.size()) {
        return;
    }
    const std::string& source_id = schema.options[index].id;
    // With staging the rules follow the staged value, so a settings screen reacts before anything
    // is committed. Example: with a match list of {true}, staging true disables the dependent at
    // once and staging false enables it again.
    const OptionValue value = stage_changes ? get_staged_value(source_id) : get_value(source_id);
    if (const auto found = schema.disabled_dependencies.dependents.find(index);
        found != schema.disabled_dependencies.dependents.end()) {
        // Applying a state touches the flag sets and the update record but not this table, so the
        // loop's iterators stay valid. No option value changes either, so one rule cannot set off
        // another.
        for (const size_t dependent : found->second) {
            apply_disabled(dependent, matches_any(schema.disabled_dependencies, dependent, value));
        }
    }
    if (const auto found = schema.hidden_dependencies.dependents.find(index);
        found != schema.hidden_dependencies.dependents.end()) {
        for (const size_t dependent : found->second) {
            apply_hidden(dependent, matches_any(schema.hidden_dependencies, dependent, value));
        }
    }
}

void Config::evaluate_all_dependencies() {
    for (size_t index = 0; index < schema.options.size(); ++index) {
        evaluate_dependencies(index);
    }
}

void Config::record_option_update(size_t index, OptionUpdateType kind) {
    if (index >= schema.options.size()) {
        return;
    }
    // Each option has one entry, found by a linear search, and its kinds collect in order of
    // arrival with repeats kept. Example: a Note and then a Value update for option 3 give one
    // entry for 3 holding Note, Value.
    const auto entry = std::find_if(option_updates.begin(), option_updates.end(),
                                    [&](const OptionUpdate& update) { return update.option_index == index; });
    if (entry != option_updates.end()) {
        entry->kinds.push_back(kind);
    } else {
        option_updates.push_back(OptionUpdate{index, {kind}});
    }
}

}  // namespace vrt::config
