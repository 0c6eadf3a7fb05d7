// One program per storage folder. Each process keeps the whole save in
// memory and writes all of it at every save, so two programs playing on one
// folder would wipe out each other's progress; the first to use a folder
// holds it for as long as it runs, and a second is told and does not play.
#pragma once

#include <filesystem>

namespace vorn::desktop {

// The lock file in the storage folder.
inline constexpr const char* storage_lock_name = "vorn.lock";

// Takes the storage folder for this process, creating the folder when
// missing, before anything in it is written: an exclusive advisory lock on
// its lock file, held until the process ends. Taking a folder this process
// holds already does nothing. Throws std::runtime_error naming the folder
// when another process holds it, or files::Error naming the lock file when
// it cannot be opened or locked for another cause than a folder this program
// may not write or a file system without locks (then it warns and plays on,
// holding nothing). Any thread.
void claim_storage_folder(const std::filesystem::path& storage);

}  // namespace vorn::desktop
