#pragma once

#include <filesystem>

namespace vorn::setup {

// The per-user storage folder that vorn_setup and the application share: the
// data home of the XDG base directories ($XDG_DATA_HOME, else
// $HOME/.local/share) joined with "Dunehaven64", created when missing and
// returned without a trailing separator. Throws SetupError ("Storage
// directory unavailable: ...") when neither variable is set or the folder
// cannot be created.
std::filesystem::path user_storage_folder();

}  // namespace vorn::setup
