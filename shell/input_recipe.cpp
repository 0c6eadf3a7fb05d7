/*
 * Turns a JSON document into ScriptStep records. Both entry functions parse the text and pass the
 * result to read_steps, which splits it into steps and hands each one to read_step; that fills a
 * record through the small typed readers. Members that are not asked for are ignored, and absent
 * ones keep the defaults of ScriptStep. A record is appended only once it has been read whole, so
 * an exception leaves the earlier steps in the caller's vector and nothing of the failing one.
 */
#include "shell/input_recipe.h"

#include <filesystem>
#include <stdexcept>

#include "files/files.h"
#include "shell/json_values.h"

namespace vorn::shell {
namespace {

using nlohmann::json;

// Far more steps than any scripted run plays.
constexpr std::uint64_t recipe_file_limit = 16 * files::MiB;

// Each reader leaves `into` alone when the member is absent.
void read_number(const json& step, const char* name, double& into) {
    // Only a missing member counts as absent: one that is present but null reaches number_value
    // and throws type error 302.
    if (const auto member = step.find(name); member != step.end()) into = number_value(*member);
}
void read_number(const json& step, const char* name, std::optional<double>& into) {
    if (const auto member = step.find(name); member != step.end()) into = number_value(*member);
}
void read_text(const json& step, const char* name, std::optional<std::string>& into) {
    if (const auto member = step.find(name); member != step.end()) into = member->get<std::string>();
}
void read_flag(const json& step, const char* name, bool& into) {
    if (const auto member = step.find(name); member != step.end()) into = member->get<bool>();
}

// at() refuses a value that is not an array (304) and an index past its end
// (401); elements past those that are read do not matter.
void read_pair(const json& step, const char* name, std::optional<std::pair<double, double>>& into) {
    const auto member = step.find(name);
    if (member == step.end()) return;
    const double x = number_value(member->at(0));
    into = std::pair(x, number_value(member->at(1)));
}

ScriptStep read_step(const json& step) {
    if (!step.is_object())
        throw json::type_error::create(306, std::string("cannot use value() with ") + step.type_name(), &step);
    ScriptStep result;
    read_number(step, "field", result.field);
    read_number(step, "duration", result.duration);
    read_text(step, "key", result.key);
    read_text(step, "when_ui", result.when_ui);
    read_number(step, "when_token", result.when_token);
    // at() proves only that four elements exist. They are kept as raw JSON, so a wrong type in one
    // does not throw here.
    if (const auto pointer = step.find("pointer"); pointer != step.end())
        result.pointer = std::array<json, 4>{pointer->at(0), pointer->at(1), pointer->at(2), pointer->at(3)};
    read_flag(step, "touch", result.touch);
    read_flag(step, "right", result.right);
    read_flag(step, "auto", result.auto_select);
    read_pair(step, "hover", result.hover);
    read_pair(step, "ui_click", result.ui_click);
    read_pair(step, "point", result.point);
    if (const auto swipe = step.find("ui_swipe"); swipe != step.end()) {
        std::array<double, 4> ends{};
        for (size_t i = 0; i < ends.size(); ++i) ends[i] = number_value(swipe->at(i));
        result.ui_swipe = ends;
    }
    if (const auto pan = step.find("pan"); pan != step.end()) {
        RecipePan event;
        event.phase = pan->at(0).get<std::string>();
        event.x = number_value(pan->at(1));
        event.y = number_value(pan->at(2));
        result.pan = std::move(event);
    }
    read_number(step, "buttons", result.buttons);
    read_number(step, "x", result.x);
    read_number(step, "y", result.y);
    // int32_value also takes booleans and drops fractions, so 2.9 gives player 2 and true gives
    // player 1; the range is not checked here.
    if (const auto player = step.find("player"); player != step.end()) result.player = int32_value(*player);
    return result;
}

void read_steps(const json& document, std::vector<ScriptStep>& steps) {
    if (document.is_null()) return;
    // A lone step at the top level is not taken as one step: in {"field": 5} the member value 5 is
    // read as a step and refused with 306.
    if (document.is_array() || document.is_object()) {
        // Object members come in bytewise name order; their names mean nothing.
        for (const json& step : document) steps.push_back(read_step(step));
        return;
    }
    // Only a bare string, number or boolean gets here, and read_step throws 306 for it, so nothing
    // is appended.
    steps.push_back(read_step(document));
}

}  // namespace

void read_input_recipe(std::string_view text, std::vector<ScriptStep>& steps) {
    read_steps(files::parse_json(text, "the input recipe"), steps);
}

void load_input_recipe(const std::string& path, std::vector<ScriptStep>& steps) {
    std::string text;
    // The try block covers the file read alone, so errors from parsing reach the caller unchanged.
    try {
        text = files::read_text(std::filesystem::path(path), recipe_file_limit);
    } catch (const files::Error& error) {
        const std::string refusal = "Cannot open input recipe " + path;
        throw std::runtime_error(error.fault() == files::Fault::missing ? refusal : refusal + ": " + error.what());
    }
    read_steps(files::parse_json(text, path), steps);
}

}  // namespace vorn::shell
