/*
 * Rebuilds the launcher panel each frame until the game has presented one. update picks the notice
 * to show, turns it into a message, lays that out and publishes the resulting buttons in the input
 * model. Those buttons come back as input in the next frame, when the mouse position is tested
 * against them.
 */
#include "shell/launcher_panel.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/launcher_layout.h"
#include "shell/launcher_message.h"

namespace vorn::shell {
namespace {

constexpr double reference_width = 960;
constexpr double reference_height = 720;

struct Units {
    double x = 1;
    double y = 1;
};

// The reference lengths that show as one square unit in an output of this
// size; 1 x 1 while there is no output to measure.
Units square_units(const OutputSize& output) {
    if (!(output.width > 0 && output.height > 0)) return {};
    const double sx = output.width / reference_width;
    const double sy = output.height / reference_height;
    // The smaller scale is the common one: a 1920 x 720 output has scales 2 and 1, so the units
    // are 0.5 and 1.
    const double s = std::min(sx, sy);
    return {s / sx, s / sy};
}

// The button under the mouse, tested against the hit areas published in
// the previous frame.
std::optional<int32_t> hovered_button(const input::InputModel& model) {
    if (!model.hover) return std::nullopt;
    for (const LauncherButton& button : model.launcher_buttons) {
        if (button.contains(model.hover->x, model.hover->y)) return button.button;
    }
    return std::nullopt;
}

}  // namespace

void LauncherPanel::update() {
    if (dismissed) return;
    const input::GameView view = native->game_view();
    // The buttons are emptied along with the items, or clicks could still hit areas no longer
    // drawn. From then on update returns before it touches the model again.
    if (view.presented > 0) {
        items.clear();
        model->launcher_buttons.clear();
        dismissed = true;
        return;
    }

    auto kind = static_cast<NoticeKind>(model->status_kind);
    std::string text = model->status_text;
    if (!view.error.empty()) {
        kind = NoticeKind::error;
        text = view.error;
    } else if (view.running && view.paused && kind == NoticeKind::status) {
        // The blank line makes "Paused" the title and leaves the status text as the body.
        text = "Paused\n\n" + text;
    }

    const Units units = square_units(native->output_size());
    LauncherHighlight highlight;
    // Must come before the new layout replaces launcher_buttons below.
    highlight.hovered = hovered_button(*model);
    if (model->launcher_choice) {
        highlight.pressed = model->launcher_choice;
    } else if (const std::optional<desktop::ImportKind> pending = native->pending_import()) {
        // The import kind is used directly as a button number, so its values must match those of
        // LauncherChoice::button.
        highlight.pressed = static_cast<int32_t>(*pending);
    }

    const LauncherMessage message = make_launcher_message(kind, text, native->launch_readiness());
    LauncherLayout layout = layout_launcher(message, has_icon, units.x, units.y, highlight);
    items = std::move(layout.items);
    model->launcher_buttons = std::move(layout.buttons);
}

}  // namespace vorn::shell
