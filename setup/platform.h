#pragma once

#include <string>
#include <vector>

namespace vorn::setup {

// An operating system and architecture with the file suffixes used on it.
struct Platform {
    std::string os;             // "windows", "macos", "linux", "android"
    std::string arch;           // "x86_64", "arm64"
    std::string module_suffix;  // ".dll", ".so", ...
    std::string exe_suffix;     // ".exe" or empty

    // Suffixes do not take part: a platform is its system and architecture.
    bool operator==(const Platform& other) const { return os == other.os && arch == other.arch; }
};

Platform host_platform();
std::vector<std::string> known_targets();
// Throws SetupError for a name that is not exactly a known target.
Platform parse_target(const std::string& name);
std::string platform_name(const Platform& platform);
// The triple given to zig after "-target".
std::string zig_target_triple(const Platform& target);

}  // namespace vorn::setup
