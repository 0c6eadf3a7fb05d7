// The shell's input and touch controllers as the application's parts, over
// whatever native interface the factory made.
#pragma once

#include "app/shell_parts.h"

namespace vorn::app {

// Sets the factory's input_controller and touch_controller.
void add_shell_controllers(ShellFactory& factory);

}  // namespace vorn::app
