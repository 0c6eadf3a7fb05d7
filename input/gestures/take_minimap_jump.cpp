// The minimap jump the input controller hands to the session once per frame:
// taken once, and only while the game still shows the minimap it was recorded
// on, within 12 fields of the cursor report it was recorded with.
#include "input/gestures/gesture_recognizer.h"
#include "input/report_age.h"

namespace vorn::input {

MinimapJump GestureRecognizer::take_minimap_jump(const GameView& view) {
    if (!minimap_jump.valid) {
        return {};
    }
    minimap_jump.valid = false;
    const double age = view.fields - minimap_jump.cursor_field;
    // The game screen has a minimap.
    if (!view.on_game_screen() || view.minimap->context != minimap_jump.context || age < 0 ||
        age > fresh_report_fields) {
        return {};
    }
    MinimapJump jump = minimap_jump;
    jump.valid = true;
    return jump;
}

}  // namespace vorn::input
