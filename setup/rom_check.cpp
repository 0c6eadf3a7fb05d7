#include "setup/rom_check.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "files/files.h"
#include "setup/command.h"
#include "setup/digest.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

constexpr const char* rom_advice = ". This game needs the NTSC-U (USA) dump of Dunehaven 64.";
constexpr const char* wrong_size_message = "Expected a 32 MiB ROM dump";

bool starts_with_bytes(const std::string& image, unsigned char b0, unsigned char b1, unsigned char b2,
                       unsigned char b3) {
    return static_cast<unsigned char>(image[0]) == b0 && static_cast<unsigned char>(image[1]) == b1 &&
           static_cast<unsigned char>(image[2]) == b2 && static_cast<unsigned char>(image[3]) == b3;
}

// Converts every group of four bytes in place, one 32-bit word at a time.
template <typename Convert>
void convert_words(std::string& image, Convert convert) {
    for (std::size_t i = 0; i + 4 <= image.size(); i += 4) {
        std::uint32_t word;
        std::memcpy(&word, image.data() + i, 4);
        word = convert(word);
        std::memcpy(image.data() + i, &word, 4);
    }
}

// Brings the image into the native order; returns whether it was reordered.
bool normalize_byte_order(std::string& image) {
    if (starts_with_bytes(image, 0x80, 0x37, 0x12, 0x40)) {
        return false;
    }
    if (starts_with_bytes(image, 0x37, 0x80, 0x40, 0x12)) {
        // b0 b1 b2 b3 -> b1 b0 b3 b2
        convert_words(image, [](std::uint32_t w) { return ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu); });
        return true;
    }
    if (starts_with_bytes(image, 0x40, 0x12, 0x37, 0x80)) {
        // b0 b1 b2 b3 -> b3 b2 b1 b0
        convert_words(image, [](std::uint32_t w) { return __builtin_bswap32(w); });
        return true;
    }
    throw std::runtime_error("Unsupported ROM byte order");
}

// The ROM file through the shared reader: a named pipe, a folder or a device
// is refused at once, and nothing beyond 32 MiB is read. A refusal keeps the
// check's text and adds the reader's cause ("<path> is a named pipe",
// "Permission denied"); a missing file keeps the short text.
std::string read_source(const Options& options) {
    if (options.rom_bytes) {
        return *options.rom_bytes;
    }
    try {
        return files::read_text(options.rom, rom_image_size);
    } catch (const files::Error& error) {
        const std::string cannot_read = "Cannot read the ROM " + path_to_utf8(options.rom);
        switch (error.fault()) {
            case files::Fault::missing:
                throw SetupError(cannot_read);
            case files::Fault::wrong_kind:
            case files::Fault::too_large:
                throw SetupError(wrong_size_message + (": " + std::string(error.what())) + rom_advice);
            default:
                throw SetupError(cannot_read + ": " + error.cause());
        }
    }
}

}  // namespace

RomImage check_rom(const Options& options) {
    RomImage image{read_source(options), false};
    try {
        if (image.bytes.size() != rom_image_size) {
            throw std::runtime_error(wrong_size_message);
        }
        image.reordered = normalize_byte_order(image.bytes);
        if (sha1_hex(image.bytes) != options.rom_sha1) {
            throw std::runtime_error("ROM SHA-1 does not match the researched NTSC-U revision");
        }
    } catch (const std::runtime_error& error) {
        throw SetupError(error.what() + std::string(rom_advice));
    }
    return image;
}

}  // namespace vorn::setup
