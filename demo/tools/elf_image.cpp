/*
 * Turns the bytes of a linked program into tables that can be searched by name. A first pass over
 * the section headers names the sections and copies their contents; a second walks the symbol
 * tables and uses the names gathered by the first to say where each function lives. All reads of
 * the file's fields go through a bounds-checked reader, so a short file ends in an exception.
 */
#include "demo/tools/elf_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "demo/tools/big_endian_elf.h"

namespace vorn::demo {
namespace {

constexpr uint32_t section_nobits = 8;
constexpr uint32_t section_symtab = 2;
constexpr uint8_t symbol_type_func = 2;

}  // namespace

// The reference points into this image, so it must not outlive it.
const ElfSection& ElfImage::section(const std::string& name) const {
    const auto found = sections.find(name);
    if (found == sections.end()) throw std::runtime_error("ELF file has no section " + name);
    return found->second;
}

ElfImage parse_elf(const std::vector<uint8_t>& file) {
    const elf::BigEndianReader in(file);
    const elf::SectionTable table = elf::read_section_table(in);
    const std::vector<elf::SectionHeader>& headers = table.headers;
    const elf::SectionHeader& names = headers[table.names_index];

    ElfImage image;
    std::vector<std::string> section_names;
    for (const elf::SectionHeader& header : headers) {
        ElfSection section;
        section.name = in.text(uint64_t{names.offset} + header.name);
        section.address = header.address;
        section.size = header.size;
        section.has_bytes = header.type != section_nobits;
        // A nobits section has a size but no bytes in the file, so its offset must not be read.
        if (section.has_bytes && header.type != 0) section.bytes = in.slice(header.offset, header.size);
        // Unnamed sections are added too, since symbols refer to sections by header index. The
        // name is copied before the move below empties it.
        section_names.push_back(section.name);
        if (!section.name.empty()) image.sections[section.name] = std::move(section);
    }

    for (const elf::SectionHeader& header : headers) {
        if (header.type != section_symtab) continue;
        if (header.entry_size < 16 || header.link >= headers.size()) throw std::runtime_error("ELF symbol table is malformed");
        const elf::SectionHeader& strings = headers[header.link];
        // Entry 0 is the reserved null symbol, so the walk starts one entry in. With 16-byte
        // entries and a size of 48 it reads offsets 16 and 32.
        for (uint32_t at = header.entry_size; at + 16 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            const std::string name = in.text(uint64_t{strings.offset} + in.u32(entry));
            const uint32_t value = in.u32(entry + 4);
            const uint32_t size = in.u32(entry + 8);
            const uint8_t info = in.u8(entry + 12);
            const uint16_t section_index = in.u16(entry + 14);
            if (name.empty()) continue;
            image.symbols[name] = value;
            // The low four bits of info are the type: 0x12 is a global function. Reserved indexes
            // such as 0xFFF1 for absolute symbols fail the range test.
            if ((info & 0xF) == symbol_type_func && section_index < section_names.size()) {
                image.functions.push_back({name, value, size, section_names[section_index]});
            }
        }
    }
    std::sort(image.functions.begin(), image.functions.end(),
              [](const ElfFunction& a, const ElfFunction& b) { return a.address < b.address; });
    return image;
}

ElfImage read_elf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_elf(bytes);
}

}  // namespace vorn::demo
