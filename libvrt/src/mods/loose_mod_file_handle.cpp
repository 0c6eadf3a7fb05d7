#include "libvrt/src/mods/loose_mod_file_handle.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "files/files.h"
#include "libvrt/src/mods/zip_mod_file_handle.h"

namespace vrt::mods {

LooseModFileHandle::LooseModFileHandle(std::filesystem::path root, ModOpenStatus& status)
    : root_(root.native()) {
    if (!root_.empty() && root_.back() != '/') {
        root_ += '/';
    }
    status = open_status::good;
}

// Plain string work: a scan asks each folder mod for several names, and
// splitting each into path components cost more than the lookups.
std::optional<std::string> LooseModFileHandle::inside(const std::string& name) const {
    if (!name.empty() && name.front() == '/') {
        return std::nullopt;
    }
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0) {
            return std::nullopt;
        }
        start = end + 1;
    }
    return root_ + name;
}

bool LooseModFileHandle::contains_file(const std::string& name) {
    const std::optional<std::string> path = inside(name);
    struct stat info {};
    return path && ::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<char> LooseModFileHandle::load_file(const std::string& name, bool& exists, uint64_t max_size,
                                                std::string* refusal) {
    exists = false;
    const std::optional<std::string> path = inside(name);
    if (!path) {
        return {};
    }
    // Through the shared reader: links are followed, the type of what was
    // opened is checked first (a named pipe or a device is absent, not
    // waited on), and a file is held to the limit of an archive's entries.
    try {
        const std::string bytes = vorn::files::read_text(*path, std::min(max_size, max_mod_entry_size));
        exists = true;
        return std::vector<char>(bytes.begin(), bytes.end());
    } catch (const vorn::files::Error& error) {
        if (refusal) {
            *refusal = refusal_in_words(name, error);
        }
    } catch (const std::bad_alloc&) {
        if (refusal) {
            *refusal = name + " does not fit in memory";
        }
    }
    return {};
}

}  // namespace vrt::mods
