// The touch-layout file's JSON document and the on-screen controller's
// layout: {"controls": {<name>: {"opacity", "size", "x", "y"}, ...},
// "version": 1}. Reading is lenient (anything odd falls back to the table's
// defaults, control by control and number by number); writing gives every
// control of the layout with all four numbers.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "input/touch_layout.h"

namespace vorn::shell {

// The member's value when `object` is a JSON object holding `key` as a
// number (integer, unsigned or floating-point); nothing otherwise.
std::optional<double> optional_number(const nlohmann::json& object, const char* key);

// The document's "version" as a 32-bit integer (numbers with the fraction
// dropped, booleans as 1 and 0); nothing when the document is not an object
// or has no "version". Throws the JSON library's type error 302 ("type must
// be number, but is <type>") for a version of any other type.
std::optional<int32_t> layout_version(const nlohmann::json& document);

// The layout the document describes, complete for all controls: the
// placements are read only from a version 1 document whose "controls" is an
// object; values are clamped and unknown names ignored by make_touch_layout.
// Throws like layout_version.
input::TouchLayout layout_from_json(const std::optional<nlohmann::json>& document);

// The document of the layout file: "version" 1 and every control of the
// layout with its four numbers as floating-point values.
nlohmann::json layout_to_json(const input::TouchLayout& layout);

}  // namespace vorn::shell
