#pragma once

#include "setup/command.h"
#include "setup/setup_types.h"

namespace vorn::setup {

// Turns the ROM into an installed game module in five reported steps (check
// the ROM, find a C compiler, generate the code with Vrc, compile, install),
// or returns at once when the installed module's receipt already matches.
// Throws SetupError with a message for the user; a throwing runner ends the
// run with its exception. A building run first removes the work folders that
// earlier runs left behind; options.cancel ends it between steps or while a
// program runs.
SetupResult run_setup(const Options& options, const CommandRunner& runner, const Reporter& reporter);

}  // namespace vorn::setup
