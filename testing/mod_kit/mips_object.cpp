/*
 * Decodes an ELF file into plain vectors in three passes over the section headers: sections, then
 * symbols, then relocations. The order matters, because relocations are checked against the
 * symbols already read. Each header yields one section, so indexes in the file also work as
 * indexes into the result. Malformed tables throw.
 */
#include "testing/mod_kit/mips_object.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "demo/tools/big_endian_elf.h"

namespace vorn::testing::mod_kit {
namespace {

constexpr uint32_t elf_symbol_table = 2;
constexpr uint32_t elf_rela = 4;
constexpr uint32_t elf_rel = 9;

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
    const elf::BigEndianReader in(file);
    const elf::SectionTable table = elf::read_section_table(in);
    const std::vector<elf::SectionHeader>& headers = table.headers;
    const elf::SectionHeader& names = headers[table.names_index];

    MipsElf elf;
    for (const elf::SectionHeader& header : headers) {
        // Added for every header, even those of no use to the caller, because symbols and
        // relocations refer to sections by index.
        ElfSection& section = elf.sections.emplace_back();
        section.name = in.text(uint64_t{names.offset} + header.name);
        section.type = header.type;
        section.flags = header.flags;
        section.address = header.address;
        section.size = header.size;
        section.alignment = header.alignment;
        if (header.type == elf_progbits) section.bytes = in.slice(header.offset, header.size);
    }

    for (const elf::SectionHeader& header : headers) {
        if (header.type != elf_symbol_table) continue;
        // A symbol record takes 16 bytes. A smaller entry size would make records overlap, and 0
        // would keep the loop below from advancing.
        if (header.entry_size < 16 || header.link >= headers.size()) {
            throw std::runtime_error("ELF symbol table is malformed");
        }
        const elf::SectionHeader& strings = headers[header.link];
        for (uint32_t at = 0; at + 16 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            // The low four bits of the info byte are the symbol's type; the upper four, its
            // binding, are dropped.
            elf.symbols.push_back({in.text(uint64_t{strings.offset} + in.u32(entry)), in.u32(entry + 4),
                                   in.u32(entry + 8), static_cast<uint8_t>(in.u8(entry + 12) & 0xF),
                                   in.u16(entry + 14)});
        }
    }

    for (const elf::SectionHeader& header : headers) {
        // RELA tables carry the addends themselves, and ElfReloc has no field for one; with REL
        // the addend lies in the patched word.
        if (header.type == elf_rela) throw std::runtime_error("ELF file has RELA relocations, not REL ones");
        if (header.type != elf_rel) continue;
        if (header.entry_size < 8 || header.info >= headers.size()) {
            throw std::runtime_error("ELF relocation table is malformed");
        }
        // Several tables for one section are appended to the same list, in file order.
        std::vector<ElfReloc>& relocs = elf.relocs[header.info];
        for (uint32_t at = 0; at + 8 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            // The info word has the symbol index above an 8-bit type: 0x00000305 is symbol 3 with
            // type 5, R_MIPS_HI16.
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
