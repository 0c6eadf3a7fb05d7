// The minimap jump the input controller hands to the session once per frame.
// Until minimap taps record jumps there is none.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

MinimapJump GestureRecognizer::take_minimap_jump(const GameView&) { return {}; }

}  // namespace vorn::input
