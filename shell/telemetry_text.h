// The text of one telemetry line: "VORN ", the event name, a blank and the
// JSON object in compact form with its keys in order. Text that came from
// the guest may hold invalid UTF-8; it is written with U+FFFD in its place,
// so a line can never fail.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::shell {

std::string compact_json(const nlohmann::json& value);

// An empty event gives "VORN " directly followed by the JSON text.
std::string telemetry_line(std::string_view event, const nlohmann::json& value);

}  // namespace vorn::shell
