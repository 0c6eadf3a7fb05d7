// The camera steering of a pan or a moving two-finger gesture. Until pans
// steer the camera it holds the controller at rest.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

ControllerState GestureRecognizer::steer_pan(PanAnchor&, double, double, const GameView&) { return {}; }

}  // namespace vorn::input
