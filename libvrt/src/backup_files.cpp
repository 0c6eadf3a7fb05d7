#include "libvrt/src/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vrt {

namespace {

bool fsync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Flushes a regular file's contents; false for anything else.
bool fsync_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool synced = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool fsync_directory_of(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return fsync_path(parent.empty() ? std::filesystem::path(".") : parent, O_DIRECTORY);
}

// Makes `backup` a complete copy of the current file. A hard link does it
// atomically without copying; where links are unsupported the file is copied
// and flushed. The old backup goes first, so a crash in between leaves no
// backup at all rather than a partial one (the file itself is untouched).
bool keep_backup(const std::filesystem::path& file, const std::filesystem::path& backup) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    if (::link(file.c_str(), backup.c_str()) == 0) {
        return true;
    }
    std::error_code error;
    std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, error);
    return !error && fsync_regular_file(backup);
}

}  // namespace

std::filesystem::path append_path_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::filesystem::path(std::u8string(suffix.begin(), suffix.end()));
    return result;
}

std::ofstream open_temp_output(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ofstream(append_path_suffix(path, ".temp"), mode | std::ios_base::out | std::ios_base::trunc);
}

std::ifstream open_backup_input(const std::filesystem::path& path, std::ios_base::openmode mode) {
    return std::ifstream(append_path_suffix(path, ".bak"), mode | std::ios_base::in);
}

std::ifstream open_input_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode) {
    std::ifstream input(path, mode | std::ios_base::in);
    if (!input.good()) {
        return open_backup_input(path, mode);
    }
    return input;
}

bool finalize_temp_output(const std::filesystem::path& path) {
    const std::filesystem::path temp = append_path_suffix(path, ".temp");
    // The new contents must be on disk before any name points at them.
    if (!fsync_regular_file(temp)) {
        return false;
    }
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::status(path, error)) &&
        !keep_backup(path, append_path_suffix(path, ".bak"))) {
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return false;
    }
    // Without this the rename itself may be lost in a crash.
    return fsync_directory_of(path);
}

}  // namespace vrt
