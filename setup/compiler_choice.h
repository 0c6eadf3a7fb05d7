#pragma once

#include <filesystem>

#include "setup/command.h"
#include "setup/compilers.h"
#include "setup/platform.h"
#include "setup/setup_types.h"

namespace vorn::setup {

// Chooses and probes the compiler that builds the module: the user's, else the
// Android NDK clang for an Android target, else the system compilers, else the
// pinned zig (downloaded when allowed). Throws SetupError with advice.
Compiler choose_compiler(const Options& options, const Platform& host, const Platform& target,
                         const CommandRunner& runner, const std::filesystem::path& log_dir,
                         const std::filesystem::path& probe_root, const Reporter& reporter);

}  // namespace vorn::setup
