#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vorn::setup {

// The environment of a child: the inherited "NAME=value" entries in their
// order minus those named by an override, then every override in order.
std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::vector<std::pair<std::string, std::string>>& overrides);

// The first absolute entry of a PATH value (entries split at ':') that holds
// `name` as a regular file; empty when none does. Relative and empty entries
// are skipped, so the current folder is never searched.
std::filesystem::path search_path(const std::filesystem::path& name, const std::string& path_value);

}  // namespace vorn::setup
