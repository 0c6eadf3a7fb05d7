#include "libvrt/src/mods/loose_mod_file_handle.h"

#include <fstream>
#include <system_error>

namespace vrt::mods {

LooseModFileHandle::LooseModFileHandle(std::filesystem::path root, ModOpenStatus& status) : root_(std::move(root)) {
    status = open_status::good;
}

std::optional<std::filesystem::path> LooseModFileHandle::regular_file(const std::string& name) const {
    const std::filesystem::path relative(name);
    if (relative.has_root_path()) {
        return std::nullopt;
    }
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    std::filesystem::path joined = root_ / relative;
    std::error_code error;
    if (!std::filesystem::is_regular_file(joined, error) || error) {
        return std::nullopt;
    }
    return joined;
}

bool LooseModFileHandle::contains_file(const std::string& name) { return regular_file(name).has_value(); }

std::vector<char> LooseModFileHandle::load_file(const std::string& name, bool& exists) {
    exists = false;
    const std::optional<std::filesystem::path> path = regular_file(name);
    if (!path) {
        return {};
    }
    std::ifstream input(*path, std::ios::binary | std::ios::ate);
    if (!input.is_open()) {
        return {};
    }
    const std::streamoff size = input.tellg();
    if (size < 0) {
        return {};
    }
    input.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(size));
    input.read(bytes.data(), size);
    if (input.gcount() != size) {
        return {};
    }
    exists = true;
    return bytes;
}

}  // namespace vrt::mods
