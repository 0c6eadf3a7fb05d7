// The symbol list: the ROM's code sections and the functions in each
// (format: README.md), and the recompiler context built from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// The names every symbol list must give two functions, which the module's
// main source calls by name: the game's entry, and the function the host
// calls with a position in a0 and a1.
inline constexpr const char* entrypoint_name = "vrt_entrypoint";
inline constexpr const char* pointer_function_name = "vorn_pointer_function";

// The generated C defines every other function under its listed name behind
// this prefix, which nothing the module's C sees uses: a game may name its
// functions exit, memcpy, sqrtf, _init or int without meeting the C library,
// the compilers' built-in knowledge of it, the linker's own symbols or a
// keyword, and the symbol list keeps the game's names.
inline constexpr std::string_view c_name_prefix = "vrc_fn_";

// The identifier of a listed function in the generated C, and back.
std::string c_function_name(const std::string& listed_name);
std::string_view listed_function_name(std::string_view c_name);

// Reads and checks the list's own consistency. ToolError on any fault.
std::vector<ListedSection> read_symbol_list(const std::filesystem::path& path);

// One non-relocatable section per listed section, in list order, and its
// functions sorted by address with their words from the ROM, named by their
// C identifiers. Checks that
// every section lies inside the ROM; `list_file` names the list in messages.
Vrc::SymbolContext build_context(const std::vector<ListedSection>& sections, std::vector<uint8_t> rom,
                                 const std::string& list_file);

}  // namespace vrc_tool
