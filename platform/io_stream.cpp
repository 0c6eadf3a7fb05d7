/*
 * Gathers small writes in pending_ and sends them to the descriptor when the next write would pass
 * 16384 bytes, and on flush, size, close and destruction. Reads go straight to the descriptor
 * without a flush, so they do not see bytes still gathered. copy_to lets the kernel move the data
 * and falls back to read and write through a buffer. A failure that ends an operation leaves its
 * reason in the thread's error text.
 */
#include "platform/io_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn::platform {

namespace {

// Writes smaller than this are gathered; larger ones go straight out.
constexpr size_t write_buffer_size = 16384;

void take_errno() { set_error(std::strerror(errno)); }

// The open(2) flags of an fopen-style mode; -1 for a mode we do not know.
int open_flags(const std::string& mode) {
    if (mode.empty()) return -1;
    // Only the first letter and a '+' anywhere count: "rb+" opens for reading and writing, "rb"
    // just for reading.
    const bool update = mode.find('+') != std::string::npos;
    // Descriptors are not inherited by programs we start.
    switch (mode[0]) {
        case 'r':
            return (update ? O_RDWR : O_RDONLY) | O_CLOEXEC;
        case 'w':
            return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC;
        case 'a':
            return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_CLOEXEC;
        default:
            return -1;
    }
}

// Writes all bytes unless the file refuses; false with errno set then.
bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on behind the part already
        // taken.
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

}  // namespace

std::unique_ptr<IoStream> IoStream::from_file(const std::string& path, const std::string& mode) {
    const int flags = open_flags(mode);
    if (flags < 0) {
        set_error("Unsupported file mode \"" + mode + "\"");
        return nullptr;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        take_errno();
        return nullptr;
    }
    return std::unique_ptr<IoStream>(new IoStream(fd));
}

// The stream owns the descriptor from here on and closes it in the end.
std::unique_ptr<IoStream> IoStream::from_descriptor(int fd) { return std::unique_ptr<IoStream>(new IoStream(fd)); }

IoStream::~IoStream() {
    if (fd_ >= 0) {
        flush();
        ::close(fd_);
    }
}

// Keeps reading until size bytes are there, so a short count means end of file or an error;
// status_ tells which.
size_t IoStream::read(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t total = 0;
    status_ = IoStatus::ready;
    while (total < size) {
        const ssize_t got = ::read(fd_, bytes + total, size - total);
        if (got > 0) {
            total += static_cast<size_t>(got);
        } else if (got == 0) {
            status_ = IoStatus::eof;
            break;
        } else if (errno != EINTR) {
            status_ = IoStatus::error;
            take_errno();
            break;
        }
    }
    return total;
}

size_t IoStream::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    status_ = IoStatus::ready;
    // With 16000 bytes gathered, 384 more still fit; 385 would first send the 16000 and then be
    // gathered alone.
    if (pending_.size() + size <= write_buffer_size) {
        pending_.insert(pending_.end(), bytes, bytes + size);
        return size;
    }
    if (!flush()) {
        return 0;
    }
    if (size < write_buffer_size) {
        pending_.assign(bytes, bytes + size);
        return size;
    }
    if (!write_all(fd_, bytes, size)) {
        status_ = IoStatus::error;
        take_errno();
        return 0;
    }
    return size;
}

bool IoStream::flush() {
    if (pending_.empty()) {
        return true;
    }
    const bool written = write_all(fd_, pending_.data(), pending_.size());
    // Cleared after a failure too, so neither a later flush nor the destructor sends the same
    // bytes again.
    pending_.clear();
    if (!written) {
        status_ = IoStatus::error;
        take_errno();
    }
    return written;
}

size_t IoStream::copy_to(IoStream& output, size_t size) {
    status_ = IoStatus::ready;
    output.status_ = IoStatus::ready;
    // The kernel writes at the output's file position, so bytes gathered earlier must get there
    // first.
    if (!output.flush()) {
        return 0;
    }
    size_t total = 0;
    while (total < size && kernel_copy_works_) {
        const ssize_t moved = ::copy_file_range(fd_, nullptr, output.fd_, nullptr, size - total, 0);
        if (moved > 0) {
            total += static_cast<size_t>(moved);
        } else if (moved == 0) {
            status_ = IoStatus::eof;
            return total;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EINVAL || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            // Pipes, devices, appending files and some file systems: copy
            // through memory.
            kernel_copy_works_ = false;
        } else {
            // The system does not say which side failed: both streams stop.
            status_ = IoStatus::error;
            output.status_ = IoStatus::error;
            take_errno();
            return total;
        }
    }
    // The null offsets made the kernel move both file positions, so this goes on where it stopped:
    // with 400 of 1000 bytes moved, it copies 600.
    return total + copy_through_memory(output, size - total);
}

size_t IoStream::copy_through_memory(IoStream& output, size_t size) {
    std::vector<uint8_t> buffer(std::min<size_t>(size, 65536));
    size_t total = 0;
    while (total < size) {
        const size_t want = std::min(buffer.size(), size - total);
        const size_t got = read(buffer.data(), want);
        if (got > 0 && output.write(buffer.data(), got) != got) {
            return total;
        }
        total += got;
        // read stops short only at the end or on an error, so another round would bring nothing.
        if (got < want) {
            break;
        }
    }
    return total;
}

int64_t IoStream::size() {
    if (!flush()) {
        return -1;
    }
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    const off_t end = here < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    // Puts the position back; a pipe cannot seek and ends here with -1.
    if (end < 0 || ::lseek(fd_, here, SEEK_SET) < 0) {
        take_errno();
        return -1;
    }
    return end;
}

bool IoStream::close() {
    const bool flushed = flush();
    const std::string flush_error = flushed ? "" : last_error();
    const int fd = fd_;
    // Given up before the close, so the destructor does not close the number again, even when this
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        take_errno();
        return false;
    }
    if (!flushed) {
        set_error(flush_error);
        return false;
    }
    return true;
}

}  // namespace vorn::platform
