/*
 * Decides whether an absolute path stays inside the "local" folder of the working directory
 * without passing through a symbolic link, and builds paths from UTF-8 text.
 */
#include "shell/private_path.h"

#include <string>

namespace vorn::shell {

namespace fs = std::filesystem;

bool is_private_path(const fs::path& path) {
    if (!path.is_absolute()) {
        return false;
    }
    const fs::path local = fs::current_path() / "local";
    const fs::file_status local_status = fs::symlink_status(local);
    if (!fs::exists(local_status) || fs::is_symlink(local_status)) {
        return false;
    }
    const fs::path base = fs::canonical(local);
    // Compared as text, without resolving links in the given path. With base /w/local,
    // /w/local/a/../b gives "b", while /w/x gives "../x" and is refused.
    const fs::path rel = path.lexically_normal().lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") {
        return false;
    }
    // Creating folders or files under a link would follow it out of "local".
    fs::path walked = base;
    for (const fs::path& part : rel) {
        if (part == ".") {
            continue;
        }
        walked /= part;
        const fs::file_status status = fs::symlink_status(walked);
        if (fs::is_symlink(status)) {
            return false;
        }
        // Nothing can exist below a missing part, so a file yet to be created is accepted.
        if (!fs::exists(status)) {
            break;
        }
    }
    return true;
}

fs::path path_from_utf8(const char* text, size_t size) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text), size));
}

}  // namespace vorn::shell
