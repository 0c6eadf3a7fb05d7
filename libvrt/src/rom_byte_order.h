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

// The whole of a regular file, or nullopt with the reason in `error` when it
// is not a regular file, cannot be opened, or a read fails or ends at another
// size than the file had when it was opened. Never blocks on a FIFO.
std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path, std::string& error);
// The whole file, binary; empty when it cannot be read whole.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);
// Binary and truncating; false when the file cannot be opened or written.
bool write_file_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace vrt
