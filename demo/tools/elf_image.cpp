#include "demo/tools/elf_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorn::demo {
namespace {

constexpr uint32_t section_nobits = 8;
constexpr uint32_t section_symtab = 2;
constexpr uint8_t symbol_type_func = 2;

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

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
        return {bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes_.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    }

private:
    const std::vector<uint8_t>& bytes_;
};

struct SectionHeader {
    uint32_t name, type, address, offset, size, link, entry_size;
};

}  // namespace

const ElfSection& ElfImage::section(const std::string& name) const {
    const auto found = sections.find(name);
    if (found == sections.end()) throw std::runtime_error("ELF file has no section " + name);
    return found->second;
}

ElfImage parse_elf(const std::vector<uint8_t>& file) {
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
        const uint64_t at = uint64_t{table} + uint64_t{k} * header_size;
        headers.push_back({in.u32(at), in.u32(at + 4), in.u32(at + 12), in.u32(at + 16), in.u32(at + 20),
                           in.u32(at + 24), in.u32(at + 36)});
    }
    const SectionHeader& names = headers[names_index];

    ElfImage image;
    std::vector<std::string> section_names;
    for (const SectionHeader& header : headers) {
        ElfSection section;
        section.name = in.text(uint64_t{names.offset} + header.name);
        section.address = header.address;
        section.size = header.size;
        section.has_bytes = header.type != section_nobits;
        if (section.has_bytes && header.type != 0) section.bytes = in.slice(header.offset, header.size);
        section_names.push_back(section.name);
        if (!section.name.empty()) image.sections[section.name] = std::move(section);
    }

    for (const SectionHeader& header : headers) {
        if (header.type != section_symtab) continue;
        if (header.entry_size < 16 || header.link >= headers.size()) throw std::runtime_error("ELF symbol table is malformed");
        const SectionHeader& strings = headers[header.link];
        for (uint32_t at = header.entry_size; at + 16 <= header.size; at += header.entry_size) {
            const uint64_t entry = uint64_t{header.offset} + at;
            const std::string name = in.text(uint64_t{strings.offset} + in.u32(entry));
            const uint32_t value = in.u32(entry + 4);
            const uint32_t size = in.u32(entry + 8);
            const uint8_t info = in.u8(entry + 12);
            const uint16_t section_index = in.u16(entry + 14);
            if (name.empty()) continue;
            image.symbols[name] = value;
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
