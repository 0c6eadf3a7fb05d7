/*
 * Turns a file reader's error into the text a message can show; an empty result means the file was
 * simply missing, not that it was refused.
 */
#include "libvrt/src/mods/mod_file_handle.h"

#include "files/files.h"

namespace vrt::mods {

std::string refusal_in_words(std::string_view name, const vorn::files::Error& error) {
    switch (error.fault()) {
        case vorn::files::Fault::missing:
            return {};
        case vorn::files::Fault::wrong_kind:
        case vorn::files::Fault::too_large:
            return std::string(name) + " " + error.cause();
        default:
            return "cannot read " + std::string(name) + ": " + error.cause();
    }
}

}  // namespace vrt::mods
