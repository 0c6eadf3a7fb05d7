#include "libvrt/src/rom_byte_order.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace vrt {

RomByteOrder detect_rom_byte_order(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) {
        return RomByteOrder::invalid;
    }
    const uint32_t first = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                           bytes[3];
    switch (first) {
        case 0x80371240:
            return RomByteOrder::big_endian;
        case 0x40123780:
            return RomByteOrder::little_endian;
        case 0x37804012:
            return RomByteOrder::byte_swapped;
        default:
            return RomByteOrder::invalid;
    }
}

void byteswap_words(std::span<uint8_t> bytes, uint32_t mask) {
    const size_t whole = bytes.size() / 4 * 4;
    for (size_t group = 0; group < whole; group += 4) {
        uint8_t swapped[4];
        for (uint32_t k = 0; k < 4; ++k) {
            swapped[k ^ (mask & 3)] = bytes[group + k];
        }
        std::copy_n(swapped, 4, bytes.begin() + static_cast<std::ptrdiff_t>(group));
    }
}

bool normalize_rom_byte_order(std::vector<uint8_t>& bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    switch (detect_rom_byte_order(bytes)) {
        case RomByteOrder::big_endian:
            return true;
        case RomByteOrder::little_endian:
            byteswap_words(bytes, 3);
            return true;
        case RomByteOrder::byte_swapped:
            byteswap_words(bytes, 1);
            return true;
        case RomByteOrder::invalid:
            break;
    }
    return false;
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, std::string& error) {
    // Opened without blocking, so that a FIFO is refused instead of waiting
    // for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else {
        std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
        size_t done = 0;
        for (;;) {
            // One byte of room past the size shows a file that grew meanwhile.
            uint8_t extra = 0;
            uint8_t* target = done < bytes.size() ? bytes.data() + done : &extra;
            const size_t wanted = done < bytes.size() ? bytes.size() - done : 1;
            const ssize_t got = ::read(fd, target, wanted);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = std::strerror(errno);
                break;
            }
            if (got == 0 || done >= bytes.size()) {
                if (got == 0 && done == bytes.size()) {
                    result = std::move(bytes);
                } else {
                    error = "the file changed size while it was read";
                }
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    return result;
}

std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::string ignored;
    return read_whole_file(path, ignored).value_or(std::vector<uint8_t>{});
}

bool write_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

}  // namespace vrt
