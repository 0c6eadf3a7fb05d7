#pragma once

#include <filesystem>

namespace vorn::setup {

// The folders the setup keeps below the storage folder ("setup" with its
// logs and work folders, the module folder, "tools") are its own: it removes
// what it finds there and puts new files there, so each must be a real folder
// inside the storage folder. Makes `base` / `relative`, folder by folder
// below `base`; a link, a file or anything else but a folder at one of those
// names is refused with SetupError naming it, and is left as it is. `base`
// itself (the storage folder) may be a link.
void make_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative);
// The same check without making anything: the folders on the way that exist
// must be real folders (a build refuses early what would stop its install).
void check_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace vorn::setup
