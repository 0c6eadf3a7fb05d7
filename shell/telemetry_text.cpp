/*
 * Turns JSON into compact text and puts the prefix and event name before it.
 */
#include "shell/telemetry_text.h"

namespace vorn::shell {

std::string compact_json(const nlohmann::json& value) {
    // Indent -1 adds no line breaks, and those inside strings are escaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string telemetry_line(std::string_view event, const nlohmann::json& value) {
    std::string line = "VORN ";
    if (!event.empty()) {
        line += event;
        line += ' ';
    }
    return line + compact_json(value);
}

}  // namespace vorn::shell
