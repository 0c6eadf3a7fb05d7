// The development outputs (GPU probe, frame trace, audio trace) may only
// write below the "local" folder of the working directory, so that a
// mistyped option can never write into arbitrary places.
#pragma once

#include <cstddef>
#include <filesystem>

namespace vorn::shell {

// Whether an absolute path lies inside (or is) the existing "local" folder of
// the working directory. Refused: any path when there is no "local" folder,
// relative paths, paths that leave it lexically, and paths that pass through
// a symbolic link (dangling or not) at or below it. Throws
// std::filesystem::filesystem_error on file-system errors.
bool is_private_path(const std::filesystem::path& path);

// What a private path is, in the words of the refusals.
inline constexpr const char* private_path_meaning =
    "a path below the folder \"local\" of the working folder, which must exist, reached through no link";

// The path whose UTF-8 text is the given bytes.
std::filesystem::path path_from_utf8(const char* text, size_t size);

}  // namespace vorn::shell
