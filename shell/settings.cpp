#include "shell/settings.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <new>
#include <optional>
#include <string_view>

namespace vorn::shell {
namespace {

constexpr std::string_view config_prefix = "--config=";

// Numbers are read in the "C" locale whatever locale the process has set, so
// that "1.5" means one and a half also after a library switched LC_NUMERIC.
locale_t c_locale() {
    static const locale_t locale = [] {
        const locale_t made = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
        return made;
    }();
    return locale;
}

bool is_trimmed_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_trimmed_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text as one number in the "C" locale, if it reads as one.
std::optional<double> whole_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(text.c_str(), &end, c_locale());
    // A stored NUL byte ends the C string early; it counts as text left over.
    if (end == text.c_str() || end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
    return value;
}

}  // namespace

void Settings::store(std::string key, std::string value) {
    if (const std::optional<double> number = whole_number(value)) {
        numbers_.insert_or_assign(key, *number);
    } else {
        numbers_.erase(key);
    }
    values_.insert_or_assign(std::move(key), std::move(value));
}

void Settings::parse_command_line(int argc, char** argv) {
    if (argv == nullptr) return;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view argument = argv[i];
        if (argument.size() <= config_prefix.size() || !argument.starts_with(config_prefix)) continue;
        const std::string_view assignment = argument.substr(config_prefix.size());
        const size_t equals = assignment.find('=');
        if (equals == std::string_view::npos) continue;
        store(std::string(assignment.substr(0, equals)), std::string(assignment.substr(equals + 1)));
    }
}

void Settings::parse_text(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        line = line.substr(0, line.find('#'));
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        store(std::string(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))));
    }
}

std::string Settings::get_string(const std::string& key, const std::string& fallback) const {
    const auto found = values_.find(key);
    return found == values_.end() ? fallback : found->second;
}

double Settings::get_number(std::string_view key, double fallback) const {
    const auto found = numbers_.find(key);
    return found == numbers_.end() ? fallback : found->second;
}

uint64_t Settings::get_count(const char* key) const {
    if (key == nullptr) return 0;
    const double value = get_number(key, 0);
    if (!(value > 0)) return 0;
    // 2^64 and above (infinity too) have no uint64 value; they saturate.
    constexpr double two_to_64 = 18446744073709551616.0;
    if (value >= two_to_64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}

}  // namespace vorn::shell
