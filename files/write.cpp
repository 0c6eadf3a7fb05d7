#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>

#include "files/files.h"
#include "files/messages.h"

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

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// A rename reaches the disk only with its folder entry; every write that
// renames a file into place flushes the folder here, after the rename, so a
// failure here is never a failure to replace `replaced`. A file system that
// cannot flush a folder (some network and FUSE ones answer EINVAL or
// ENOTSUP) writes the entry out in its own time: that is no failure.
void flush_folder(const std::filesystem::path& replaced) {
    const std::filesystem::path folder = folder_of(replaced);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory && ::fsync(directory.get()) == 0) return;
    const int error = errno;
    if (directory && (error == EINVAL || error == ENOTSUP)) return;
    throw Error::failed(Fault::not_durable, "flush the folder " + folder.string() + " after replacing", replaced,
                        error);
}

// The file at a durable write's target, opened for keeping as the backup;
// its contents are read only when they are needed.
struct CurrentVersion {
    Descriptor file;
    struct stat info {};
    std::optional<std::string> contents;
};

// All of the file's bytes, or nothing when they cannot be read or the file
// grows while read (it is being written: no stable version).
std::optional<std::string> contents_of(const CurrentVersion& current, const std::filesystem::path& path) {
    try {
        const auto size = static_cast<std::size_t>(current.info.st_size);
        std::string contents(size + 1, '\0');
        const std::size_t done = read_up_to(current.file, std::span(reinterpret_cast<std::uint8_t*>(contents.data()),
                                                                     contents.size()),
                                            path);
        if (done > size) return std::nullopt;
        contents.resize(done);
        return contents;
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
        // A reader could not hold it either.
    }
    return std::nullopt;
}

// The current file, opened and checked through one descriptor (so nothing
// can be swapped in between), when it is a version worth keeping as the
// backup; nothing otherwise: missing, a link (not followed), not a regular
// file, over the limit, unreadable, or refused by backup_accepts.
std::optional<CurrentVersion> version_worth_keeping(const std::filesystem::path& path, const WriteOptions& options) {
    CurrentVersion current;
    current.file = Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!current.file || ::fstat(current.file.get(), &current.info) != 0) return std::nullopt;
    if (!S_ISREG(current.info.st_mode) || static_cast<std::uint64_t>(current.info.st_size) > options.backup_max_bytes) {
        return std::nullopt;
    }
    if (options.backup_accepts) {
        current.contents = contents_of(current, path);
        if (!current.contents || !options.backup_accepts(*current.contents)) return std::nullopt;
    }
    return current;
}

bool is_same_file(const std::filesystem::path& path, const struct stat& info) {
    struct stat other {};
    return ::lstat(path.c_str(), &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino;
}

// Puts a complete copy of the current version at `temp`: a hard link to it
// at once, where links are supported; else its bytes, written and flushed.
// False when its bytes turn out not to be readable: no version to keep.
bool make_copy(const std::filesystem::path& path, CurrentVersion& current, const std::filesystem::path& temp,
               mode_t permissions) {
    clear_name(temp);
    // The link is checked: should another file have been put at the name
    // since it was opened, the bytes read through the descriptor are copied.
    if (::link(path.c_str(), temp.c_str()) == 0) {
        if (is_same_file(temp, current.info)) return true;
        clear_name(temp);
    }
    if (!current.contents) current.contents = contents_of(current, path);
    if (!current.contents) return false;
    Descriptor copy = create_exclusive(temp, permissions);
    write_all(copy, *current.contents, temp);
    if (::fsync(copy.get()) != 0) fail("flush", temp, errno);
    if (!copy.close()) fail("write", temp, errno);
    return true;
}

// Keeps the current file as `backup` when it is a version worth keeping.
// The old backup stays until its replacement is complete, so a crash or a
// failure at any step leaves a complete backup, old or new.
void keep_backup(const std::filesystem::path& path, const std::filesystem::path& backup,
                 const WriteOptions& options) {
    std::optional<CurrentVersion> current = version_worth_keeping(path, options);
    if (!current) return;
    const std::filesystem::path temp = with_suffix(backup, options.temp_suffix);
    try {
        if (!make_copy(path, *current, temp, options.permissions)) return;
        if (::rename(temp.c_str(), backup.c_str()) != 0) {
            if (errno == EISDIR) throw Error(Fault::unwritable, backup.string(), "is a folder", EISDIR);
            fail("replace", backup, errno);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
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
        if (options.verify && !file_holds(temp, bytes)) {
            throw Error(Fault::unwritable, temp.string(), "did not read back as written");
        }
        if (!options.backup_suffix.empty()) keep_backup(path, with_suffix(path, options.backup_suffix), options);
        if (::rename(temp.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    } catch (...) {
        if (created) ::unlink(temp.c_str());
        throw;
    }
    flush_folder(path);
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
    } catch (const std::bad_alloc&) {
        if (problem) *problem = Problem{Fault::unwritable, "cannot write " + path.string() + ": out of memory"};
    }
    return false;
}

void publish_file(const std::filesystem::path& temporary, const std::filesystem::path& path, mode_t permissions) {
    Descriptor file(::open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) fail("open", temporary, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail("open", temporary, errno);
    if (!S_ISREG(info.st_mode)) throw Error(Fault::unwritable, temporary.string(), kind_in_words(info.st_mode));
    if (::fchmod(file.get(), permissions) != 0) fail("set the mode of", temporary, errno);
    if (::fsync(file.get()) != 0) fail("flush", temporary, errno);
    if (!file.close()) fail("flush", temporary, errno);
    // The name must still be the file just flushed: what is renamed is the name.
    if (!is_same_file(temporary, info)) throw Error(Fault::unwritable, temporary.string(), "was replaced meanwhile");
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("replace", path, errno);
    flush_folder(path);
}

void write_new_file(const std::filesystem::path& path, std::string_view bytes, Flush flush, mode_t permissions) {
    Descriptor file = create_exclusive(path, permissions);
    struct stat info {};
    const bool known = ::fstat(file.get(), &info) == 0;
    try {
        write_all(file, bytes, path);
        if (flush == Flush::to_disk && ::fsync(file.get()) != 0) fail("flush", path, errno);
        if (!file.close()) fail("write", path, errno);
    } catch (...) {
        // Only the file made here goes, never one put at the name meanwhile.
        if (known && is_same_file(path, info)) ::unlink(path.c_str());
        throw;
    }
}

Descriptor create_file(const std::filesystem::path& path, mode_t permissions) {
    return create_exclusive(path, permissions);
}

}  // namespace vorn::files
