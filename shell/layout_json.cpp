/*
 * Converts between the layout file's JSON and the touch layout. Reading collects only the usable
 * numbers as overrides and lets make_touch_layout complete them, while writing copies out a
 * finished layout. The version check guards the placements, and its type error passes through to
 * the caller.
 */
#include "shell/layout_json.h"

#include "shell/json_values.h"

namespace vorn::shell {

using nlohmann::json;

std::optional<double> optional_number(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto member = object.find(key);
    // A number written as a string, such as "0.5", counts as absent.
    if (member == object.end() || !member->is_number()) return std::nullopt;
    return member->get<double>();
}

std::optional<int32_t> layout_version(const json& document) {
    if (!document.is_object()) return std::nullopt;
    const auto version = document.find("version");
    if (version == document.end()) return std::nullopt;
    return int32_value(*version);
}

input::TouchLayout layout_from_json(const std::optional<json>& document) {
    input::PlacementOverrides overrides;
    // A version of 1.9 or true also passes, as both convert to 1.
    if (document && layout_version(*document) == 1) {
        const auto controls = document->find("controls");
        if (controls != document->end() && controls->is_object()) {
            for (const auto& [name, placement] : controls->items()) {
                if (!placement.is_object()) continue;
                // Each number stands alone: {"x": 0.2} overrides x and leaves the other three
                // empty.
                overrides[name] = input::PlacementOverride{optional_number(placement, "x"),
                                                           optional_number(placement, "y"),
                                                           optional_number(placement, "size"),
                                                           optional_number(placement, "opacity")};
            }
        }
    }
    return input::make_touch_layout(&overrides);
}

json layout_to_json(const input::TouchLayout& layout) {
    // Starts as an object so that an empty layout is written as {} and not as null.
    json controls = json::object();
    for (const auto& [name, placement] : layout) {
        controls[name] = json{{"x", placement.x}, {"y", placement.y}, {"size", placement.size},
                              {"opacity", placement.opacity}};
    }
    return json{{"version", 1}, {"controls", std::move(controls)}};
}

}  // namespace vorn::shell
