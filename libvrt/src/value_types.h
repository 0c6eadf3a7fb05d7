// Small value types shared by several runtime units.
#pragma once

#include <cstdint>
#include <string>

namespace vrt {

// A version number major.minor.patch with an optional suffix that is empty or
// starts with '+' or '-'.
struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    std::string suffix;

    // Parses "major.minor.patch" with an optional suffix starting with '+' or
    // '-'; each number is plain decimal digits up to 65535. On failure `out`
    // is left unchanged. (Defined in version.cpp.)
    static bool from_string(const std::string& text, Version& out);

    bool operator==(const Version&) const = default;
};

// The kind of save memory a game uses.
enum class SaveType : uint32_t {
    none = 0,
    eep4k = 1,   // EEPROM 4 Kbit
    eep16k = 2,  // EEPROM 16 Kbit
    sram = 3,
    flashram = 4,
    any = 5,
};

}  // namespace vrt
