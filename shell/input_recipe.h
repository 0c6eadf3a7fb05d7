// The input recipe: a JSON file of timed input steps (key presses, pointer
// events, pans, clicks, queued point actions, direct controller values) that
// scripted runs play into the game. This reads it into ScriptStep records;
// the input controller's frame update plays them and marks their state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::shell {

// A camera-pan event of a recipe step: "down", "up", "cancel" or (any other
// text) a move, at a point of the game image.
struct RecipePan {
    std::string phase;
    double x = 0;
    double y = 0;

    bool operator==(const RecipePan&) const = default;
};

struct ScriptStep {
    double field = 0;                            // due at or after this video field
    std::optional<double> duration;              // key hold in fields (6 when absent) / hold window
    std::optional<std::string> key;              // action pressed and released on the keyboard
    std::optional<std::string> when_ui;          // wait for this interface mode
    std::optional<double> when_token;            // wait for this interface token
    std::optional<std::array<nlohmann::json, 4>> pointer;  // [id, phase, x, y], checked when played
    bool touch = false;                          // pointer events come from a finger
    bool right = false;                          // pointer events use the order button
    bool auto_select = false;                    // the queued point action selects
    std::optional<std::pair<double, double>> hover;
    std::optional<std::pair<double, double>> ui_click;
    std::optional<std::pair<double, double>> point;
    std::optional<std::array<double, 4>> ui_swipe;  // x0, y0, x1, y1
    std::optional<RecipePan> pan;
    std::optional<double> buttons;               // N64 button mask
    std::optional<double> x;                     // stick x in the hold window
    std::optional<double> y;                     // stick y in the hold window
    int32_t player = 1;

    // Playback state; reading leaves it at these values.
    bool started = false;                        // the step has fired
    bool released = false;                       // a key step's key is up again
    std::optional<double> release_field;         // when a fired key step releases its key

    bool operator==(const ScriptStep&) const = default;
};

// Appends the steps of the recipe file at `path`. Throws std::runtime_error
// "Cannot open input recipe <path>" when there is no such file, followed by
// ": " and the reader's words when it cannot be read (a named pipe, a folder,
// over 16 MiB, a system error); files::Error for a document that does not
// parse or nests too deep; and the JSON library's exceptions for a document
// that does not have the recipe's shape: type errors 302 (a member of the wrong
// type), 304 (an array member that is not an array), 306 (a step that is not
// an object) and out-of-range error 401 (an array member that is too short).
// Steps read before an error stay appended.
void load_input_recipe(const std::string& path, std::vector<ScriptStep>& steps);

// The same for a recipe document held in memory.
void read_input_recipe(std::string_view text, std::vector<ScriptStep>& steps);

}  // namespace vorn::shell
