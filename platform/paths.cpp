/*
 * Finds the program's folder through SDL and builds the per-user folder from the environment. The
 * first answer is kept for the life of the process, while the second is worked out, and its folder
 * created if needed, on each call.
 */
#include "platform/paths.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/sdl_error.h"

namespace vorn::platform {

namespace {

// Folds unset and empty into null. The text belongs to the environment: do not free it.
const char* non_empty_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string program_folder() {
    char* text = SDL_GetBasePath();
    if (text == nullptr) {
        take_sdl_error();
        return {};
    }
    // SDL's string must be released with SDL_free, so it is copied first.
    std::string copy(text);
    SDL_free(text);
    return copy;
}

}  // namespace

const std::string& base_path() {
    // An empty result is kept too; later calls do not ask SDL again.
    static const std::string path = program_folder();
    return path;
}

// SDL 2 would take an empty XDG_DATA_HOME for the root folder; the XDG rules,
// which vorn_setup follows for the same folder, read it as unset.
std::string pref_path(const std::string& organisation, const std::string& application) {
    std::filesystem::path folder;
    if (const char* data_home = non_empty_environment("XDG_DATA_HOME")) {
        folder = data_home;
    } else if (const char* home = non_empty_environment("HOME")) {
        folder = std::filesystem::path(home) / ".local" / "share";
    } else {
        set_error("neither XDG_DATA_HOME nor HOME is set");
        return {};
    }
    if (!organisation.empty()) {
        folder /= organisation;
    }
    folder /= application;
    std::error_code error;
    // Creates missing parents as well, and an existing folder is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        set_error("cannot create " + folder.string() + ": " + error.message());
        return {};
    }
    return folder.string() + "/";
}

}  // namespace vorn::platform
