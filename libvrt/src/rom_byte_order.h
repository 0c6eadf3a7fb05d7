// The three byte orders in which N64 ROM dumps circulate, told apart by the
// first word of the header, and the helpers to read, normalise and write them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrt {

enum class RomByteOrder : uint32_t {
    big_endian = 0,     // 80 37 12 40: the cartridge's own order
    little_endian = 1,  // 40 12 37 80: every 32-bit word reversed
    byte_swapped = 2,   // 37 80 40 12: the bytes of every halfword swapped
    invalid = 3,
};

// From the first four bytes; fewer than four bytes is invalid.
RomByteOrder detect_rom_byte_order(std::span<const uint8_t> bytes);

// Byte k of every 4-byte group moves to position k ^ mask (3 reverses words,
// 1 swaps halfwords). A trailing partial group is left alone.
void byteswap_words(std::span<uint8_t> bytes, uint32_t mask);

// Pads to a multiple of 4 with zeros and puts the image into big-endian
// order. False (bytes untouched but padded) when the order is invalid.
bool normalize_rom_byte_order(std::vector<uint8_t>& bytes);

// The largest ROM image read: a cartridge holds at most 64 MiB.
inline constexpr uint64_t rom_size_limit = uint64_t{64} << 20;

// The whole of a regular file of at most rom_size_limit bytes, through the
// shared reader (never blocks on a named pipe or a device); empty when it
// cannot be read.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);
// Replaces the file durably (never through a link planted at its name);
// false when it cannot be written.
bool write_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace vrt
