#include "libvrt/src/mods/loose_mod_file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vrt::mods {

LooseModFileHandle::LooseModFileHandle(std::filesystem::path root, ModOpenStatus& status) : root_(std::move(root)) {
    status = open_status::good;
}

std::optional<std::filesystem::path> LooseModFileHandle::inside(const std::string& name) const {
    const std::filesystem::path relative(name);
    if (relative.has_root_path()) {
        return std::nullopt;
    }
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    return root_ / relative;
}

bool LooseModFileHandle::contains_file(const std::string& name) {
    const std::optional<std::filesystem::path> path = inside(name);
    std::error_code error;
    return path && std::filesystem::is_regular_file(*path, error) && !error;
}

std::vector<char> LooseModFileHandle::load_file(const std::string& name, bool& exists) {
    exists = false;
    const std::optional<std::filesystem::path> path = inside(name);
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
    bool complete = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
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
