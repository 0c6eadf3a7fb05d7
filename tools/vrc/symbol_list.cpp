/*
 * Turns a TOML symbol list into the context the recompiler works on, in two stages.
 * read_symbol_list parses the file and checks what can be judged from the list alone: keys, names,
 * alignment, ranges and duplicates. build_context then brings in the ROM bytes, checks each
 * section against them and cuts out each function's words. The second stage relies on the first,
 * because it does not check again that functions lie inside their sections. Faults found here are
 * thrown as ToolError with a message that names the list file.
 */
#include "tools/vrc/symbol_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tools/vrc/tool_error.h"
#include "tools/vrc/toml_reader.h"

namespace vrc_tool {
namespace {

// The spelled-out ASCII ranges keep the answer independent of the locale, unlike isalpha. A
// keyword such as int passes, since c_function_name puts a prefix in front of it.
bool is_c_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool is_control(char c) {
    // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative, compare
    // below 0x20 and count as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The generated C shows each section's name in a comment: a control
// character (a line end, a NUL) or a comment delimiter there would break
// the file.
bool fits_a_comment(const std::string& name) {
    return std::none_of(name.begin(), name.end(), is_control) && name.find("/*") == std::string::npos &&
           name.find("*/") == std::string::npos;
}

// The name as a message shows it: control characters as \xNN.
std::string shown(const std::string& name) {
    std::string text;
    for (char c : name) {
        text += is_control(c) ? fmt::format("\\x{:02X}", static_cast<unsigned char>(c)) : std::string(1, c);
    }
    return text;
}

// A missing key gives null, which the callers read as having no entries; a value of another type
// is an error. Once this check has passed each element is a table, so callers dereference
// as_table() without testing it.
const toml::array* optional_array(const toml::table& table, std::string_view key, const std::string& where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return nullptr;
    const toml::array* array = node->as_array();
    if (array == nullptr || !array->is_array_of_tables()) {
        throw ToolError(fmt::format("{}: \"{}\" must be an array of tables ([[{}]])", where, key, key));
    }
    return array;
}

ListedFunction read_function(const toml::table& table, const std::string& where) {
    refuse_unknown_keys(table, {"name", "vram", "size"}, where);
    ListedFunction function;
    function.name = required_string(table, "name", where);
    function.vram = required_u32(table, "vram", where);
    function.size = required_u32(table, "size", where);
    if (!is_c_identifier(function.name)) {
        throw ToolError(fmt::format("{}: \"{}\" is not a C identifier", where, shown(function.name)));
    }
    // A size of 0 is a multiple of 4, so it needs its own test; build_context divides the size by
    // 4 to count the words.
    if (function.vram % 4 != 0 || function.size % 4 != 0 || function.size == 0) {
        throw ToolError(fmt::format("{}: {} must start on a word and hold at least one whole word", where,
                                    function.name));
    }
    return function;
}

ListedSection read_section(const toml::table& table, const std::string& where) {
    refuse_unknown_keys(table, {"name", "rom", "vram", "size", "function"}, where);
    ListedSection section;
    section.name = required_string(table, "name", where);
    if (!fits_a_comment(section.name)) {
        throw ToolError(fmt::format("{}: the section name \"{}\" holds a control character, \"/*\" or \"*/\"", where,
                                    shown(section.name)));
    }
    section.rom = required_u32(table, "rom", where);
    section.vram = required_u32(table, "vram", where);
    section.size = required_u32(table, "size", where);
    if (section.rom % 4 != 0 || section.vram % 4 != 0 || section.size % 4 != 0) {
        throw ToolError(fmt::format("{}: rom, vram and size must be multiples of 4", where));
    }
    // The sum needs 64 bits: vram 0xFFFFFFF0 with size 0x10 ends exactly at 0x100000000 and is
    // accepted, while size 0x14 is refused. In 32 bits both would wrap to a small number and pass.
    if (uint64_t{section.vram} + section.size > 0x100000000ull) {
        throw ToolError(fmt::format("{}: the section passes the end of the address space", where));
    }
    if (const toml::array* functions = optional_array(table, "function", where)) {
        for (size_t k = 0; k < functions->size(); ++k) {
            const std::string function_where = fmt::format("{}, function {}", where, k + 1);
            ListedFunction function = read_function(*functions->at(k).as_table(), function_where);
            // build_context depends on this check to keep its copy within the section's ROM bytes.
            // A function may end exactly where its section ends.
            if (function.vram < section.vram ||
                uint64_t{function.vram} + function.size > uint64_t{section.vram} + section.size) {
                throw ToolError(fmt::format("{}: {} lies outside section {}", function_where, function.name,
                                            section.name));
            }
            section.functions.push_back(std::move(function));
        }
    }
    return section;
}

}  // namespace

std::string c_function_name(const std::string& listed_name) {
    if (listed_name == entrypoint_name || listed_name == pointer_function_name) return listed_name;
    return std::string(c_name_prefix) + listed_name;
}

// Takes off one prefix at most, so a function listed as vrc_fn_x, which becomes vrc_fn_vrc_fn_x in
// C, comes back whole. The result views the caller's characters and must not outlive them.
std::string_view listed_function_name(std::string_view c_name) {
    if (c_name.starts_with(c_name_prefix)) c_name.remove_prefix(c_name_prefix.size());
    return c_name;
}

std::vector<ListedSection> read_symbol_list(const std::filesystem::path& path) {
    const toml::table root = parse_toml_file(path);
    const std::string file = path.string();
    refuse_unknown_keys(root, {"section"}, file);
    const toml::array* array = optional_array(root, "section", file);
    if (array == nullptr || array->empty()) throw ToolError(fmt::format("{}: no [[section]]", file));
    // Keeps each section's index below section_event; build_context stores that index in 16 bits.
    if (array->size() >= Vrc::section_event) throw ToolError(fmt::format("{}: too many sections", file));
    std::vector<ListedSection> sections;
    std::set<std::string> section_names, function_names;
    for (size_t k = 0; k < array->size(); ++k) {
        const std::string where = fmt::format("{}: section {}", file, k + 1);
        ListedSection section = read_section(*array->at(k).as_table(), where);
        if (!section_names.insert(section.name).second) {
            throw ToolError(fmt::format("{}: section name \"{}\" is used twice", where, section.name));
        }
        // Function names must be unique over the whole list, but start addresses only within one
        // section. Sections may share addresses, so functions_by_vram holds several indices per
        // address.
        std::set<uint32_t> addresses;
        for (const ListedFunction& function : section.functions) {
            if (!function_names.insert(function.name).second) {
                throw ToolError(fmt::format("{}: function name \"{}\" is used twice", where, function.name));
            }
            if (!addresses.insert(function.vram).second) {
                throw ToolError(fmt::format("{}: two functions start at 0x{:08X}", where, function.vram));
            }
        }
        sections.push_back(std::move(section));
    }
    // Names are unique, so present means exactly once.
    for (const char* required : {entrypoint_name, pointer_function_name}) {
        if (!function_names.contains(required)) {
            throw ToolError(fmt::format("{}: exactly one function must be named \"{}\"", file, required));
        }
    }
    return sections;
}

Vrc::SymbolContext build_context(const std::vector<ListedSection>& sections, std::vector<uint8_t> rom,
                                 const std::string& list_file) {
    Vrc::SymbolContext context;
    context.rom = std::move(rom);
    context.section_functions.resize(sections.size());
    for (size_t s = 0; s < sections.size(); ++s) {
        const ListedSection& listed = sections[s];
        if (uint64_t{listed.rom} + listed.size > context.rom.size()) {
            throw ToolError(fmt::format("{}: section {} (ROM 0x{:X}, 0x{:X} bytes) lies outside the ROM of 0x{:X} bytes",
                                        list_file, listed.name, listed.rom, listed.size, context.rom.size()));
        }
        Vrc::Section section;
        section.rom_addr = listed.rom;
        section.ram_addr = listed.vram;
        section.size = listed.size;
        section.name = listed.name;
        context.sections.push_back(section);

        // Sorts a copy because the caller's sections are const. The indices pushed below therefore
        // rise with the address inside each section.
        std::vector<ListedFunction> functions = listed.functions;
        std::sort(functions.begin(), functions.end(),
                  [](const ListedFunction& a, const ListedFunction& b) { return a.vram < b.vram; });
        for (const ListedFunction& listed_function : functions) {
            Vrc::Function function;
            function.vram = listed_function.vram;
            // The function lies as far into the section in ROM as in memory: with rom 0x1000 and
            // vram 0x80000400, a function at 0x80000408 is read from ROM 0x1008.
            function.rom = listed.rom + (listed_function.vram - listed.vram);
            function.name = c_function_name(listed_function.name);
            function.section_index = static_cast<uint16_t>(s);
            function.words.resize(listed_function.size / 4);
            // The bytes keep their ROM order, with no swap to the host's order, so code that reads
            // these words as numbers must allow for that.
            std::memcpy(function.words.data(), context.rom.data() + function.rom, listed_function.size);
            const size_t index = context.functions.size();
            context.functions.push_back(std::move(function));
            context.functions_by_vram[listed_function.vram].push_back(index);
            context.section_functions[s].push_back(index);
        }
    }
    return context;
}

}  // namespace vrc_tool
