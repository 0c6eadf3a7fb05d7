// The symbol list: the ROM's code sections and the functions in each
// (format: README.md), and the recompiler context built from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Vrc/src/symbol_context.h"

namespace vrc_tool {

struct ListedFunction {
    std::string name;
    uint32_t vram = 0;
    uint32_t size = 0;
};

struct ListedSection {
    std::string name;
    uint32_t rom = 0;
    uint32_t vram = 0;
    uint32_t size = 0;
    std::vector<ListedFunction> functions;
};

// The name every symbol list must give the game's entry function.
inline constexpr const char* entrypoint_name = "vrt_entrypoint";

// Reads and checks the list's own consistency. ToolError on any fault.
std::vector<ListedSection> read_symbol_list(const std::filesystem::path& path);

// One non-relocatable section per listed section, in list order, and its
// functions sorted by address with their words from the ROM. Checks that
// every section lies inside the ROM; `list_file` names the list in messages.
Vrc::SymbolContext build_context(const std::vector<ListedSection>& sections, std::vector<uint8_t> rom,
                                 const std::string& list_file);

}  // namespace vrc_tool
