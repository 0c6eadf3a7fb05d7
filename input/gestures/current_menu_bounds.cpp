// The game screen's menu bounds. The guest does not report them with every
// frame, so the last reported bounds stay usable for 12 fields of frames
// without them, as long as the interface context stays the same.
#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

std::optional<UiRect> current_menu_bounds(GestureRecognizer& recognizer, const GameView& view) {
    MenuBoundsCache& cache = recognizer.menu_bounds;
    if (!view.mode_is("game") || view.paused) {
        cache.valid = false;
        return std::nullopt;
    }
    if (ui_fresh(view) && view.ui_bounds) {
        cache.rect = *view.ui_bounds;
        cache.ui_context = view.ui_context;
        cache.ui_field = view.ui_field.value_or(0);
        cache.valid = true;
    }
    if (cache.valid && cache.ui_context == view.ui_context && report_fresh(view.fields, cache.ui_field, 0)) {
        return cache.rect;
    }
    cache.valid = false;
    return std::nullopt;
}

}  // namespace vorn::input
