/*
 * Replaces files so that an interruption leaves the old content or the new under the final name,
 * and reads files whole. New bytes go to a sibling file that is flushed, closed and renamed over
 * the target, after which the folder is flushed; this order must hold. Failures are thrown as
 * exceptions.
 */
#include "shell/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vorn::shell {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Closes the descriptor when the scope ends, whatever happened.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        // Negative after a failed open or an explicit close, when nothing is left to release.
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now; false when the close reports an error (a late write error).
    bool close() {
        const int fd = fd_;
        // Cleared before closing, so the destructor cannot close the same number again after it
        // may have been reused.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            fail("cannot write", path, errno);
        }
        // A write may take fewer bytes than offered: if 4 of 10 are accepted, the loop continues
        // with the other 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void write_flushed(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) fail("cannot write", path, errno);
    write_all(file.get(), bytes, path);
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fsync(file.get()) != 0) fail("cannot flush", path, errno);
    if (!file.close()) fail("cannot write", path, errno);
}

// A rename reaches the disk only with its folder entry.
void flush_folder(const std::filesystem::path& folder) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0) fail("cannot flush the folder", folder, errno);
}

}  // namespace

void replace_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = path;
    // Staying in the target's folder keeps the rename within one file system, where it replaces
    // the target in one step.
    temporary += ".tmp";
    write_flushed(temporary, bytes);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace", path, errno);
    // A bare file name has an empty parent, which cannot be opened, so the current folder stands
    // in. A failure here throws although the new file is already in place.
    flush_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

std::string read_whole_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw std::runtime_error("cannot open " + path.string());
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path, errno);
        }
        // Zero means end of file, so an empty file returns an empty string.
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace vorn::shell
