#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "setup/platform.h"

namespace vorn::setup {

// Where the setup resources may lie next to the program folder `base`.
std::vector<std::filesystem::path> resources_candidates(const std::filesystem::path& base);
// Where the recompiler Vrc may lie next to the program folder `base`.
std::vector<std::filesystem::path> recompiler_candidates(const std::filesystem::path& base, const Platform& platform);

// First entry that is an existing folder / regular file (links followed); empty when none is.
std::filesystem::path first_existing_directory(const std::vector<std::filesystem::path>& candidates);
std::filesystem::path first_existing_file(const std::vector<std::filesystem::path>& candidates);

// "game" for a host build, "game-<target name>" when a target was given.
std::filesystem::path module_folder(const std::filesystem::path& data_dir, const Platform& target, bool target_given);
std::filesystem::path module_file(const std::filesystem::path& data_dir, const Platform& target, bool target_given);
std::filesystem::path log_file(const std::filesystem::path& log_dir, std::string_view name);

}  // namespace vorn::setup
