#pragma once

#include <cstddef>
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

// Reads the ROM from `rom_bytes` or the file `rom`, requires 32 MiB and a known
// byte order, converts it to the native order and compares its SHA-1 with
// `rom_sha1`; throws SetupError.
RomImage check_rom(const Options& options);

}  // namespace vorn::setup
