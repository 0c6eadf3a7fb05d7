// Pointer events on the game's minimap. Until minimap taps become jumps,
// every event is declined.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

bool GestureRecognizer::minimap_pointer(const std::string&, int32_t, double, double, const GameView&, bool, bool) {
    return false;
}

}  // namespace vorn::input
