// Read-only access to the files of one mod, whatever holds them: a zip
// archive (a file in the mods folder, or bytes in memory for an embedded
// mod) or a plain folder. Names are UTF-8 and matched exactly.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::files {
class Error;
}

namespace vrt::mods {

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;

    // The whole file, with exists true; exists false and nothing when the
    // file is absent, cannot be read completely or holds more than max_size
    // bytes (checked before anything is read). When the file is there but
    // was refused, `refusal` (when given) receives why, for the message that
    // reports it: "mod.json is a named pipe", "mod.json is larger than
    // 1 MiB", or the archive's own refusal when it no longer opens. A file
    // that is simply not there leaves it empty.
    virtual std::vector<char> load_file(const std::string& name, bool& exists, uint64_t max_size,
                                        std::string* refusal) = 0;
    std::vector<char> load_file(const std::string& name, bool& exists, uint64_t max_size) {
        return load_file(name, exists, max_size, nullptr);
    }
    std::vector<char> load_file(const std::string& name, bool& exists) {
        return load_file(name, exists, std::numeric_limits<uint64_t>::max(), nullptr);
    }
    virtual bool contains_file(const std::string& name) = 0;
};

// The shared reader's refusal of a file, worded after `name` (a name inside
// the mod, or a path): "<name> is a named pipe", "<name> is larger than
// 1 MiB", "cannot read <name>: Permission denied"; empty when the file is
// not there at all.
std::string refusal_in_words(std::string_view name, const vorn::files::Error& error);

}  // namespace vrt::mods
