// The application's whole configuration: key to text value, filled once at
// start-up from the command line (or from "key=value" text) and read through
// typed getters. A key that was not given reads as the getter's fallback.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vorn::shell {

class Settings {
public:
    // Adds every "--config=<key>=<value>" argument from index 1 on; the last
    // occurrence of a key wins, anything else is skipped without a message.
    void parse_command_line(int argc, char** argv);
    // Adds the "key=value" lines of a text; '#' starts a comment anywhere,
    // blanks, tabs and carriage returns around key and value are dropped.
    void parse_text(const std::string& text);

    // The stored value (also when empty), else `fallback`.
    std::string get_string(const std::string& key, const std::string& fallback) const;
    // The stored value when it reads as one whole number in the "C" locale
    // (leading white space allowed, hexadecimal, infinity and not-a-number
    // forms accepted, nothing after it, no range error), else `fallback`.
    double get_number(std::string_view key, double fallback) const;
    // get_number(key, 0) as a count: 0 for zero, negative and not-a-number,
    // the fraction dropped, UINT64_MAX from 2^64 up (infinity included).
    uint64_t get_count(const char* key) const;

    const std::map<std::string, std::string>& values() const { return values_; }

private:
    // Every assignment goes through here, so that a value is read as a
    // number once, when it is stored, and not at every frame's reads.
    void store(std::string key, std::string value);

    std::map<std::string, std::string> values_;
    // Shorter keys first, so that most comparisons of a lookup (done several
    // times a frame) are one of lengths; any strict order serves a lookup.
    struct ShorterFirst {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    // The values that read as numbers, by their keys.
    std::map<std::string, double, ShorterFirst> numbers_;
};

}  // namespace vorn::shell
