#include "desktop/storage_lock.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "files/files.h"
#include "platform/log.h"

namespace vorn::desktop {

namespace {

struct HeldLock {
    dev_t device = 0;
    ino_t inode = 0;
    files::Descriptor file;
};

std::mutex held_mutex;
// Never closed: a lock lasts until the process ends. A second open of a lock
// file this process holds would conflict with the first, so a folder is
// recognised by its lock file's identity, whatever path names it.
std::vector<HeldLock>& held_locks() {
    static auto* held = new std::vector<HeldLock>;
    return *held;
}

// Where the program may not write the folder (read-only media, another
// user's files) or the file system keeps no locks, no lock can be had: the
// program plays on as before, and each of its writes says why it fails.
bool no_lock_here(const files::Error& error) {
    switch (error.error_number()) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOLCK:
        case EOPNOTSUPP:
        case ENOSYS: return true;
        default: return false;
    }
}

void play_without_lock(const std::filesystem::path& storage, const files::Error& error) {
    log::warning("Playing without holding the storage folder %s, so another program may use it too: %s",
                 storage.string().c_str(), error.what());
}

}  // namespace

void claim_storage_folder(const std::filesystem::path& storage) {
    std::filesystem::create_directories(storage);
    const std::filesystem::path path = storage / storage_lock_name;
    files::Descriptor file;
    try {
        file = files::open_lock_file(path);
    } catch (const files::Error& error) {
        if (!no_lock_here(error)) throw;
        play_without_lock(storage, error);
        return;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw files::Error::failed(files::Fault::unwritable, "open", path, errno);
    }
    std::lock_guard lock(held_mutex);
    std::vector<HeldLock>& held = held_locks();
    const bool mine = std::any_of(held.begin(), held.end(), [&](const HeldLock& one) {
        return one.device == info.st_dev && one.inode == info.st_ino;
    });
    if (mine) {
        return;
    }
    bool locked = false;
    try {
        locked = files::try_lock_exclusive(file, path);
    } catch (const files::Error& error) {
        if (!no_lock_here(error)) throw;
        play_without_lock(storage, error);
        return;
    }
    if (!locked) {
        throw std::runtime_error("Another vorn-app is using the storage folder " + storage.string() +
                                 "; close it and try again.");
    }
    held.push_back(HeldLock{info.st_dev, info.st_ino, std::move(file)});
}

}  // namespace vorn::desktop
