#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/files.h"

namespace vorn::files {

namespace {

[[noreturn]] void fail(const char* verb, const std::filesystem::path& path, int error) {
    throw Error::failed(Fault::unwritable, verb, path, error);
}

// Removes what stands at `path` without following it: a stale file or a
// link goes (a link itself, not its target); a folder stays and fails.
void clear_name(const std::filesystem::path& path) {
    // Nothing there (or no folder of that name): the create says what is wrong.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return;
    const int error = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw Error(Fault::unwritable, path.string(), "is a folder", EISDIR);
    }
    fail("remove", path, error);
}

Descriptor create_exclusive(const std::filesystem::path& path, mode_t permissions) {
    clear_name(path);
    // Should anything appear at the name meanwhile, the create fails instead
    // of writing through it.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!file) fail("create", path, errno);
    return file;
}

// Reads the written file back through a descriptor of its own and compares.
bool reads_back_as(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return false;
    // One byte more than expected, so that a longer file shows.
    std::vector<std::uint8_t> back(bytes.size() + 1);
    const std::size_t done = read_up_to(file, back, path);
    return done == bytes.size() && std::memcmp(back.data(), bytes.data(), bytes.size()) == 0;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// A rename reaches the disk only with its folder entry.
void flush_folder(const std::filesystem::path& folder) {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory || ::fsync(directory.get()) != 0) fail("flush the folder", folder, errno);
}

// Makes `backup` a complete copy of the current file: a hard link does it at
// once without copying; where links are not supported the file is copied
// and flushed (through a name that is created, never followed). The old
// backup goes first, so that a crash in between leaves no backup rather than
// a partial one; the file itself is untouched either way.
void keep_backup(const std::filesystem::path& file, const std::filesystem::path& backup) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        // Nothing to keep (a first write, or a file lost with its backup
        // left, which stays the last good version).
        if (errno == ENOENT) return;
        fail("keep a backup of", file, errno);
    }
    clear_name(backup);
    if (::link(file.c_str(), backup.c_str()) == 0) return;
    std::string current;
    try {
        current = read_text(file, std::uint64_t{1} << 40);
    } catch (const Error& error) {
        if (error.fault() == Fault::missing) return;
        throw Error(Fault::unwritable, "cannot keep a backup: " + std::string(error.what()), error.error_number());
    }
    Descriptor copy = create_exclusive(backup, 0666);
    write_all(copy, current, backup);
    if (::fsync(copy.get()) != 0) fail("flush", backup, errno);
    if (!copy.close()) fail("write", backup, errno);
}

void write_durably_or_throw(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options) {
    const std::filesystem::path temp = with_suffix(path, options.temp_suffix);
    bool created = false;
    try {
        Descriptor file = create_exclusive(temp, options.permissions);
        created = true;
        write_all(file, bytes, temp);
        if (::fsync(file.get()) != 0) fail("flush", temp, errno);
        if (!file.close()) fail("write", temp, errno);
        if (options.on_written) options.on_written(temp);
        if (options.verify && !reads_back_as(temp, bytes)) {
            throw Error(Fault::unwritable, temp.string(), "did not read back as written");
        }
        if (!options.backup_suffix.empty()) keep_backup(path, with_suffix(path, options.backup_suffix));
        if (::rename(temp.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    } catch (...) {
        if (created) ::unlink(temp.c_str());
        throw;
    }
    flush_folder(folder_of(path));
}

}  // namespace

void write_all(const Descriptor& file, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void write_durably(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options) {
    write_durably_or_throw(path, bytes, options);
}

void write_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   const WriteOptions& options) {
    write_durably_or_throw(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

bool try_write_durably(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options,
                       Problem* problem) {
    try {
        write_durably_or_throw(path, bytes, options);
        return true;
    } catch (const Error& error) {
        if (problem) *problem = Problem{error.fault(), error.what()};
    }
    return false;
}

Descriptor create_file(const std::filesystem::path& path, mode_t permissions) {
    return create_exclusive(path, permissions);
}

}  // namespace vorn::files
