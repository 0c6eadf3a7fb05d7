#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_types.h"

namespace vorn::setup {

// What the walk over the command line asks the program to do next.
enum class CommandLineAction {
    run,         // build with the options read
    show_usage,  // --help or -h: print the usage and exit successfully
};

// The six lines of the vorn_setup usage, each ending in a line feed.
std::string_view usage_text();

// Number of compile jobs when --jobs is not given: the hardware threads, or 1.
unsigned int default_jobs();

// Largest number of compile jobs accepted: four per hardware thread.
unsigned int max_jobs();

// Reads a --jobs value: optional leading white space and sign, then decimal
// digits (the rest is ignored). No digit, zero or a negative value gives 1; a
// value above `limit` (also one too large for any integer) gives `limit`.
unsigned int parse_jobs(std::string_view text, unsigned int limit);

// Walks the arguments after the program name into `options`; stops at --help
// or -h. Throws SetupError for an unknown option, a missing value or an
// unknown target.
CommandLineAction parse_arguments(const std::vector<std::string>& args, Options& options);

// Where the defaults of the options come from.
struct DefaultSources {
    std::filesystem::path program_dir;
    // Value of an environment variable; no value when it is unset.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // The per-user storage folder; throws SetupError when there is none.
    std::function<std::filesystem::path()> storage_folder;
};

// Fills the storage folder, the resources folder, the recompiler and, for an
// Android target, the NDK where the command line left them out.
void fill_defaults(Options& options, const DefaultSources& sources);

}  // namespace vorn::setup
