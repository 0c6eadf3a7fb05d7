/*
 * Decides whether a failed step probably ran out of disk space and words the advice for its error
 * message. throw_if_out_of_space asks out_of_space_note, which first measures the step's folder
 * and the temporary folder through room_left and only then searches the log. room_left answers
 * from statvfs unless a replacement query is set; that query is shared state, guarded by
 * query_mutex.
 */
#include "setup/disk_space.h"

#include <sys/statvfs.h>

#include <mutex>
#include <string_view>
#include <system_error>

#include "files/files.h"
#include "setup/command.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

constexpr std::string_view no_space = "No space left on device";

std::mutex query_mutex;
RoomQuery replaced_query;

std::optional<std::uintmax_t> file_system_room(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // Both factors are widened first, so the product is not cut to a narrower field type.
    return std::uintmax_t{info.f_bavail} * std::uintmax_t{info.f_frsize};
}

bool low_on_room(const std::filesystem::path& folder) {
    const std::optional<std::uintmax_t> room = room_left(folder);
    // Unknown room does not count as low, so a folder that cannot be queried is not blamed.
    return room && *room < low_room_bytes;
}

// The first line of the log that reports the lack of space, without the
// blanks around it; empty when none does or the log cannot be read.
std::string no_space_line(const std::filesystem::path& log) {
    const std::optional<std::string> text = files::try_read_text(log, small_file_limit);
    if (!text) return {};
    const std::size_t found = text->find(no_space);
    if (found == std::string::npos) return {};
    const std::size_t start = text->find_last_of('\n', found) + 1;  // npos + 1 is 0
    const std::size_t end = text->find('\n', found);
    std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Neither search can fail, as the line contains the message itself.
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::uintmax_t> room_left(const std::filesystem::path& folder) {
    RoomQuery query;
    {
        std::lock_guard lock(query_mutex);
        query = replaced_query;
    }
    // Runs on a copy after the lock is released, so a query may itself call room_left or
    // replace_room_query without deadlock.
    return query ? query(folder) : file_system_room(folder);
}

RoomQuery replace_room_query(RoomQuery query) {
    std::lock_guard lock(query_mutex);
    std::swap(query, replaced_query);
    return query;
}

std::string out_of_space_note(const std::filesystem::path& folder, const std::filesystem::path& log) {
    std::string reason;
    std::error_code ignored;
    // On failure this gives an empty path, which the loop skips.
    const std::filesystem::path temporaries = std::filesystem::temp_directory_path(ignored);
    for (const std::filesystem::path& candidate : {folder, temporaries}) {
        if (!candidate.empty() && low_on_room(candidate)) {
            reason = std::string(no_space) + " in " + path_to_utf8(candidate);
            break;
        }
    }
    if (reason.empty() && !log.empty()) reason = no_space_line(log);
    return reason.empty() ? reason : reason + "\nFree some space and run the setup again.";
}

void throw_if_out_of_space(const std::string& message, const std::filesystem::path& folder,
                           const std::filesystem::path& log) {
    const std::string note = out_of_space_note(folder, log);
    // Without a note this returns normally, leaving the caller to report the failure.
    if (!note.empty()) throw SetupError(message + "\n" + note);
}

}  // namespace vorn::setup
