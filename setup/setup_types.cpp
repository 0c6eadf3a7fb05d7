/*
 * Turns the ROM digest macro into a string; compiling without it fails.
 */
#include "setup/setup_types.h"

#ifndef VORN_SUPPORTED_ROM_SHA1
#error "VORN_SUPPORTED_ROM_SHA1 is set by the build"
#endif

namespace vorn::setup {

std::string supported_rom_sha1() {
    return VORN_SUPPORTED_ROM_SHA1;
}

}  // namespace vorn::setup
