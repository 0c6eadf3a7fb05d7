// Pointer events on the game's own screen elements (menu, map, back, prev,
// next). Until presses on them are played, every event is declined.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

bool GestureRecognizer::element_pointer(const std::string&, int32_t, double, double, const GameView&, bool) {
    return false;
}

}  // namespace vorn::input
