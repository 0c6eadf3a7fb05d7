// The game-start thread: it starts the guest operating system's own threads,
// waits until a game is started (or the runtime quits), boots the game and
// runs its entry function.
#pragma once

#include <cstdint>

#include "guestos/renderer.h"
#include "libvrt/vrt.h"

namespace vrt {

// Guest addresses and sizes of the boot.
inline constexpr uint32_t boot_rom_offset = 0x1000;
inline constexpr uint32_t boot_sections_size = 0xD5640;
inline constexpr uint32_t boot_copy_physical = 0x10001000;
inline constexpr uint32_t boot_copy_size = 0x100000;
inline constexpr uint32_t patch_data_address = 0x80801000;
inline constexpr uint32_t mod_load_address = 0x81000000;

// The body of "Game Start Thread". Anything but the unwinding of the boot
// code that escapes the start or the boot is reported and ends the runtime.
void game_start_thread(guestos::renderer::WindowHandle window, uint8_t* rdram);

// Waits for a start or a quit; boots and runs the game on a start. False
// when mod loading failed and the thread should wait for the next start.
bool wait_and_start_game(uint8_t* rdram, vrt_context* ctx);

// Overlays, the boot sections, the first MiB of ROM, patch data, the
// floating-point mode and the boot words the game reads.
void load_boot_code(uint8_t* rdram, vrt_context* ctx, uint64_t entrypoint);

}  // namespace vrt
