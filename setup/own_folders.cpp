#include "setup/own_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/messages.h"
#include "setup/command.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "is a link";
    if (S_ISREG(mode)) return "is a file";
    return files::kind_in_words(mode);
}

// Walks the folders from `base` down to `base` / `relative`, making the
// missing ones when `create` is set and stopping at the first missing one
// otherwise; anything but a real folder on the way is refused.
void walk_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative, bool create) {
    std::filesystem::path folder = base;
    for (const std::filesystem::path& name : relative) {
        folder /= name;
        if (create && ::mkdir(folder.c_str(), 0777) == 0) continue;
        const int make_error = create ? errno : 0;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) {
            if (!create && errno == ENOENT) return;
            const int error = create ? make_error : errno;
            throw SetupError("Cannot " + std::string(create ? "create" : "use") + " the folder " +
                             path_to_utf8(folder) + ": " + std::strerror(error));
        }
        if (!S_ISDIR(info.st_mode)) {
            throw SetupError("Cannot use " + path_to_utf8(folder) + ": it " + kind_of(info.st_mode) +
                             ", where the setup keeps a folder of its own. Move it away and try again.");
        }
    }
}

}  // namespace

void make_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::filesystem::create_directories(base);
    walk_own_folder(base, relative, true);
}

void check_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative) {
    walk_own_folder(base, relative, false);
}

}  // namespace vorn::setup
