#include "testing/mod_kit/mips_object.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorn::testing::mod_kit {
namespace {

constexpr uint32_t elf_symbol_table = 2;
constexpr uint32_t elf_rela = 4;
constexpr uint32_t elf_rel = 9;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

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
        return load_be32(bytes_, offset);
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

SectionHeader read_header(const Reader& in, uint64_t at) {
    return {in.u32(at),      in.u32(at + 4),  in.u32(at + 8),  in.u32(at + 12), in.u32(at + 16),
            in.u32(at + 20), in.u32(at + 24), in.u32(at + 28), in.u32(at + 32), in.u32(at + 36)};
}

}  // namespace

uint32_t load_be32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
           bytes[offset + 3];
}

void store_be32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

const ElfSymbol& MipsElf::symbol(const std::string& name) const {
    for (const ElfSymbol& symbol : symbols) {
        if (symbol.name == name) return symbol;
    }
    throw std::runtime_error("ELF file has no symbol " + name);
}

MipsElf parse_mips_elf(std::span<const uint8_t> file) {
    const Reader in(file);
    if (in.u32(0) != 0x7F454C46 || in.u8(4) != 1 || in.u8(5) != 2) {
        throw std::runtime_error("not a 32-bit big-endian ELF file");
    }
    const uint32_t table = in.u32(32);
    const uint16_t header_size = in.u16(46);
    const uint16_t count = in.u16(48);
    const uint16_t names_index = in.u16(50);
    if (header_size < 40 || names_index >= count) throw std::runtime_error("ELF section table is malformed");

    std::vector<SectionHeader> headers;
    for (uint32_t k = 0; k < count; ++k) {
        headers.push_back(read_header(in, uint64_t{table} + uint64_t{k} * header_size));
    }
    const SectionHeader& names = headers[names_index];

    MipsElf elf;
    for (const SectionHeader& header : headers) {
        ElfSection& section = elf.sections.emplace_back();
        section.name = in.text(uint64_t{names.offset} + header.name);
        section.type = header.type;
        section.flags = header.flags;
        section.address = header.address;
        section.size = header.size;
        section.alignment = header.alignment;
        if (header.type == elf_progbits) section.bytes = in.slice(header.offset, header.size);
    }

    for (const SectionHeader& header : headers) {
        if (header.type != elf_symbol_table) continue;
        if (header.entry_size < 16 || header.link >= headers.size()) {
            throw std::runtime_error("ELF symbol table is malformed");
        }
        const SectionHeader& strings = headers[header.link];
        for (uint32_t at = 0; at + 16 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            elf.symbols.push_back({in.text(uint64_t{strings.offset} + in.u32(entry)), in.u32(entry + 4),
                                   in.u32(entry + 8), static_cast<uint8_t>(in.u8(entry + 12) & 0xF),
                                   in.u16(entry + 14)});
        }
    }

    for (const SectionHeader& header : headers) {
        if (header.type == elf_rela) throw std::runtime_error("ELF file has RELA relocations, not REL ones");
        if (header.type != elf_rel) continue;
        if (header.entry_size < 8 || header.info >= headers.size()) {
            throw std::runtime_error("ELF relocation table is malformed");
        }
        std::vector<ElfReloc>& relocs = elf.relocs[header.info];
        for (uint32_t at = 0; at + 8 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            const uint32_t info = in.u32(entry + 4);
            if ((info >> 8) >= elf.symbols.size()) throw std::runtime_error("ELF relocation names no symbol");
            relocs.push_back({in.u32(entry), static_cast<uint8_t>(info & 0xFF), info >> 8});
        }
    }
    return elf;
}

MipsElf read_mips_elf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_mips_elf(bytes);
}

}  // namespace vorn::testing::mod_kit
