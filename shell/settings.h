// The application's whole configuration: key to text value, filled once at
// start-up from the command line (or from "key=value" text) and read through
// typed getters. A key that was not given reads as the getter's fallback.
#pragma once

#include <cstdint>
#include <map>
#include <string>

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
    double get_number(const std::string& key, double fallback) const;
    // get_number(key, 0) as a count: 0 for zero, negative and not-a-number,
    // the fraction dropped, UINT64_MAX from 2^64 up (infinity included).
    uint64_t get_count(const char* key) const;

    const std::map<std::string, std::string>& values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace vorn::shell
