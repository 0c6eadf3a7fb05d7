#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "files/files.h"
#include "files/messages.h"

namespace vorn::files {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool Descriptor::close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

namespace {

Error read_failure(Fault fault, const std::filesystem::path& path, int error) {
    return Error::failed(fault, "read", path, error);
}

Error too_large(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return Error(Fault::too_large, path.string(), "is larger than " + size_in_words(max_bytes));
}

// Opens without blocking, so that a named pipe without a writer or a device
// is examined instead of waited on, then checks what was opened: the status
// comes from the descriptor, so nothing can be swapped in between.
InputFile open_checked(const std::filesystem::path& path, std::uint64_t max_bytes, Accept accept) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        const int error = errno;
        throw read_failure(error == ENOENT || error == ENOTDIR ? Fault::missing : Fault::unreadable, path, error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw read_failure(Fault::unreadable, path, errno);
    const bool regular = S_ISREG(info.st_mode);
    if (!regular && accept == Accept::regular_file) {
        throw Error(Fault::wrong_kind, path.string(), kind_in_words(info.st_mode));
    }
    if (S_ISDIR(info.st_mode)) throw Error(Fault::wrong_kind, path.string(), kind_in_words(info.st_mode));
    if (regular && static_cast<std::uint64_t>(info.st_size) > max_bytes) throw too_large(path, max_bytes);
    if (!regular) {
        // Accepted on purpose: reads of it may wait like any other read.
        const int flags = ::fcntl(file.get(), F_GETFL);
        if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            throw read_failure(Fault::unreadable, path, errno);
        }
    }
    return InputFile{std::move(file), regular ? static_cast<std::uint64_t>(info.st_size) : 0};
}

// The block in which files are read and compared: small enough to stay in
// the cache while its bytes are copied or compared.
constexpr std::size_t block_size = 256 * KiB;

// Reads the whole file into `out` (a std::string or a byte vector): room
// for as many bytes as the file had when it was opened, then more while it
// grows, never past max_bytes. The bytes are read in blocks and appended,
// so the container's memory is written once, not cleared first.
template <class Container>
Container read_whole(const std::filesystem::path& path, std::uint64_t max_bytes, Accept accept) {
    InputFile input = open_checked(path, max_bytes, accept);
    Container out;
    out.reserve(static_cast<std::size_t>(input.size));
    const std::size_t block = static_cast<std::size_t>(std::clamp<std::uint64_t>(input.size + 1, 4 * KiB, block_size));
    const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(block);
    for (;;) {
        // Never more than one byte past the limit.
        const std::uint64_t room = max_bytes - out.size();
        const std::size_t want = room < block ? static_cast<std::size_t>(room) + 1 : block;
        const ssize_t got = ::read(input.descriptor.get(), buffer.get(), want);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw read_failure(Fault::unreadable, path, errno);
        }
        if (got == 0) break;
        if (out.size() + static_cast<std::size_t>(got) > max_bytes) throw too_large(path, max_bytes);
        out.insert(out.end(), buffer.get(), buffer.get() + got);
    }
    return out;
}

template <class Container>
std::optional<Container> try_read_whole(const std::filesystem::path& path, std::uint64_t max_bytes,
                                        Problem* problem, Accept accept) {
    try {
        return read_whole<Container>(path, max_bytes, accept);
    } catch (const Error& error) {
        if (problem) *problem = Problem{error.fault(), error.what()};
    } catch (const std::bad_alloc&) {
        // Within the limit, and still more than there is memory for.
        if (problem) *problem = Problem{Fault::too_large, path.string() + " does not fit in memory"};
    }
    return std::nullopt;
}

}  // namespace

InputFile open_input(const std::filesystem::path& path, std::uint64_t max_bytes, Accept accept) {
    return open_checked(path, max_bytes, accept);
}

std::size_t read_up_to(const Descriptor& file, std::span<std::uint8_t> out, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(file.get(), out.data() + done, out.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw read_failure(Fault::unreadable, path, errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool file_holds(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != bytes.size()) {
        return false;
    }
    const std::size_t block = std::min<std::size_t>(bytes.size() + 1, block_size);
    const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(block);
    try {
        for (std::size_t done = 0;;) {
            // One byte more than is left shows a file that grew.
            const std::size_t want = std::min(block, bytes.size() - done + 1);
            const std::size_t got = read_up_to(file, std::span(buffer.get(), want), path);
            if (got == 0) return done == bytes.size();
            if (got > bytes.size() - done || std::memcmp(buffer.get(), bytes.data() + done, got) != 0) return false;
            done += got;
        }
    } catch (const Error&) {
        return false;
    }
}

bool file_holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return file_holds(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string read_text(const std::filesystem::path& path, std::uint64_t max_bytes, Accept accept) {
    return read_whole<std::string>(path, max_bytes, accept);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path, std::uint64_t max_bytes, Accept accept) {
    return read_whole<std::vector<std::uint8_t>>(path, max_bytes, accept);
}

std::optional<std::string> try_read_text(const std::filesystem::path& path, std::uint64_t max_bytes,
                                         Problem* problem, Accept accept) {
    return try_read_whole<std::string>(path, max_bytes, problem, accept);
}

std::optional<std::vector<std::uint8_t>> try_read_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                        Problem* problem, Accept accept) {
    return try_read_whole<std::vector<std::uint8_t>>(path, max_bytes, problem, accept);
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

}  // namespace vorn::files
