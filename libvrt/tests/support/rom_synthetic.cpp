/*
 * Makes repeatable ROM images from a seed and reorders their bytes on request.
 */
#include "libvrt/tests/support/rom_synthetic.h"

#include <algorithm>
#include <random>

namespace vorn::testing {

std::vector<uint8_t> make_synthetic_rom(size_t size, uint32_t seed, const std::string& name) {
    std::vector<uint8_t> rom(size);
    std::mt19937 random(seed);
    // Only whole words are filled: with a size of 10, the last two bytes stay zero.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t word = random();
        for (size_t k = 0; k < 4; ++k) {
            rom[i + k] = static_cast<uint8_t>(word >> (24 - 8 * k));
        }
    }
    const uint8_t header[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy_n(header, std::min<size_t>(4, size), rom.begin());
    // A name that does not fit is left out whole; the 14-character default needs 46 bytes.
    if (size >= 0x20 + name.size()) {
        std::copy(name.begin(), name.end(), rom.begin() + 0x20);
    }
    return rom;
}

std::vector<uint8_t> in_byte_order(std::vector<uint8_t> big_endian, vrt::RomByteOrder order) {
    if (order == vrt::RomByteOrder::little_endian) {
        vrt::byteswap_words(big_endian, 3);
    } else if (order == vrt::RomByteOrder::byte_swapped) {
        vrt::byteswap_words(big_endian, 1);
    }
    // An order that matches neither branch returns the image unchanged.
    return big_endian;
}

}  // namespace vorn::testing
