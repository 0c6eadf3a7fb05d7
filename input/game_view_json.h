// The JSON form of the game view, and the number helpers that every telemetry
// and statistics writer uses: whole numbers are written as integers, absent
// optional members are left out, and objects are written in key order.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input/game_view.h"

namespace vorn::shell {

// An integer for a finite whole value whose magnitude is below 9e15,
// otherwise the floating-point value itself.
nlohmann::json json_number(double value);

// Sets object[key] to json_number(*value) when value holds one.
void put_optional_number(nlohmann::json& object, std::string_view key, std::optional<double> value);

// Moves value into object[key] unless it is null.
void put_if_not_null(nlohmann::json& object, std::string_view key, nlohmann::json value);

nlohmann::json game_view_to_json(const vorn::input::GameView& view);

}  // namespace vorn::shell
