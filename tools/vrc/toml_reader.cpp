/*
 * Turns a TOML file into checked values and reports what it rejects as a ToolError naming the file
 * or table concerned. parse_toml_file gets its text through read_input, and the caller then hands
 * the parsed table to the key helpers. The helpers share no state, and `where` serves only their
 * messages. required_table returns a reference into the parsed tree, so the root table must
 * outlive it.
 */
#include "tools/vrc/toml_reader.h"

#include <fmt/format.h>

#include <sstream>

#include "files/files.h"
#include "tools/vrc/tool_error.h"

namespace vrc_tool {

std::string read_input(const std::filesystem::path& path) {
    try {
        return vorn::files::read_text(path, input_size_limit);
    } catch (const vorn::files::Error& error) {
        // A missing file keeps the short form; other causes are named.
        throw ToolError(error.fault() == vorn::files::Fault::missing
                            ? fmt::format("Cannot read {}", path.string())
                            : fmt::format("Cannot read {}: {}", path.string(), error.cause()));
    }
}

toml::table parse_toml_file(const std::filesystem::path& path) {
    const std::string text = read_input(path);
    try {
        return toml::parse(text, path.string());
    } catch (const toml::parse_error& parse_error) {
        const auto& where = parse_error.source().begin;
        throw ToolError(fmt::format("{}:{}:{}: {}", path.string(), where.line, where.column,
                                    parse_error.description()));
    }
}

void refuse_unknown_keys(const toml::table& table, std::initializer_list<std::string_view> known,
                         const std::string& where) {
    // Only the direct keys of this table are checked, so a nested table needs its own call and
    // list.
    for (const auto& [key, value] : table) {
        bool found = false;
        for (std::string_view name : known) found = found || key.str() == name;
        if (!found) throw ToolError(fmt::format("{}: unknown key \"{}\"", where, key.str()));
    }
}

const toml::table& required_table(const toml::table& parent, std::string_view key, const std::string& where) {
    // as_table() is null for an absent key and for one of another type, so `input = 3` is reported
    // as missing too.
    const toml::table* table = parent[key].as_table();
    if (table == nullptr) throw ToolError(fmt::format("{}: missing table [{}]", where, key));
    return *table;
}

std::string required_string(const toml::table& table, std::string_view key, const std::string& where) {
    // An absent key and a non-string value share one message; an empty string passes.
    const auto value = table[key].value<std::string>();
    if (!value) throw ToolError(fmt::format("{}: \"{}\" must be a string", where, key));
    return *value;
}

namespace {
uint32_t checked_u32(const toml::node& node, std::string_view key, const std::string& where) {
    const auto* integer = node.as_integer();
    // The range is tested before narrowing, since the cast would turn 0x100000000 into 0.
    if (integer == nullptr || integer->get() < 0 || integer->get() > 0xFFFFFFFFll) {
        throw ToolError(fmt::format("{}: \"{}\" must be an integer from 0 to 0xFFFFFFFF", where, key));
    }
    return static_cast<uint32_t>(integer->get());
}
}  // namespace

uint32_t required_u32(const toml::table& table, std::string_view key, const std::string& where) {
    const toml::node* node = table.get(key);
    if (node == nullptr) throw ToolError(fmt::format("{}: missing \"{}\"", where, key));
    return checked_u32(*node, key, where);
}

uint32_t optional_u32(const toml::table& table, std::string_view key, uint32_t fallback, const std::string& where) {
    const toml::node* node = table.get(key);
    // The fallback covers an absent key only; a bad value still throws.
    return node == nullptr ? fallback : checked_u32(*node, key, where);
}

}  // namespace vrc_tool
