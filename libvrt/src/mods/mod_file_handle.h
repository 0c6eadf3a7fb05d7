// Read-only access to the files of one mod, whatever holds them: a zip
// archive (a file in the mods folder, or bytes in memory for an embedded
// mod) or a plain folder. Names are UTF-8 and matched exactly.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vrt::mods {

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;

    // The whole file, with exists true; exists false and nothing when the
    // file is absent, cannot be read completely or holds more than max_size
    // bytes (checked before anything is read).
    virtual std::vector<char> load_file(const std::string& name, bool& exists, uint64_t max_size) = 0;
    std::vector<char> load_file(const std::string& name, bool& exists) {
        return load_file(name, exists, std::numeric_limits<uint64_t>::max());
    }
    virtual bool contains_file(const std::string& name) = 0;
};

}  // namespace vrt::mods
