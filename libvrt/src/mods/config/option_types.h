// The value and schema types of a mod's settings store: option types and
// values, Enum choices, the per-type payloads, option definitions, the
// schema with its dependency rules, and the kinds of change reported to
// callbacks and recorded for a settings screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vrt::config {

enum class OptionType : uint32_t { None = 0, Enum = 1, Number = 2, String = 3, Bool = 4 };

// The alternative index is the OptionType: empty, Enum choice value, Number,
// String, Bool. Values of different alternatives are never equal.
using OptionValue = std::variant<std::monostate, uint32_t, double, std::string, bool>;

struct EnumChoice {
    uint32_t value = 0;  // what an Enum OptionValue holds for this choice
    std::string key;     // stored and matched without regard to ASCII case
    std::string name;    // display text
};

struct EnumOptionData {
    std::vector<EnumChoice> choices;
    uint32_t default_value = 0;  // a choice's value, not its position

    // True when no choice has this key (ignoring ASCII case) or this value;
    // always true while there are no choices.
    bool can_add_option(std::string_view key, uint32_t value) const;
    std::vector<EnumChoice>::const_iterator find_choice_by_key(std::string_view key) const;
    std::vector<EnumChoice>::const_iterator find_choice_by_value(uint32_t value) const;
};

// Only stored: nothing relates the fields to each other.
struct NumberOptionData {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};

struct StringOptionData {
    std::string default_value;
};

struct BoolOptionData {
    bool default_value = false;
};

// The alternative index is type - 1.
using OptionData = std::variant<EnumOptionData, NumberOptionData, StringOptionData, BoolOptionData>;

struct OptionDef {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;  // always hidden; rules and calls never change it
    OptionType type = OptionType::None;
    OptionData data;
};

// One table of rules: a dependent is switched on while its source's value
// equals one of the dependent's match values.
struct OptionDependencies {
    std::unordered_map<size_t, std::unordered_set<size_t>> dependents;  // source -> dependents
    std::unordered_map<size_t, std::vector<OptionValue>> match_values;   // dependent -> values
};

struct OptionSchema {
    std::vector<OptionDef> options;  // an option index is a position here
    // Id to the position of the last option added with it.
    std::unordered_map<std::string, size_t> option_index;
    OptionDependencies disabled_dependencies;
    OptionDependencies hidden_dependencies;
};

enum class OptionChangeKind : uint32_t { Load = 0, Staged = 1, Committed = 2 };

// (new value, old value, kind)
using OptionChangeCallback = std::function<void(const OptionValue&, const OptionValue&, OptionChangeKind)>;

enum class OptionUpdateType : uint32_t { Disabled = 0, Hidden = 1, Note = 2, EnumDisabled = 3, Value = 4, Description = 5 };

// The kinds of change of one option since the record was last emptied, in
// the order they happened, repeats kept.
struct OptionUpdate {
    size_t option_index = 0;
    std::vector<OptionUpdateType> kinds;
};

// The payload's default as a value of the option's type; the empty value
// for a type outside Enum to Bool.
OptionValue option_default_value(const OptionDef& option);

// Equality that maps only the letters a-z onto A-Z.
bool ascii_iequals(std::string_view a, std::string_view b);

// A double as int32, truncated toward zero, clamped to the int32 range; NaN
// gives 0.
int32_t saturating_int32(double value);

// "true", "on" or "yes" in any ASCII case; false for every other text.
bool parse_bool_word(std::string_view text);

}  // namespace vrt::config
