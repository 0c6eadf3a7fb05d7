// The shell object between pointer input and the on-screen controller, its
// layout file and the gesture recognizer. At start-up it loads the layout,
// decides whether the on-screen controller shows and builds the touch HUD;
// it is the first receiver of every input event, playing the on-screen
// controller's command keys, routing fingers and the mouse to the on-screen
// controller, the controller panel or the gestures on the game image; when
// the user leaves layout editing it saves the layout; once per frame it
// rewrites the HUD layer. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/presentation/overlay_item.h"
#include "input/game_view.h"
#include "input/input_model.h"
#include "input/viewport.h"
#include "shell/action_event.h"
#include "shell/layout_store.h"
#include "shell/native_api.h"
#include "shell/settings.h"
#include "shell/touch_hud.h"

namespace vorn::shell {

// Seconds a notice of the layout file or the session stays in the hint line.
inline constexpr double notice_line_seconds = 5.0;

// The pointer phase of an event: up for a release, else down for a press,
// else a move.
int32_t event_phase(const ActionEvent& event);

class TouchController {
public:
    // The four pointers are not owned and must outlive the controller.
    TouchController(input::InputModel* model, NativeApi* native, const Settings* settings, LayoutStore* store);

    // Loads the layout (the defaults, with a notice, when the stored one
    // cannot be read or used), shows the on-screen controller only when
    // "vorn.touch_pad" is 1 and no GPU probe is armed, and builds the HUD.
    // A second call starts over.
    void start();
    // Writes the layout through the store and shows the outcome as a notice
    // (and a log line); true when written.
    bool save_layout();
    // Releases the on-screen controller and resets the gestures.
    void stop();

    // True when the event was consumed; the input controller then does not
    // see it.
    bool handle_action(const ActionEvent& event);
    // One pointer on the on-screen controller, given in the 960 x 720 space
    // and scaled onto the touch surface; true when the controller took it.
    bool pad_touch(const std::string& pointer, const ActionEvent& event, const input::GameView& view);
    // Offers one pointer event (the mouse, or one finger) to the controller
    // panel or the gestures on the game image; true when consumed. `action`
    // is absent for plain mouse motion.
    bool route_pointer(const std::optional<std::string>& action, const std::string& pointer, const ActionEvent& event,
                       bool touch, const input::GameView& view);

    // Empties the HUD layer and its index maps and builds it anew.
    void build_hud();
    // Rewrites the HUD for this frame; dt in seconds since the last frame.
    void update(double dt);
    // Places and shows the marks of `screen`'s elements, hides the others.
    void update_marks(const std::optional<std::string_view>& screen, const input::GameView& view,
                      const input::Viewport& viewport, double reference_width, double reference_height,
                      double output_width, double output_height);

    std::vector<desktop::OverlayItem> items;  // the HUD layer
    std::string notice;                        // shown in the hint line while notice_seconds > 0
    double notice_seconds = 0;
    input::InputModel* model;
    NativeApi* native;
    const Settings* settings;
    LayoutStore* store;
    std::map<std::string, ItemPair, std::less<>> control_items;  // by control name
    size_t hint_item = 0;
    std::array<size_t, 4> highlight_items{};  // top, bottom, left, right
    std::vector<ItemPair> panel_items;         // per command button, in table order
    std::map<std::string, MarkItems, std::less<>> mark_items;  // by screen-element name

private:
    void show_notice(std::string text, double seconds);
    void update_highlight(const input::MenuHighlight& highlight, const input::Viewport& viewport,
                          double output_width, double output_height);
    void update_panel();
    void update_controls(bool active);
    void update_hint(double dt, bool active);
    // A command key of the on-screen controller; false when it is none or
    // does not apply now.
    bool play_command(const std::string& action);
    bool pad_pointer(const ActionEvent& event, const input::GameView& view);
    bool game_pointer(const ActionEvent& event, const input::GameView& view);
    bool panel_release(const ActionEvent& event, const input::GameView& view);
};

}  // namespace vorn::shell
