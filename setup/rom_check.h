#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "setup/setup_types.h"

namespace vorn::setup {

// Size of the one supported ROM dump: 32 MiB.
inline constexpr std::size_t rom_image_size = 0x2000000;

// The checked ROM in the native (big-endian) byte order.
struct RomImage {
    std::string bytes;
    bool reordered = false;  // the source was in another byte order
};

// Brings a ROM image into the native order in place, judged by its first
// word: 80 37 12 40 stays, 37 80 40 12 has each 16-bit pair swapped, 40 12 37
// 80 has each 32-bit word reversed. Returns whether it was reordered; throws
// std::runtime_error "Unsupported ROM byte order" for anything else.
bool normalize_byte_order(std::span<std::uint8_t> image);

// Reads the ROM from `rom_bytes` or the file `rom`, requires 32 MiB and a known
// byte order, converts it to the native order and compares its SHA-1 with
// `rom_sha1`; throws SetupError.
RomImage check_rom(const Options& options);

}  // namespace vorn::setup
