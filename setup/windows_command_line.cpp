/*
 * Builds the two texts that starting a Windows process takes: a single quoted command line and an
 * environment block. The command line stays in UTF-8, while the block is assembled in UTF-16
 * through the decoder here. The functions share no state and call no system function, so a result
 * depends on the arguments alone.
 */
#include "setup/windows_command_line.h"

#include <cstdint>

namespace vorn::setup {

std::string quote_argument(const std::string& argument) {
    // An empty argument must be quoted or it would vanish from the line. Backslashes alone need no
    // quoting, so C:\a\b passes unchanged.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    // Backslashes are counted and held back, because how many to write depends on the character
    // after the run.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Doubling the run keeps its backslashes literal and the extra one escapes the quote:
            // one backslash before a quote becomes three.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // A run at the end stands before the closing quote, so it is doubled; otherwise its last
    // backslash would escape that quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string command_line(const Command& command) {
    std::string line = quote_argument(path_to_utf8(command.program));
    for (const std::string& argument : command.args) {
        line.push_back(' ');
        line += quote_argument(argument);
    }
    return line;
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point or U+FFFD and
// advances i past the bytes used (one byte for an invalid sequence).
char32_t decode_utf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text costs one byte, so the bytes after it are still
    // decoded on their own.
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 yields 0,
    // below the three-byte minimum 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return code;
}

char16_t ascii_lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// True when the first `count` units of both texts are equal ignoring ASCII case
// (a text shorter than `count` only matches one of the same length).
bool equal_prefix_ignoring_case(const std::u16string& a, const std::u16string& b, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const char16_t x = k < a.size() ? a[k] : u'\0';
        const char16_t y = k < b.size() ? b[k] : u'\0';
        if (ascii_lower(x) != ascii_lower(y)) return false;
        // Both texts ended together here, since a position past the end reads as NUL.
        if (x == u'\0') return true;
    }
    return true;
}

}  // namespace

std::u16string utf8_to_wide(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = decode_utf8(text, i);
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and
            // 0xDE00.
            wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

std::u16string windows_environment_block(const std::vector<std::u16string>& inherited,
                                         const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::u16string> entries;
    std::vector<std::size_t> name_lengths;  // name plus "=" of each override
    for (const auto& [name, value] : overrides) {
        std::u16string wide_name = utf8_to_wide(name);
        // Counting the "=" makes the whole name match: an override of PATH drops Path=... but
        // keeps PATHEXT=...
        name_lengths.push_back(wide_name.size() + 1);
        entries.push_back(wide_name + u"=" + utf8_to_wide(value));
    }
    std::u16string block;
    for (const std::u16string& entry : inherited) {
        bool overridden = false;
        for (std::size_t k = 0; k < entries.size() && !overridden; ++k) {
            overridden = equal_prefix_ignoring_case(entries[k], entry, name_lengths[k]);
        }
        if (overridden) continue;
        block += entry;
        block.push_back(u'\0');
    }
    for (const std::u16string& entry : entries) {
        block += entry;
        block.push_back(u'\0');
    }
    block.push_back(u'\0');
    return block;
}

}  // namespace vorn::setup
