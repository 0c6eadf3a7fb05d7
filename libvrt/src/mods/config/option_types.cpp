/*
 * Backs the settings types with their shared conversions: an option definition to its default
 * value, a double to a clamped integer, text to a bool. Enum choice lookups compare keys through
 * ascii_iequals, so a key matches in whatever ASCII case it is written.
 */
#include "libvrt/src/mods/config/option_types.h"

#include <algorithm>
#include <cmath>

namespace vrt::config {

namespace {
// Works on plain byte ranges, so the result does not depend on the locale and bytes beyond ASCII
// come back unchanged.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

int32_t saturating_int32(double value) {
    // NaN must go first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(INT32_MIN)) {
        return INT32_MIN;
    }
    if (value >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    // Only values strictly inside the range get here, so the cast is defined: -2.7 gives -2, while
    // 3e9 has already returned INT32_MAX.
    return static_cast<int32_t>(value);
}

bool parse_bool_word(std::string_view text) {
    return ascii_iequals(text, "true") || ascii_iequals(text, "on") || ascii_iequals(text, "yes");
}

// The type must agree with the alternative held in data, else std::get throws
// std::bad_variant_access.
OptionValue option_default_value(const OptionDef& option) {
    switch (option.type) {
        case OptionType::Enum:
            return std::get<EnumOptionData>(option.data).default_value;
        case OptionType::Number:
            return std::get<NumberOptionData>(option.data).default_value;
        case OptionType::String:
            return std::get<StringOptionData>(option.data).default_value;
        case OptionType::Bool:
            return std::get<BoolOptionData>(option.data).default_value;
        default:
            return {};
    }
}

bool EnumOptionData::can_add_option(std::string_view key, uint32_t value) const {
    return find_choice_by_key(key) == choices.end() && find_choice_by_value(value) == choices.end();
}

std::vector<EnumChoice>::const_iterator EnumOptionData::find_choice_by_key(std::string_view key) const {
    return std::find_if(choices.begin(), choices.end(),
                        [&](const EnumChoice& choice) { return ascii_iequals(choice.key, key); });
}

std::vector<EnumChoice>::const_iterator EnumOptionData::find_choice_by_value(uint32_t value) const {
    return std::find_if(choices.begin(), choices.end(), [&](const EnumChoice& choice) { return choice.value == value; });
}

}  // namespace vrt::config
