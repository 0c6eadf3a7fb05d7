#pragma once

// Telling a step that failed for lack of disk space from one that failed for
// another reason, so that a full disk is named as such and never taken for a
// broken compiler or a failed download.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vorn::setup {

// Below this much room, a failed step is taken to have run out of space: a
// write that fails for lack of room leaves its file system all but full, and
// what the failed program removes on its way out (its partial output, its
// temporaries) is far less than this.
inline constexpr std::uintmax_t low_room_bytes = std::uintmax_t{4} << 20;

// The bytes an unprivileged program can still write on the file system that
// holds `folder`; nullopt when that cannot be asked.
using RoomQuery = std::function<std::optional<std::uintmax_t>(const std::filesystem::path& folder)>;
std::optional<std::uintmax_t> room_left(const std::filesystem::path& folder);
// Replaces how room_left asks (tests stand in for a full disk with it); an
// empty query restores the file system's answer. Returns the query replaced.
RoomQuery replace_room_query(RoomQuery query);

// Why a step that just failed may have failed for lack of space, as the
// lines its message ends with: "No space left on device in <folder>" when
// `folder` or the folder for temporary files has less than low_room_bytes
// left, else the first line of the step's log that says "No space left on
// device"; each followed by the advice to free some space. Empty when
// neither holds.
std::string out_of_space_note(const std::filesystem::path& folder, const std::filesystem::path& log);

// Throws SetupError `message` + "\n" + the note when there is one.
void throw_if_out_of_space(const std::string& message, const std::filesystem::path& folder,
                           const std::filesystem::path& log);

}  // namespace vorn::setup
