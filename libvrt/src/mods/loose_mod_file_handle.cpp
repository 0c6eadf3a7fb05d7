#include "libvrt/src/mods/loose_mod_file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

std::vector<char> LooseModFileHandle::load_file(const std::string& name, bool& exists, uint64_t max_size) {
    exists = false;
    const std::optional<std::string> path = inside(name);
    if (!path) {
        return {};
    }
    // One open, then the status of what was opened: links are followed, and
    // anything but a regular file is absent.
    const int file = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    struct stat info {};
    std::vector<char> bytes;
    bool complete = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<uint64_t>(info.st_size) <= max_size;
    if (complete) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
            if (got <= 0) {
                complete = got < 0 && errno == EINTR;
                if (!complete) {
                    break;
                }
                continue;
            }
            done += static_cast<size_t>(got);
        }
    }
    ::close(file);
    if (!complete) {
        return {};
    }
    exists = true;
    return bytes;
}

}  // namespace vrt::mods
