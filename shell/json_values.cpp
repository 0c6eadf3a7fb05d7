/*
 * Converts JSON values to numbers, with int32_value handling booleans and integers itself and
 * leaving fractions and type errors to number_value.
 */
#include "shell/json_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vorn::shell {

using nlohmann::json;

double number_value(const json& value) {
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    return value.get<double>();
}

int32_t int32_value(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    // Tested first because the library also reports unsigned values as integers, and one above the
    // int64_t range would turn negative in the branch below.
    if (value.is_number_unsigned()) return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), high));
    if (value.is_number_integer()) return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), low, high));
    const double number = number_value(value);
    // Casting not-a-number or an out-of-range double to int32_t is undefined, so these cases
    // return before the cast.
    if (std::isnan(number)) return 0;
    if (number >= static_cast<double>(high)) return static_cast<int32_t>(high);
    if (number <= static_cast<double>(low)) return static_cast<int32_t>(low);
    return static_cast<int32_t>(number);
}

}  // namespace vorn::shell
