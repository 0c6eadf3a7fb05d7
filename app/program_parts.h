// The shell parts of the program: the shell's native interface over the game
// session and its input and touch controllers.
#pragma once

#include "app/shell_parts.h"

namespace vorn::app {

ShellFactory program_shell_factory();

}  // namespace vorn::app
