/*
 * Prepares a recompiler run and judges what it produced. fill_config_template puts the ROM and
 * output paths into a TOML template as quoted strings. After the run, validate_recompiler_output
 * goes through the log and then the output folder, and throws SetupError at the first problem it
 * recognises. hash_tree and compare_trees allow a stricter check: a folder becomes a table of
 * names and digests, and two tables are compared with the differences listed instead of thrown.
 */
#include "setup/recompiler_config.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "setup/command.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace fs = std::filesystem;

namespace {

// Compared with a lowercased line, so these must stay lowercase. The space at the end demands that
// the word ends there: "errors" alone does not match "error ".
constexpr std::array<std::string_view, 4> diagnostic_patterns = {"unhandled ", "error ", "failed ",
                                                                  "no function found"};
// The recompiler's lines that report and go on: each shows a function's
// name, which may itself end in a pattern word (printError, loadFailed).
constexpr std::array<std::string_view, 2> report_line_starts = {"[Info] ", "Tail call in "};
constexpr std::array<std::string_view, 3> required_files = {"funcs.h", "vrt_overlays.inl", "lookup.cpp"};
constexpr std::string_view entry_point_marker = "VRT_FUNC void vrt_entrypoint(";
constexpr std::string_view section_table_marker = "static SectionTableEntry section_table[]";

[[noreturn]] void incomplete(const std::string& what) {
    throw SetupError("Recompiler output is incomplete: " + what);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Goes line by line so that the exemption of a report line covers that line only, and so that the
// message can quote the offending line as written. The last line may lack a newline.
void check_log(std::string_view log) {
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos) {
            end = log.size();
        }
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        if (std::any_of(report_line_starts.begin(), report_line_starts.end(),
                        [&](std::string_view report) { return line.starts_with(report); })) {
            continue;
        }
        const std::string lower = ascii_lower(line);
        for (std::string_view pattern : diagnostic_patterns) {
            if (lower.find(pattern) != std::string::npos) {
                throw SetupError("Recompiler diagnostic rejected: " + std::string(line));
            }
        }
    }
}

bool is_nonempty_regular_file(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error))) {
        return false;
    }
    const auto size = fs::file_size(path, error);
    // A failed file_size returns the largest value rather than 0, so the error has to be tested as
    // well.
    return !error && size != 0;
}

}  // namespace

// Writes a TOML basic string: C:\roms becomes "C:\\roms" with its quotes. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 text whole.
std::string toml_quote(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (char c : text) {
        // Plain char may be signed; a UTF-8 byte such as 0xC3 would then be negative and pass for
        // a control character below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': quoted += "\\t"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(byte));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

void replace_placeholder(std::string& text, std::string_view placeholder, const std::string& value) {
    // The quotes belong to the token because toml_quote brings its own; replacing the bare name
    // would double them.
    const std::string token = "\"" + std::string(placeholder) + "\"";
    const std::size_t first = text.find(token);
    if (first == std::string::npos || text.find(token, first + 1) != std::string::npos) {
        throw SetupError("Config template must contain " + token + " exactly once");
    }
    text.replace(first, token.size(), toml_quote(value));
}

std::string fill_config_template(std::string_view config_template, const fs::path& rom, const fs::path& output_dir) {
    std::string config(config_template);
    replace_placeholder(config, "@ROM@", path_to_utf8(rom));
    replace_placeholder(config, "@OUTPUT@", path_to_utf8(output_dir));
    return config;
}

// "funcs_0.c" counts, while "funcs.h" and "lookup.cpp" do not.
bool is_generated_source_name(std::string_view name) {
    return name.size() > 5 && name.starts_with("funcs_") && name.ends_with(".c");
}

void validate_recompiler_output(const fs::path& output_dir, std::string_view log) {
    // The log goes first, so that a reported diagnostic is shown rather than the missing file it
    // may have caused.
    check_log(log);
    for (std::string_view name : required_files) {
        if (!is_nonempty_regular_file(output_dir / name)) {
            incomplete(std::string(name));
        }
    }
    bool any_source = false;
    bool entry_point_found = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(output_dir)) {
        const std::string name = path_to_utf8(entry.path().filename());
        if (!is_generated_source_name(name)) {
            continue;
        }
        any_source = true;
        if (fs::file_size(entry.path()) == 0) {
            incomplete(name);
        }
        // Once the marker is found, later files are no longer read, but they are still checked for
        // being empty.
        if (!entry_point_found) {
            entry_point_found = read_file(entry.path()).find(entry_point_marker) != std::string::npos;
        }
    }
    if (!any_source) {
        incomplete("no funcs_*.c");
    }
    if (!entry_point_found) {
        throw SetupError("Entrypoint was not emitted");
    }
    if (read_file(output_dir / "vrt_overlays.inl").find(section_table_marker) == std::string::npos) {
        throw SetupError("Section registration table was not emitted");
    }
}

// Covers the files directly in `dir`; subfolders are not entered, so the bare file name is a
// unique key.
FileTable hash_tree(const fs::path& dir) {
    FileTable table;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            table[path_to_utf8(entry.path().filename())] = file_sha256(entry.path());
        }
    }
    return table;
}

// An empty result means the tables are equal. Otherwise missing names come first, then unexpected
// ones, then changed hashes: expected {a:1, b:2} against actual {b:3, c:4} gives "missing a",
// "unexpected c", "hash differs: b".
std::vector<std::string> compare_trees(const FileTable& expected, const FileTable& actual) {
    std::vector<std::string> differences;
    for (const auto& [name, hash] : expected) {
        if (!actual.contains(name)) {
            differences.push_back("missing " + name);
        }
    }
    for (const auto& [name, hash] : actual) {
        if (!expected.contains(name)) {
            differences.push_back("unexpected " + name);
        }
    }
    for (const auto& [name, hash] : expected) {
        const auto found = actual.find(name);
        // A name absent from `actual` was already listed as missing, so it is passed over here.
        if (found != actual.end() && found->second != hash) {
            differences.push_back("hash differs: " + name);
        }
    }
    return differences;
}

}  // namespace vorn::setup
