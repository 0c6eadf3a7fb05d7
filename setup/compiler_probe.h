#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/command.h"
#include "setup/compilers.h"
#include "setup/platform.h"

namespace vorn::setup {

// System compilers worth probing, in order: the CC variable's program with its
// extra words, then the default driver names of the host (when asked for).
std::vector<Compiler> compiler_candidates(const Platform& host, const std::string& cc, bool with_default_names);

// macOS: true when "xcode-select -p" names an existing folder.
bool developer_tools_present(const CommandRunner& runner, const std::filesystem::path& folder);

// The runtime-header probe (true) or the plain C probe (false).
std::string probe_source(bool runtime_headers);

// Proves that the candidate builds a module for the target with the real
// build's arguments. Fills the candidate's family and version from its
// "--version" output either way; returns a copy of it when the probe module
// was linked. A SetupError of the runner (a cancelled build) passes through.
std::optional<Compiler> probe_compiler(const CommandRunner& runner, Compiler& candidate, const Platform& target,
                                       const std::filesystem::path& probe_dir,
                                       const std::filesystem::path& module_dir);

}  // namespace vorn::setup
