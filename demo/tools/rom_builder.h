// Lays the demo cartridge's linked program out as a 32 MiB ROM image and
// describes its code for the recompiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/tools/elf_image.h"

namespace vorn::demo {

// The 4 KiB graphics-microcode text the cartridge ships: a fixed text, the
// same on every build.
std::vector<uint8_t> microcode_text();

// The ROM in native (big-endian) byte order: header, boot segment, main
// segment, overlay, assets and microcode at the offsets of rom_layout.h,
// every other byte 0xFF. Throws std::runtime_error when a segment is not
// linked where the layout expects it or does not fit its space.
std::vector<uint8_t> build_rom(const ElfImage& program);

// The recompiler's symbol list (TOML): the main and overlay sections with
// their ROM offsets, addresses and sizes, and every function in them.
std::string symbol_list(const ElfImage& program);

}  // namespace vorn::demo
