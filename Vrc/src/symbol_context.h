// In-memory model of one code module: sections, functions and their words,
// relocations, the module's bytes and its links to other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vrc {

// Pseudo-section indices that a relocation or symbol can carry.
inline constexpr uint16_t section_absolute = 0xFFFE;
// A symbol index paired with this value is a position in import_symbols, as get_reference_symbol
// shows.
inline constexpr uint16_t section_import = 0xFFFD;
// Here the position refers to event_symbols instead. add_event_symbol stores this value in both
// the symbol and its name entry.
inline constexpr uint16_t section_event = 0xFFFC;

struct Reloc {
    uint32_t address;
    uint32_t target_section_offset;
    uint32_t symbol_index;
    uint16_t target_section;
    uint8_t type;  // 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16
    bool reference_symbol;
};

struct Section {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> got_ram_addr;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    // On a little-endian host a word must be byte-swapped before its opcode or register fields can
    // be extracted.
    std::vector<uint32_t> words;  // big-endian byte order, as stored
    std::string name;
    uint16_t section_index = 0;
    bool stubbed = false;
    std::unordered_map<int32_t, std::string> function_hooks;
};

// No member has a default value, unlike in Section, so an object declared without braces holds
// indeterminate numbers.
struct RefSection {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    bool relocatable;
};

// An event is stored in this form too, with section_event, offset 0 and is_function set.
struct RefSymbol {
    std::string name;
    uint16_t section_index;
    uint32_t section_offset;
    bool is_function;
};

// The base class lets get_reference_symbol return an import through the same reference type as
// other symbols, without copying or slicing it.
struct ImportedFunction : RefSymbol {
    size_t dependency_index;
};

struct DependencyEvent {
    size_t dependency_index;
    std::string event_name;
};

struct Replacement {
    uint32_t function_index;
    uint32_t original_section_vrom;
    uint32_t original_vram;
    uint32_t flags;  // bit 0: force
};
// Four 4-byte fields without padding make 16 bytes; a field added or widened stops the build here.
static_assert(sizeof(Replacement) == 16);

struct Hook {
    uint32_t function_index;
    uint32_t original_section_vrom;
    uint32_t original_vram;
    uint32_t flags;  // bit 0: at_return
};
static_assert(sizeof(Hook) == 16);

struct EventCallback {
    size_t function_index;
    size_t dependency_event_index;
};

// The two values are the arguments of get_reference_symbol: the section index picks the list and
// the symbol index the position in it.
struct SymbolLookup {
    uint16_t section_index;
    size_t symbol_index;
};

// Entries refer to each other by position, not by pointer, so a copied context stays consistent in
// itself. Removing or reordering event_symbols would leave the positions in symbols_by_name
// pointing to the wrong entries.
struct SymbolContext {
    std::vector<RefSection> reference_sections;
    std::vector<RefSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolLookup> symbols_by_name;
    bool all_reference_sections_relocatable = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> reloc_section_remap;
    std::vector<uint8_t> rom;
    bool skip_reference_symbol_validation = true;
    bool lookup_all_calls = false;
    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportedFunction> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_event_names;
    std::vector<std::unordered_map<std::string, size_t>> dependency_import_names;
    std::vector<Replacement> replacements;
    std::vector<size_t> exported_functions;
    std::vector<EventCallback> callbacks;
    std::vector<RefSymbol> event_symbols;
    std::vector<Hook> hooks;
    bool trace_mode = false;

    SymbolContext() = default;
    // Being noexcept lets a growing std::vector move contexts; since the type can also be copied,
    // it would otherwise copy them.
    SymbolContext(SymbolContext&& other) noexcept;
    SymbolContext& operator=(SymbolContext&& other) noexcept;
    // Declaring the move operations suppresses the implicit copies, so both must be requested
    // explicitly.
    SymbolContext(const SymbolContext&) = default;
    SymbolContext& operator=(const SymbolContext&) = default;
    ~SymbolContext() = default;

    // Appending may reallocate event_symbols, which invalidates references to events obtained
    // earlier from get_reference_symbol.
    void add_event_symbol(const std::string& name);
    // The reference points into a vector of this context, so it must not outlive the context or a
    // change to that vector.
    const RefSymbol& get_reference_symbol(uint16_t section_index, size_t symbol_index) const;
};

}  // namespace Vrc
