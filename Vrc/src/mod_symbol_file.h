// The mod symbol file ("mod_syms.bin", version 1): where a code mod's
// sections and functions are in "mod_binary.bin", how they are relocated and
// what the mod imports, exports, raises, listens to, replaces and hooks.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "Vrc/src/symbol_context.h"

namespace Vrc {

struct SymbolFileHeader {
    char magic[8];
    uint32_t version;
    uint32_t num_sections;
    uint32_t num_dependencies;
    uint32_t num_imports;
    uint32_t num_dependency_events;
    uint32_t num_replacements;
    uint32_t num_exports;
    uint32_t num_callbacks;
    uint32_t num_events;
    uint32_t num_hooks;
    uint32_t string_data_size;
};
static_assert(sizeof(SymbolFileHeader) == 52);

struct SymbolFileSection {
    uint32_t flags;
    uint32_t file_offset;
    uint32_t vram;
    uint32_t size;
    uint32_t bss_size;
    uint32_t num_functions;
    uint32_t num_relocs;
};
static_assert(sizeof(SymbolFileSection) == 28);

struct SymbolFileFunction {
    uint32_t section_offset;
    uint32_t size;
};
struct SymbolFileReloc {
    uint32_t section_offset;
    uint32_t type;
    uint32_t target;
    uint32_t target_section;
};
struct SymbolFileDependency {
    uint32_t reserved;
    uint32_t name_start;
    uint32_t name_size;
};
struct SymbolFileImport {
    uint32_t name_start;
    uint32_t name_size;
    uint32_t dependency_index;
};
struct SymbolFileDependencyEvent {
    uint32_t name_start;
    uint32_t name_size;
    uint32_t dependency_index;
};
using SymbolFileReplacement = Replacement;
struct SymbolFileExport {
    uint32_t function_index;
    uint32_t name_start;
    uint32_t name_size;
};
struct SymbolFileCallback {
    uint32_t dependency_event_index;
    uint32_t function_index;
};
struct SymbolFileEvent {
    uint32_t name_start;
    uint32_t name_size;
};
using SymbolFileHook = Hook;

enum class SymbolFileResult {
    Success = 0,
    NotSymbolFile = 1,
    UnsupportedVersion = 2,
    Malformed = 3,
    CodeOutOfRange = 4,
};

// Where a function's bytes lie in "mod_binary.bin" (offset kept in 64 bits so
// that a wrapped 32-bit sum cannot pass the range check).
struct FunctionExtent {
    uint64_t offset;
    uint32_t size;
};

// Reads both files into out; on any result but Success, out is a default
// context.
SymbolFileResult read_mod_symbol_file(std::span<const uint8_t> symbol_bytes, std::span<const uint8_t> code_bytes,
                                      const std::unordered_map<uint32_t, uint16_t>& base_sections,
                                      SymbolContext& out);

// The table reader behind read_mod_symbol_file, called after the magic and
// version were accepted. Function words are not allocated here: the extent of
// every function is returned in function_extents (one per function), and the
// caller copies the words once it has checked them against the code.
bool read_mod_symbol_file_v1(std::span<const uint8_t> symbol_bytes,
                             const std::unordered_map<uint32_t, uint16_t>& base_sections, SymbolContext& out,
                             std::vector<FunctionExtent>& function_extents);

// The file bytes for a context, or an empty vector after an internal error.
std::vector<uint8_t> write_mod_symbol_file(const SymbolContext& context);

}  // namespace Vrc
