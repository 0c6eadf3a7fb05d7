#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setup/command.h"
#include "setup/platform.h"

namespace vorn::setup {

// One release archive of the pinned zig toolchain.
struct PinnedZig {
    std::string_view os;
    std::string_view arch;
    std::string_view url;
    std::string_view sha256;  // of the archive file
    std::string_view folder;  // the single top folder inside the archive
};

std::string_view pinned_zig_version();
std::optional<PinnedZig> pinned_zig_for(const Platform& host);

// Installs the pinned zig below `tools` once and returns its executable.
// Throws SetupError on every failure; a SetupError of the runner passes through.
std::filesystem::path download_zig(const CommandRunner& runner, const Platform& host,
                                   const std::filesystem::path& tools, const std::filesystem::path& log,
                                   const std::function<void(const std::string&)>& detail);

// The same with the release row given (download_zig passes the host's row).
std::filesystem::path install_pinned_zig(const PinnedZig& row, const CommandRunner& runner, const Platform& host,
                                         const std::filesystem::path& tools, const std::filesystem::path& log,
                                         const std::function<void(const std::string&)>& detail);

}  // namespace vorn::setup
