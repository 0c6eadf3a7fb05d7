#include <string_view>

#include "libvrt/src/value_types.h"

namespace vrt {

namespace {

constexpr uint32_t max_version_part = 65535;

// Reads the decimal digits at the start of text into value. Fails when there
// is no digit or the number exceeds the largest version part. `used` gets the
// number of digits read.
bool parse_part(std::string_view text, uint32_t& value, size_t& used) {
    uint32_t result = 0;
    size_t count = 0;
    while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
        result = result * 10 + static_cast<uint32_t>(text[count] - '0');
        if (result > max_version_part) {
            return false;
        }
        ++count;
    }
    if (count == 0) {
        return false;
    }
    value = result;
    used = count;
    return true;
}

// A part that must span the whole text.
bool parse_whole_part(std::string_view text, uint32_t& value) {
    size_t used = 0;
    return parse_part(text, value, used) && used == text.size();
}

}  // namespace

bool Version::from_string(const std::string& text, Version& out) {
    const std::string_view view(text);
    const size_t first_dot = view.find('.');
    if (first_dot == std::string_view::npos || first_dot + 1 == view.size()) {
        return false;
    }
    const size_t second_dot = view.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return false;
    }

    Version parsed;
    size_t patch_digits = 0;
    const std::string_view rest = view.substr(second_dot + 1);
    if (!parse_whole_part(view.substr(0, first_dot), parsed.major) ||
        !parse_whole_part(view.substr(first_dot + 1, second_dot - first_dot - 1), parsed.minor) ||
        !parse_part(rest, parsed.patch, patch_digits)) {
        return false;
    }
    const std::string_view suffix = rest.substr(patch_digits);
    if (!suffix.empty() && suffix.front() != '+' && suffix.front() != '-') {
        return false;
    }
    parsed.suffix = std::string(suffix);
    out = std::move(parsed);
    return true;
}

}  // namespace vrt
