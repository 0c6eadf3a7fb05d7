// The menu automation's frame. Until it plays clicks on the game's menus it
// has nothing to say, and the other gestures decide.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

std::optional<ControllerState> GestureRecognizer::advance_menu(const GameView&) { return std::nullopt; }

}  // namespace vorn::input
