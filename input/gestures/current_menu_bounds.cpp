// The game screen's menu bounds. The guest does not report them with every
// frame, so the last reported bounds stay usable for 12 fields of frames
// without them, as long as the interface context stays the same.
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/menu_items.h"

namespace vorn::input {

std::optional<UiRect> current_menu_bounds(GestureRecognizer& recognizer, const GameView& view) {
    if (refresh_menu_bounds(recognizer.menu_bounds, view)) {
        return recognizer.menu_bounds.rect;
    }
    return std::nullopt;
}

}  // namespace vorn::input
