/*
 * Opens a lock file and takes its lock in two steps: open_lock_file yields a checked descriptor,
 * which the caller must keep open for as long as the lock from try_lock_exclusive is to last.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/files.h"

namespace vorn::files {

namespace {

Error not_regular(const std::filesystem::path& path, int error_number) {
    return Error(Fault::wrong_kind, path.string(), "is not a regular file", error_number);
}

}  // namespace

Descriptor open_lock_file(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!file) {
        // Saved first, since later calls may change errno.
        const int error = errno;
        // O_NOFOLLOW answers a link with ELOOP, and a folder cannot be opened for writing.
        if (error == ELOOP || error == EISDIR) throw not_regular(path, error);
        throw Error::failed(Fault::unwritable, "open", path, error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw Error::failed(Fault::unwritable, "open", path, errno);
    // A named pipe can open without error, so the kind is checked on the descriptor; 0 because no
    // call failed.
    if (!S_ISREG(info.st_mode)) throw not_regular(path, 0);
    return file;
}

bool try_lock_exclusive(const Descriptor& file, const std::filesystem::path& path) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    throw Error::failed(Fault::unwritable, "lock", path, errno);
}

}  // namespace vorn::files
