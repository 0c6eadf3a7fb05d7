// Synthetic cartridge images for tests: a valid header and pseudo-random
// contents, generated in memory in any of the three byte orders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libvrt/src/rom_byte_order.h"

namespace vorn::testing {

inline constexpr const char* synthetic_rom_name = "VORN SYNTHETIC";

// Big-endian image: 80 37 12 40, the internal name at 0x20, then bytes from
// a fixed pseudo-random sequence of the seed.
std::vector<uint8_t> make_synthetic_rom(size_t size, uint32_t seed = 1, const std::string& name = synthetic_rom_name);

// The same image in another byte order.
std::vector<uint8_t> in_byte_order(std::vector<uint8_t> big_endian, vrt::RomByteOrder order);

}  // namespace vorn::testing
