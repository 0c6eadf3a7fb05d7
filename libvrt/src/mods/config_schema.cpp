/*
 * Turns the settings schema in a mod's manifest into options and rules of a Config, in two passes
 * over the same array. The first pass checks each entry and adds it as an option; the second
 * registers the rules between options, so a rule may name an option that stands later in the
 * array. The first status other than good ends the work and is passed up unchanged, with the key
 * at fault in detail. Options added before that point stay in the Config.
 */
#include "libvrt/src/mods/config_schema.h"

#include <optional>
#include <string_view>

namespace vrt::mods {

namespace {

using nlohmann::json;
using namespace open_status;

// The order is tied to the OptionType numbers: type_named turns position i into i + 1, so "Number"
// at position 1 becomes OptionType 2. A new name must keep that match.
constexpr std::string_view type_names[] = {"Enum", "Number", "String", "Bool"};

// The member of an entry, or null when the entry is not an object or lacks it.
const json* member(const json& entry, const char* key) {
    if (!entry.is_object()) {
        return nullptr;
    }
    // The pointer refers into the entry itself and is good only while the entry lives unchanged. A
    // member that is present with the JSON value null gives a pointer to that null, not nullptr,
    // so callers treat it as present and of the wrong kind.
    const auto found = entry.find(key);
    return found == entry.end() ? nullptr : &*found;
}

// A required string member; 9 when absent, 10 when not a string.
ModOpenStatus read_required_string(const json& entry, const char* key, std::string& out, std::string& detail) {
    const json* value = member(entry, key);
    if (value == nullptr || !value->is_string()) {
        detail = key;
        return value == nullptr ? missing_config_schema_field : incorrect_config_schema_type;
    }
    out = value->get<std::string>();
    return good;
}

// An optional member that must pass `is_kind` when present; 10 otherwise.
template <typename IsKind>
ModOpenStatus check_optional(const json& entry, const char* key, IsKind is_kind, std::string& detail) {
    const json* value = member(entry, key);
    if (value != nullptr && !is_kind(*value)) {
        detail = key;
        return incorrect_config_schema_type;
    }
    return good;
}

// Fills the choices first and resolves the default afterwards, because the default is written as a
// key and has to be looked up among them.
ModOpenStatus read_enum(const json& entry, config::EnumOptionData& data, std::string& detail) {
    if (const json* options = member(entry, "options")) {
        if (!options->is_array()) {
            detail = "options";
            return incorrect_config_schema_type;
        }
        // Checks every element before adding one, so a wrong type is reported ahead of a
        // duplicate: ["a", "A", 3] gives the type status, not duplicate_enum_strings.
        for (const json& choice : *options) {
            if (!choice.is_string()) {
                detail = "options";
                return incorrect_config_schema_type;
            }
        }
        for (const json& choice : *options) {
            const auto& key = choice.get_ref<const std::string&>();
            // A choice's value is its position in the array: "low", "mid", "high" become 0, 1, 2.
            // The value therefore never clashes, and can_add_option refuses only a key that
            // repeats an earlier one, ignoring ASCII case. Reordering the array changes what each
            // number means.
            const auto value = static_cast<uint32_t>(data.choices.size());
            if (!data.can_add_option(key, value)) {
                detail = "options";
                return duplicate_enum_strings;
            }
            data.choices.push_back(config::EnumChoice{value, key, key});
        }
    }
    // Without a "default" the value stays 0, which is the first choice if there is one. With the
    // choices above, "MID" gives 1; a default next to no choices at all is refused.
    if (const json* default_key = member(entry, "default")) {
        if (!default_key->is_string()) {
            detail = "default";
            return incorrect_config_schema_type;
        }
        const auto choice = data.find_choice_by_key(default_key->get_ref<const std::string&>());
        if (choice == data.choices.end()) {
            detail = "default";
            return invalid_config_schema_default;
        }
        data.default_value = choice->value;
    }
    return good;
}

// Checks the kind of all members before converting them, since get throws on a JSON value of
// another kind. Data is left untouched when a check fails.
ModOpenStatus read_number(const json& entry, config::NumberOptionData& data, std::string& detail) {
    const auto is_number = [](const json& value) { return value.is_number(); };
    const auto number_or = [&](const char* key, double fallback) {
        const json* value = member(entry, key);
        return value != nullptr ? value->get<double>() : fallback;
    };
    for (const char* key : {"min", "max", "step", "precision"}) {
        if (const ModOpenStatus status = check_optional(entry, key, is_number, detail); status != good) {
            return status;
        }
    }
    if (const ModOpenStatus status =
            check_optional(entry, "percent", [](const json& value) { return value.is_boolean(); }, detail);
        status != good) {
        return status;
    }
    if (const ModOpenStatus status = check_optional(entry, "default", is_number, detail); status != good) {
        return status;
    }
    data.min = number_or("min", 0.0);
    data.max = number_or("max", 0.0);
    data.step = number_or("step", 0.0);
    // JSON may hold a fraction or a huge number here; 2.9 becomes 2 and 1e12 becomes INT32_MAX.
    data.precision = config::saturating_int32(number_or("precision", 0.0));
    const json* percent = member(entry, "percent");
    data.percent = percent != nullptr && percent->get<bool>();
    data.default_value = number_or("default", 0.0);
    return good;
}

// Serves String and Bool, whose payload is nothing but a default. An absent "default" leaves the
// payload's own initial value, an empty string or false.
template <typename Data, typename IsKind>
ModOpenStatus read_single_default(const json& entry, Data& data, IsKind is_kind, std::string& detail) {
    if (const ModOpenStatus status = check_optional(entry, "default", is_kind, detail); status != good) {
        return status;
    }
    if (const json* value = member(entry, "default")) {
        value->get_to(data.default_value);
    }
    return good;
}

// Emplaces the alternative that belongs to the type before reading into it, which keeps type and
// data in step for the std::get calls elsewhere. The last branch is Bool: type_named, the source
// of the type, yields nothing beyond the four names.
ModOpenStatus read_payload(const json& entry, config::OptionType type, config::OptionData& data,
                           std::string& detail) {
    switch (type) {
        case config::OptionType::Enum:
            return read_enum(entry, data.emplace<config::EnumOptionData>(), detail);
        case config::OptionType::Number:
            return read_number(entry, data.emplace<config::NumberOptionData>(), detail);
        case config::OptionType::String:
            return read_single_default(entry, data.emplace<config::StringOptionData>(),
                                       [](const json& value) { return value.is_string(); }, detail);
        default:
            return read_single_default(entry, data.emplace<config::BoolOptionData>(),
                                       [](const json& value) { return value.is_boolean(); }, detail);
    }
}

// The comparison is exact, unlike that of Enum keys: "enum" or "BOOL" names no type.
std::optional<config::OptionType> type_named(const std::string& name) {
    for (size_t i = 0; i < std::size(type_names); ++i) {
        if (name == type_names[i]) {
            return static_cast<config::OptionType>(i + 1);
        }
    }
    return std::nullopt;
}

}  // namespace

// Builds the option in a local and hands it to the Config only after the last check, so a refused
// entry adds nothing. The order of the checks decides which fault is reported when an entry has
// several.
ModOpenStatus parse_config_option(const json& entry, config::Config& config, std::string& detail) {
    config::OptionDef option;
    std::string type_name;
    if (ModOpenStatus status = read_required_string(entry, "id", option.id, detail); status != good) {
        return status;
    }
    if (ModOpenStatus status = read_required_string(entry, "name", option.name, detail); status != good) {
        return status;
    }
    if (ModOpenStatus status =
            check_optional(entry, "description", [](const json& value) { return value.is_string(); }, detail);
        status != good) {
        return status;
    }
    if (const json* description = member(entry, "description")) {
        option.description = description->get<std::string>();
    }
    if (ModOpenStatus status = read_required_string(entry, "type", type_name, detail); status != good) {
        return status;
    }
    const std::optional<config::OptionType> type = type_named(type_name);
    if (!type) {
        detail = "type";
        return incorrect_config_schema_type;
    }
    option.type = *type;
    // The payload can only be read once the type is known, because "default" means a key, a
    // number, a string or a bool depending on it.
    if (ModOpenStatus status = read_payload(entry, *type, option.data, detail); status != good) {
        return status;
    }
    config.add_option(std::move(option));
    return good;
}

// An empty result tells parse_dependency_key to refuse the rule. Matches of the wrong kind give
// one.
std::vector<config::OptionValue> parse_dependency_matches(const json& matches, const config::OptionDef& source) {
    std::vector<config::OptionValue> values;
    switch (source.type) {
        case config::OptionType::Enum: {
            if (!matches.is_array()) {
                return {};
            }
            for (const json& key : matches) {
                if (!key.is_string()) {
                    return {};
                }
            }
            const auto& data = std::get<config::EnumOptionData>(source.data);
            for (const json& key : matches) {
                const auto choice = data.find_choice_by_key(key.get_ref<const std::string&>());
                if (choice == data.choices.end()) {
                    break;
                }
                values.emplace_back(choice->value);
            }
            return values;
        }
        case config::OptionType::Bool:
            if (matches.is_boolean()) {
                // A match of false is still one value, so a rule that applies while the source is
                // off is accepted.
                values.emplace_back(matches.get<bool>());
            }
            return values;
        // Number and String options give no values and so cannot be the source of a rule.
        default:
            return values;
    }
}

// Expects an entry that parse_config_option has accepted and added, as its "id" is read below
// without a check.
bool parse_dependency_key(const json& entry, const char* key, config::Config& config) {
    const json* rule = member(entry, key);
    if (rule == nullptr) {
        return true;
    }
    // A rule that is not an object makes both lookups null and is refused by the same test as one
    // lacking a member.
    const json* source_id = member(*rule, "id");
    const json* matches = member(*rule, "matches");
    if (source_id == nullptr || !source_id->is_string() || matches == nullptr) {
        return false;
    }
    const auto& source = source_id->get_ref<const std::string&>();
    // The source must exist before its definition is fetched, since its type and choices decide
    // how the matches are read.
    if (!config.has_option(source)) {
        return false;
    }
    const std::vector<config::OptionValue> values = parse_dependency_matches(*matches, config.get_option_by_id(source));
    if (values.empty()) {
        return false;
    }
    const auto& dependent = entry.at("id").get_ref<const std::string&>();
    // Every key other than "disabled_from" lands in the hidden table, so callers must pass just
    // the two known keys.
    if (std::string_view(key) == "disabled_from") {
        config.add_disabled_dependency(dependent, source, values);
    } else {
        config.add_hidden_dependency(dependent, source, values);
    }
    return true;
}

// The two rules are registered independently: when "hidden_from" is refused, a valid
// "disabled_from" of the same entry is already in the Config.
ModOpenStatus parse_option_dependency(const json& entry, config::Config& config) {
    if (!parse_dependency_key(entry, "disabled_from", config)) {
        return invalid_disable_option_dependency;
    }
    if (!parse_dependency_key(entry, "hidden_from", config)) {
        return invalid_hidden_option_dependency;
    }
    return good;
}

ModOpenStatus parse_config_schema(const json& manifest, config::Config* config, std::string& detail) {
    const json* schema = member(manifest, "config_schema");
    if (schema == nullptr) {
        return good;
    }
    if (!schema->is_object()) {
        detail = "config_schema";
        return incorrect_manifest_field_type;
    }
    const json* options = member(*schema, "options");
    if (options == nullptr || !options->is_array()) {
        detail = "options";
        return options == nullptr ? missing_config_schema_field : incorrect_manifest_field_type;
    }
    // Lets the entries go through the same checks when the caller gave no Config; what is added to
    // it is dropped on return.
    config::Config scratch;
    config::Config& target = config != nullptr ? *config : scratch;
    for (const json& entry : *options) {
        if (const ModOpenStatus status = parse_config_option(entry, target, detail); status != good) {
            return status;
        }
    }
    if (config == nullptr) {
        return good;
    }
    // Runs after all options are in, because a source is looked up by id in the Config.
    for (const json& entry : *options) {
        if (const ModOpenStatus status = parse_option_dependency(entry, *config); status != good) {
            // The rule parser sets no detail itself, so the key is derived from the status, which
            // can be only one of two here.
            detail = status == invalid_disable_option_dependency ? "disabled_from" : "hidden_from";
            return status;
        }
    }
    return good;
}

}  // namespace vrt::mods
