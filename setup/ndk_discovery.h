#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/platform.h"

namespace vorn::setup {

// Value of an environment variable as UTF-8; empty when unset.
using EnvLookup = std::function<std::string(const char* name)>;

// Existing NDK folders in search order without duplicates: the NDK variables,
// then each SDK folder's "ndk/<version>" entries newest first and "ndk-bundle".
std::vector<std::filesystem::path> ndk_candidates(const Platform& host, const EnvLookup& env);
// The first candidate that holds a clang for the host.
std::optional<std::filesystem::path> find_ndk(const Platform& host, const EnvLookup& env);
// The NDK's prebuilt clang for the host when it is a regular file, else empty.
std::filesystem::path ndk_clang_path(const std::filesystem::path& ndk, const Platform& host);

}  // namespace vorn::setup
