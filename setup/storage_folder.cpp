/*
 * Picks a data folder from the environment and creates it before handing it out. Both ways to
 * fail, no usable variable and a folder that cannot be created, end in a SetupError.
 */
#include "setup/storage_folder.h"

#include <cstdlib>
#include <system_error>

#include "setup/command.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so an empty XDG_DATA_HOME falls through to HOME.
const char* non_empty_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

fs::path user_storage_folder() {
    fs::path base;
    if (const char* data_home = non_empty_environment("XDG_DATA_HOME")) {
        base = path_from_utf8(data_home);
    } else if (const char* home = non_empty_environment("HOME")) {
        base = path_from_utf8(home) / ".local" / "share";
    } else {
        throw SetupError("Storage directory unavailable: neither XDG_DATA_HOME nor HOME is set");
    }
    fs::path folder = base / "Dunehaven64";
    std::error_code error;
    // An existing folder is no error here, so repeated calls succeed.
    fs::create_directories(folder, error);
    if (error) {
        throw SetupError("Storage directory unavailable: cannot create " + path_to_utf8(folder) + ": " +
                         error.message());
    }
    while (!folder.has_filename() && folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    return folder;
}

}  // namespace vorn::setup
