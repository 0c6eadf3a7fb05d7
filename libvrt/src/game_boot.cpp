#include "libvrt/src/game_boot.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/runtime_init.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/patch_sections.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/save_file.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/services_audio.h"
#include "libvrt/src/stored_roms.h"

namespace vrt {

namespace {

constexpr uint32_t boot_word_cart_type = 0x80000300;    // 1
constexpr uint32_t boot_word_rom_base = 0x80000308;     // 0xB0000000, then 0 at 0x8000030C
constexpr uint32_t boot_word_memory_size = 0x80000318;  // the console's 8 MiB
constexpr uint64_t boot_rom_base_pair = 0xB000000000000000ull;

// The high word of f0: where odd registers live in 32-bit register mode.
uint32_t* f0_high_word(vrt_context* ctx) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx) + offsetof(vrt_context, f0) + 4);
}

// Blocks until a game is started (true) or the runtime quits (false).
bool wait_for_start() {
    for (;;) {
        const uint32_t state = game_state.load();
        if (state != game_state_waiting) {
            return state == game_state_started;
        }
        // A start that mod loading turned back to waiting can race with a
        // quit that then found the game started: look at the exit flag too.
        if (runtime_exited.load()) {
            return false;
        }
        game_state.wait(game_state_waiting);
    }
}

std::string mod_failures_text(const std::vector<mods::ModLoadFailure>& failures) {
    std::string text = "Error loading mods:\n\n";
    for (const mods::ModLoadFailure& failure : failures) {
        std::optional<mods::ModInfo> info;
        {
            std::lock_guard lock(mod_context_mutex);
            info = mod_context().find_mod_info(failure.mod_id);
        }
        text += info ? info->display_name : failure.mod_id;
        text += ": " + mods::mod_load_error_text(failure.status);
        if (!failure.detail.empty()) {
            text += " (" + failure.detail + ")";
        }
        text += "\n";
    }
    return text;
}

// Loads the enabled mods of a game that has a mod game id; false (with the
// failures reported) when any failed.
bool load_mods(const GameEntry& game, uint8_t* rdram, uint32_t& ram_used) {
    ram_used = 0;
    if (game.mod_game_id.empty()) {
        return true;
    }
    std::vector<mods::ModLoadFailure> failures;
    {
        std::lock_guard lock(mod_context_mutex);
        failures = mod_context().load_enabled_mods_for_game(game, current_game_mode, rdram,
                                                            static_cast<int32_t>(mod_load_address), ram_used);
    }
    if (failures.empty()) {
        return true;
    }
    guestos::report_runtime_error(mod_failures_text(failures).c_str());
    return false;
}

}  // namespace

void load_boot_code(uint8_t* rdram, vrt_context* ctx, uint64_t entrypoint) {
    const auto entry_address = static_cast<int32_t>(entrypoint);
    init_overlays();
    load_sections(boot_rom_offset, entry_address, boot_sections_size);
    copy_rom(rdram, entry_address, boot_copy_physical, boot_copy_size);
    load_patch_data(rdram, patch_data_address);
    ctx->fr_mode = 0;
    ctx->f_odd = f0_high_word(ctx);
    write_u32(rdram, boot_word_cart_type, 1);
    write_u64(rdram, boot_word_rom_base, boot_rom_base_pair);
    write_u32(rdram, boot_word_memory_size, guest_ram_size);
}

bool wait_and_start_game(uint8_t* rdram, vrt_context* ctx) {
    if (!wait_for_start()) {
        return true;
    }
    const std::string game_id = current_game_id();
    if (!load_stored_rom(game_id)) {
        guestos::report_runtime_error("Error opening stored ROM! Please restart this program.");
    }
    const GameEntry& game = game_registry.at(game_id);
    if (game.entry_func == nullptr) {
        throw std::runtime_error("The game has no entry function");
    }
    load_boot_code(rdram, ctx, game.entrypoint);
    if (game.game_init != nullptr) {
        game.game_init(rdram, ctx);
    }
    uint32_t ram_used = 0;
    if (!load_mods(game, rdram, ram_used)) {
        uint32_t started = game_state_started;
        game_state.compare_exchange_strong(started, game_state_waiting);
        return false;
    }
    init_guest_heap(rdram, mod_load_address + ram_used);
    set_save_type(game.save_type);
    init_save(rdram);
    try {
        game.entry_func(rdram, ctx);
    } catch (const guestos::thread_terminated&) {
        // The boot code started the first guest thread, or the runtime ended.
    }
    return true;
}

void game_start_thread(guestos::renderer::WindowHandle window, uint8_t* rdram) {
    guestos::set_native_thread_name("Game Start Thread");
    try {
        guestos::preinit(rdram, window);
        guestos::init_audio();
        vrt_context ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        while (!wait_and_start_game(rdram, &ctx)) {
        }
    } catch (const guestos::thread_terminated&) {
        // The runtime ended while the boot code ran.
    } catch (const std::exception& error) {
        guestos::report_runtime_error(error.what());
        quit();
    }
}

}  // namespace vrt
