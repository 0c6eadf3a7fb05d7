// The durable write of the FlashRAM image: the new image goes to
// "<save>.pending", reaches the disk, is read back and compared, and then
// replaces the save in one rename whose folder entry is flushed too. A crash
// at any moment leaves the save as the old or the new complete image.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "desktop/flashram.h"

namespace vorn::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* write_failed = "cannot write complete FlashRAM save";

// Writes every byte, retrying short writes and interruptions.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads up to size bytes; returns how many came back (stops at end of file).
size_t read_up_to(int fd, uint8_t* out, size_t size) {
    size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, out + total, size - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

void write_pending(const fs::path& pending, std::span<const uint8_t> image) {
    const int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open pending FlashRAM save");
    }
    const bool written = write_all(fd, image.data(), image.size()) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) {
        error = errno;
    }
    if (!written || !closed) {
        std::error_code ignored;
        fs::remove(pending, ignored);
        // The cause (a full disk, most often) goes with the text for the user.
        throw std::system_error(error, std::generic_category(), write_failed);
    }
}

void verify_pending(const fs::path& pending, std::span<const uint8_t> image) {
    // One byte more than the image, so a longer file is noticed too.
    std::vector<uint8_t> back(image.size() + 1);
    size_t got = 0;
    const int fd = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        got = read_up_to(fd, back.data(), back.size());
        ::close(fd);
    }
    if (fd < 0 || got != image.size() || std::memcmp(back.data(), image.data(), image.size()) != 0) {
        std::error_code ignored;
        fs::remove(pending, ignored);
        throw std::runtime_error("FlashRAM save verification failed");
    }
}

void publish(const fs::path& pending, const fs::path& target) {
    if (::rename(pending.c_str(), target.c_str()) != 0) {
        const int error = errno;
        std::error_code ignored;
        fs::remove(pending, ignored);
        throw std::system_error(error, std::generic_category(), "publish FlashRAM save");
    }
    // The rename is only durable once the folder entry is on disk.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "publish FlashRAM save");
    }
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) {
        throw std::system_error(error, std::generic_category(), "publish FlashRAM save");
    }
}

}  // namespace

void FlashRam::save(Image image, const PendingCallback& on_pending) {
    if (save_path_.empty()) {
        // Without a loaded path the pending file would land in the working folder.
        throw std::invalid_argument("FlashRAM save path is empty");
    }
    fs::path pending = save_path_;
    pending += ".pending";
    write_pending(pending, image);
    if (on_pending) {
        on_pending(pending);
    }
    verify_pending(pending, image);
    publish(pending, save_path_);
}

}  // namespace vorn::desktop
