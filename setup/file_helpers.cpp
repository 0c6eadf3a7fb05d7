#include "setup/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "setup/command.h"
#include "setup/digest.h"
#include "setup/setup_error.h"

namespace vorn::setup {

std::string read_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const std::string name = path_to_utf8(path);
    const auto fail = [&](const std::string& reason) {
        return SetupError("Cannot read " + name + (reason.empty() ? "" : ": " + reason));
    };
    // Opened without blocking, so that a FIFO is refused instead of waiting
    // for a writer; only a regular file is ever read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail("");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw fail("");
    if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        throw fail("larger than " + std::to_string(max_bytes >> 20) + " MiB");
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail("");
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // A file that grows while it is read is still held to the limit.
        if (bytes.size() > max_bytes) throw fail("larger than " + std::to_string(max_bytes >> 20) + " MiB");
    }
    return bytes;
}

std::uintmax_t regular_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) throw SetupError("Cannot read " + path_to_utf8(path));
    if (!std::filesystem::is_regular_file(status)) return 0;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw SetupError("Cannot read " + path_to_utf8(path));
    return size;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out.is_open()) out.close();
    if (!out) throw SetupError("Cannot write " + path_to_utf8(path));
}

void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const std::string bytes = read_file(source, large_file_limit);
    write_file(destination, bytes);
}

std::string file_sha256(const std::filesystem::path& path) {
    return sha256_hex(read_file(path, large_file_limit));
}

}  // namespace vorn::setup
