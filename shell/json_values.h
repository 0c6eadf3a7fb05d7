// Typed reads of JSON values shared by the shell's file readers: where the
// JSON library's own conversions would accept the wrong type or overflow,
// these refuse or saturate, with the library's own error for a wrong type.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace vorn::shell {

// A JSON number as a double; anything else (booleans too) throws type error
// 302 "type must be number, but is <type>".
double number_value(const nlohmann::json& value);

// A number or a boolean as a 32-bit integer: the fraction dropped, values
// beyond the range stopping at its ends instead of wrapping, true as 1 and
// false as 0. Any other type throws type error 302 as number_value does.
int32_t int32_value(const nlohmann::json& value);

}  // namespace vorn::shell
