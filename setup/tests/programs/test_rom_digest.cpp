// Linked into a test copy of vorn_setup in place of the library's build
// setting, so the end-to-end tests can run the whole program with a ROM they
// make themselves: 32 MiB of zeros after the native header 80 37 12 40, with
// 'V' at offset 0x1000 (see make_test_rom in the e2e tests).

#include "setup/setup_types.h"

namespace vorn::setup {

std::string supported_rom_sha1() {
    return "db195b0b26f4e0446e92e8e98d05c82503d1e686";
}

}  // namespace vorn::setup
