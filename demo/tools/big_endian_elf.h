// Bounds-checked reads of a 32-bit big-endian ELF file and its section table,
// shared by the demo's ROM packer and the test kit's mod packer. Every read
// past the end throws, so a truncated or hostile file is refused by name.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::elf {

class BigEndianReader {
public:
    explicit BigEndianReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    void need(uint64_t offset, uint64_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset) {
            throw std::runtime_error("ELF file is truncated");
        }
    }
    uint8_t u8(uint64_t offset) const {
        need(offset, 1);
        return bytes_[offset];
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2);
        return static_cast<uint16_t>(bytes_[offset] << 8 | bytes_[offset + 1]);
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4);
        return uint32_t{bytes_[offset]} << 24 | uint32_t{bytes_[offset + 1]} << 16 |
               uint32_t{bytes_[offset + 2]} << 8 | bytes_[offset + 3];
    }
    std::string text(uint64_t offset) const {
        std::string out;
        for (uint64_t at = offset;; ++at) {
            const char c = static_cast<char>(u8(at));
            if (c == '\0') return out;
            out += c;
        }
    }
    std::vector<uint8_t> slice(uint64_t offset, uint64_t size) const {
        need(offset, size);
        const auto start = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
        return {start, start + static_cast<std::ptrdiff_t>(size)};
    }

private:
    std::span<const uint8_t> bytes_;
};

struct SectionHeader {
    uint32_t name, type, flags, address, offset, size, link, info, alignment, entry_size;
};

struct SectionTable {
    std::vector<SectionHeader> headers;
    size_t names_index = 0;  // the section holding the section names
};

// Checks the file header and reads every section header.
inline SectionTable read_section_table(const BigEndianReader& in) {
    if (in.u32(0) != 0x7F454C46 || in.u8(4) != 1 || in.u8(5) != 2) {
        throw std::runtime_error("not a 32-bit big-endian ELF file");
    }
    const uint32_t table = in.u32(32);
    const uint16_t header_size = in.u16(46);
    const uint16_t count = in.u16(48);
    const uint16_t names_index = in.u16(50);
    if (header_size < 40 || names_index >= count) throw std::runtime_error("ELF section table is malformed");
    SectionTable out;
    out.names_index = names_index;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = uint64_t{table} + uint64_t{k} * header_size;
        out.headers.push_back({in.u32(at), in.u32(at + 4), in.u32(at + 8), in.u32(at + 12), in.u32(at + 16),
                               in.u32(at + 20), in.u32(at + 24), in.u32(at + 28), in.u32(at + 32),
                               in.u32(at + 36)});
    }
    return out;
}

}  // namespace vorn::elf
