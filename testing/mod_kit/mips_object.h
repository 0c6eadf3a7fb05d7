// A reader of 32-bit big-endian MIPS ELF files, relocatable objects as the
// cross compiler writes them and linked programs alike: section headers and
// contents, the symbol table, and the REL relocations of each section.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vorn::testing::mod_kit {

constexpr uint32_t elf_progbits = 1;
constexpr uint32_t elf_nobits = 8;
constexpr uint32_t elf_flag_alloc = 2;
constexpr uint16_t elf_undefined_section = 0;
constexpr uint8_t elf_function_symbol = 2;

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t alignment = 0;
    std::vector<uint8_t> bytes;  // empty for uninitialized data
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint16_t section = 0;  // index into MipsElf::sections, or a reserved index
};

struct ElfReloc {
    uint32_t offset = 0;  // in the section it patches
    uint8_t type = 0;     // R_MIPS_*
    uint32_t symbol = 0;  // index into MipsElf::symbols
};

struct MipsElf {
    std::vector<ElfSection> sections;  // in file order, index 0 the null section
    std::vector<ElfSymbol> symbols;    // in table order, index 0 the null symbol
    std::map<size_t, std::vector<ElfReloc>> relocs;  // by the index of the section they patch

    // The first symbol of the name; throws when there is none.
    const ElfSymbol& symbol(const std::string& name) const;
};

// Throws std::runtime_error naming the fault for anything that is not a
// well-formed 32-bit big-endian ELF file.
MipsElf parse_mips_elf(std::span<const uint8_t> file);
MipsElf read_mips_elf(const std::filesystem::path& path);

// A big-endian word of a byte buffer.
uint32_t load_be32(std::span<const uint8_t> bytes, size_t offset);
void store_be32(std::span<uint8_t> bytes, size_t offset, uint32_t value);

}  // namespace vorn::testing::mod_kit
