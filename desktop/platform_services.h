// The small platform services the shell reaches through its native
// interface: the default storage folder and the packaged ROM dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::desktop {

// Every ROM dump the application accepts has exactly this size (32 MiB).
inline constexpr size_t rom_dump_size = 33554432;

// The per-user storage folder ("Dunehaven64" in the XDG data home), created
// when missing, without a trailing separator. Throws std::runtime_error
// "Storage directory unavailable: ..." when there is none.
std::string default_storage_folder();

// The 32 MiB of "vorn-ntsc-u.z64" beside the program.
std::vector<uint8_t> read_packaged_rom();

// Reads a file that must hold exactly 32 MiB; byte order and identity are
// the session's to check. Throws std::runtime_error.
std::vector<uint8_t> read_rom_dump(const std::string& path);

}  // namespace vorn::desktop
