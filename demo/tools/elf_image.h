// Reads the parts of the demo cartridge's linked program (a 32-bit
// big-endian MIPS ELF file) that the ROM packer needs: section contents and
// addresses, and the function symbols.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vorn::demo {

struct ElfSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool has_bytes = false;  // false for uninitialized data
    std::vector<uint8_t> bytes;
};

struct ElfFunction {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    std::string section;  // name of the section that holds it
};

struct ElfImage {
    std::map<std::string, ElfSection> sections;
    std::vector<ElfFunction> functions;  // in address order
    std::map<std::string, uint32_t> symbols;  // every named symbol's value

    const ElfSection& section(const std::string& name) const;
};

// Throws std::runtime_error naming the fault for anything that is not a
// well-formed 32-bit big-endian ELF file.
ElfImage parse_elf(const std::vector<uint8_t>& file);
ElfImage read_elf(const std::filesystem::path& path);

}  // namespace vorn::demo
