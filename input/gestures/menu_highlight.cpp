// The menu item the touch HUD draws highlighted. Until the game screen's
// menu buttons can be clicked there is none.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

MenuHighlight GestureRecognizer::menu_highlight(const GameView&) { return {}; }

}  // namespace vorn::input
