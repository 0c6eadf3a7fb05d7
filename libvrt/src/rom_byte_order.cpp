/*
 * Recognises a dump by its first word and brings it to big-endian order by moving bytes within
 * each group of four. normalize_rom_byte_order pads first, then detects, then swaps in place. The
 * file helpers turn failures into an empty vector or false.
 */
#include "libvrt/src/rom_byte_order.h"

#include <algorithm>
#include <utility>

#include "files/files.h"

namespace vrt {

RomByteOrder detect_rom_byte_order(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) {
        return RomByteOrder::invalid;
    }
    // Built byte by byte, so the result does not depend on the host's byte order.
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
        // The group is collected here first because it is written back over its own source bytes.
        uint8_t swapped[4];
        for (uint32_t k = 0; k < 4; ++k) {
            // With mask 3, 40 12 37 80 becomes 80 37 12 40; with mask 1, 37 80 40 12 becomes the
            // same. Applying a mask twice restores the input.
            swapped[k ^ (mask & 3)] = bytes[group + k];
        }
        std::copy_n(swapped, 4, bytes.begin() + static_cast<std::ptrdiff_t>(group));
    }
}

bool normalize_rom_byte_order(std::vector<uint8_t>& bytes) {
    // Rounds up, so 5 bytes become 8 and 8 stay 8, and the swap meets no partial group.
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

std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
    // An empty file and an unreadable one look the same to the caller.
    return vorn::files::try_read_bytes(path, rom_size_limit).value_or(std::vector<uint8_t>{});
}

bool write_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    try {
        vorn::files::write_durably(path, bytes, {.temp_suffix = ".temp"});
        // Other exception types still reach the caller.
        return true;
    } catch (const vorn::files::Error&) {
        return false;
    }
}

}  // namespace vrt
