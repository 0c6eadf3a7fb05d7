// The runtime side of a game start: the module's sections, the game entry,
// the host requests' handlers and the runtime thread; and stopping it all.
#include <exception>
#include <span>
#include <utility>

#include "desktop/flashram_port.h"
#include "desktop/game/host_requests.h"
#include "platform/log.h"
#include "desktop/module_loader.h"
#include "desktop/output_services.h"
#include "desktop/request_handlers.h"
#include "desktop/runtime_callbacks.h"
#include "desktop/session.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/runtime_start.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/stored_roms.h"

namespace vorn::desktop {

namespace {

// The recompiled function at the game's cursor setter address, or null.
vrt_func_t* find_cursor_setter(const game::ModuleDescriptor& module) {
    for (uint64_t s = 0; s < module.section_count; ++s) {
        const SectionTableEntry& section = module.sections[s];
        for (size_t f = 0; f < section.num_funcs; ++f) {
            // An address is the section's base plus the function's offset, so base 0x80001000 with
            // offset 0x240 matches a setter at 0x80001240. The first match ends the search.
            if (section.ram_addr + section.funcs[f].offset == cursor_setter_address) {
                return section.funcs[f].func;
            }
        }
    }
    return nullptr;
}

// Fresh host requests, and the handlers that carry them out on the game thread.
void prepare_host_requests(const game::ModuleDescriptor& module) {
    {
        // Each request is cleared under its own mutex, and the block releases that lock before the
        // next is taken, so no two are held together.
        game::MinimapJumpRequest& jump = game::minimap_jump_request();
        std::lock_guard lock(jump.mutex);
        jump.pending = false;
    }
    {
        game::DirectCursorRequest& cursor = game::direct_cursor_request();
        std::lock_guard lock(cursor.mutex);
        cursor.pending = false;
        cursor.applied_field.store(0);
    }
    vrt_func_t* setter = find_cursor_setter(module);
    // A null setter is stored as well; the branch below then leaves the direct cursor handler
    // uninstalled.
    set_cursor_setter(setter);
    if (setter == nullptr) {
        log::warning("VORN cursor setter not found; mouse steers the cursor through the stick");
    } else {
        game::set_direct_cursor_handler(run_direct_cursor);
    }
    {
        game::CursorPickRequest& pick = game::cursor_pick_request();
        std::lock_guard lock(pick.mutex);
        pick.pending = false;
        pick.applied_field.store(0);
    }
    game::set_cursor_pick_handler(run_cursor_pick);
    game::set_minimap_jump_handler(run_minimap_jump);
}

vrt::GameEntry make_game_entry(const game::ModuleDescriptor& module, uint64_t rom_hash,
                               const std::string& mod_game_id) {
    vrt::GameEntry entry;
    entry.mod_game_id = mod_game_id;
    entry.rom_hash = rom_hash;
    entry.internal_name = "DUNEHAVEN64";
    entry.display_name = "Dunehaven 64 NTSC-U";
    entry.game_id = game_id;
    entry.save_type = vrt::SaveType::flashram;
    entry.is_enabled = true;
    // The cast through int64_t sign-extends a signed 32-bit address: 0x80000400 becomes
    // 0xFFFFFFFF80000400.
    entry.entrypoint = static_cast<uint64_t>(static_cast<int64_t>(module.entrypoint_vram));
    entry.entry_func = module.entrypoint;
    entry.thread_init = init_guest_thread_fpu;
    entry.game_init = init_guest_game;
    return entry;
}

}  // namespace

// Session::start calls this after loading the module and the FlashRAM save; if it throws, start
// clears running and started and stops the audio.
void Session::start_runtime(std::vector<uint8_t>&& rom, const std::filesystem::path& storage,
                            bool private_copy_current) {
    raster_pool = std::make_unique<vorn::gfx::RasterPool>(vorn::gfx::RasterPool::default_helpers());
    vrt::set_storage_folder(storage);
    attach_flashram_to_runtime();

    const game::ModuleDescriptor& module = *game::loaded_module();
    const size_t sections = static_cast<size_t>(module.section_count);
    vrt::register_section_table({module.sections, sections, sections}, {});

    // The hash must be taken while rom still holds its bytes, as they are moved into the runtime
    // below.
    const uint64_t rom_hash = vrt::rom_hash(rom);
    const vrt::GameEntry entry = make_game_entry(module, rom_hash, mod_game_id);
    prepare_host_requests(module);
    vrt::register_game(entry);
    if (private_copy_current) {
        // The bytes were verified and are the private copy: the runtime's
        // check of its stored ROM need not read 32 MiB back.
        vrt::vouch_for_stored_rom(game_id, rom_hash);
    }

    vrt::Configuration config = make_runtime_configuration();
    vrt::set_rom_contents(std::move(rom));
    started.store(true);
    {
        std::lock_guard lock(state_mutex);
        // Time already spent paused is taken off the start. At 900 with 200 paused the start is
        // 700; if a pause began at 850, that moment stands in for now and gives 650.
        start_time_ns = (paused ? pause_started_ns : steady_now()) - paused_total_ns;
    }
    // Set before the thread exists: set afterwards, it could overwrite the false that run_runtime
    // stores when the runtime ends early.
    running.store(true);
    vrt::start_game(game_id, "");
    runtime_thread = std::thread(&Session::run_runtime, this, config);
    // Reached only once the thread exists, so a start that threw earlier can be tried again, while
    // any later one is refused.
    session_used = true;
}

void Session::run_runtime(vrt::Configuration config) {
    // An exception leaving a thread's function would end the process, so errors are handed to fail
    // and the flag below is still cleared.
    try {
        vrt::start(config);
    } catch (const guestos::thread_terminated&) {
        // The runtime unwound a thread of its own; nothing to report.
    } catch (const std::exception& error) {
        fail(error.what());
    }
    running.store(false);
}

void Session::stop() {
    {
        std::lock_guard lock(state_mutex);
        // Changed under state_mutex before the notify, so a waiter that tests it under that mutex
        // cannot miss the wake-up.
        stop_requested = true;
    }
    pause_cv.notify_all();
    // Not joinable when no runtime was started or an earlier stop joined it, so stop can be called
    // again.
    if (runtime_thread.joinable()) {
        vrt::quit();
        runtime_thread.join();
    }
    // Released only after the join, when the runtime thread can no longer be using the pool.
    raster_pool.reset();
    vorn::audio::stop();
    running.store(false);
}

}  // namespace vorn::desktop
