// Pointer events on the game's own screens (menus, briefings, results). Until
// clicks on them are played, every event is declined.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

bool GestureRecognizer::screen_pointer(const std::string&, int32_t, double, double, const GameView&, bool, bool) {
    return false;
}

}  // namespace vorn::input
