#include "platform/io_stream.h"

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace vorn::platform {

namespace {

void take_errno() { set_error(std::strerror(errno)); }

}  // namespace

std::unique_ptr<IoStream> IoStream::from_file(const std::string& path, const std::string& mode) {
    // "e": the descriptor is not inherited by programs we start.
    std::FILE* file = std::fopen(path.c_str(), (mode + "e").c_str());
    if (file == nullptr) {
        take_errno();
        return nullptr;
    }
    return std::unique_ptr<IoStream>(new IoStream(file));
}

IoStream::~IoStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

size_t IoStream::read(void* data, size_t size) {
    errno = 0;
    const size_t got = std::fread(data, 1, size, file_);
    if (got < size) {
        if (std::ferror(file_)) {
            status_ = IoStatus::error;
            take_errno();
        } else if (std::feof(file_)) {
            status_ = IoStatus::eof;
        }
    } else {
        status_ = IoStatus::ready;
    }
    return got;
}

size_t IoStream::write(const void* data, size_t size) {
    const size_t written = std::fwrite(data, 1, size, file_);
    if (written < size) {
        status_ = IoStatus::error;
        take_errno();
    } else {
        status_ = IoStatus::ready;
    }
    return written;
}

int64_t IoStream::size() {
    const long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) {
        take_errno();
        return -1;
    }
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, here, SEEK_SET) != 0) {
        take_errno();
        return -1;
    }
    return end;
}

bool IoStream::close() {
    std::FILE* file = file_;
    file_ = nullptr;
    // Buffered data is written here; a full disk shows up now at the latest.
    if (std::fclose(file) != 0) {
        take_errno();
        return false;
    }
    return true;
}

}  // namespace vorn::platform
