// Camera pans by pointer (the pan mode and recorded pans). Until pans steer
// the camera, the events change nothing.
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

void GestureRecognizer::pan(int32_t, double, double) {}

}  // namespace vorn::input
