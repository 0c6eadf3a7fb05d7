/*
 * Brings the runtime up on the calling thread, pumps the host until the exit flag is set, then
 * joins the threads. The order of setup matters: callbacks are handed over before the host and
 * window are created, mod folders exist before mods are scanned, and the game-start thread comes
 * last because it receives the window and the guest memory base. A normal exit and an exception
 * after that point both end in the same join sequence, which finishes before the guest memory, a
 * local of start, is destroyed.
 */
#include "libvrt/src/runtime_start.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Vrc/src/decoder.h"
#include "guestcore/guest_memory.h"
#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"
#include "guestos/runtime_init.h"
#include "guestos/task_threads.h"
#include "guestos/timers.h"
#include "libvrt/src/game_boot.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_api_exports.h"
#include "libvrt/src/save_file.h"
#include "libvrt/src/stored_roms.h"

namespace vrt {

namespace fs = std::filesystem;

namespace {

constexpr auto host_pump_interval = std::chrono::milliseconds(1);

// The callback is asked only when the handle is 0 and the thread id is the window_thread_id_create
// marker; a zero handle with another thread id is passed on as it is.
guestos::renderer::WindowHandle choose_window(const Configuration& config, void* host_data) {
    guestos::renderer::WindowHandle window = config.window_handle;
    if (window.window == 0 && window.thread_id == window_thread_id_create) {
        if (config.host_callbacks.create_window == nullptr) {
            VORN_FATAL("false && \"No create_window callback provided\"");
        }
        window = config.host_callbacks.create_window(host_data);
    }
    return window;
}

void hand_over_callbacks(const Configuration& config) {
    set_rsp_microcode_callbacks(config.microcode_callbacks);
    const guestos::RspCallbacks rsp{&init_rsp_tables, &run_rsp_task};
    guestos::set_callbacks(rsp, config.renderer_callbacks, config.event_callbacks, config.error_callbacks,
                           config.thread_callbacks);
    guestos::set_audio_callbacks(config.audio_callbacks);
    guestos::set_input_callbacks(config.input_callbacks);
}

void register_mod_exports() {
    register_heap_exports();
    mods::register_config_api_exports();
    mods::register_hook_exports();
}

// Waits for the game-start thread, then for every other thread of the
// runtime, in the order in which each one's work depends on the others.
void join_runtime_threads(std::thread& game_start) {
    game_start.join();
    guestos::join_thread_cleaner();
    renderer_release.release();
    guestos::join_event_threads();
    // The save writer loops until runtime_exited is set, so this join would block without a
    // preceding quit. Changes still pending are written before it returns.
    join_save_thread();
    guestos::stop_timers();
}

}  // namespace

void prepare_mod_folders() {
    Vrc::disable_pseudo_instructions();
    const fs::path storage = get_storage_folder();
    fs::create_directories(storage / "mods");
    fs::create_directories(storage / "mod_config");
    mod_context().set_mods_list_path(storage / "mods.json");
    mod_context().set_config_folder(storage / "mod_config");
}

void scan_mods() {
    std::vector<mods::ModOpenFailure> failures;
    {
        // The lock covers discovery alone; the failures are moved into a local so that printing
        // does not hold it.
        std::lock_guard lock(mod_context_mutex);
        failures = mod_context().discover_mods(get_mods_folder());
    }
    for (const mods::ModOpenFailure& failure : failures) {
        std::printf("Error opening mod %s: %s (%s)\n", failure.path.string().c_str(),
                    mods::mod_open_error_text(failure.status).c_str(), failure.detail.c_str());
    }
    std::fflush(stdout);
    mod_context().apply_mods_list_file();
}

void start(const Configuration& config) {
    set_project_version(config.project_version);
    check_stored_roms();
    hand_over_callbacks(config);
    void* host_data = config.host_callbacks.create_host != nullptr ? config.host_callbacks.create_host() : nullptr;
    const guestos::renderer::WindowHandle window = choose_window(config, host_data);
    guestos::set_external_message_retry(config.retry_when_full);
    prepare_mod_folders();
    scan_mods();

    // An optional lets the allocation fail inside the try block while the memory itself lives
    // until start returns, after the joins.
    std::optional<GuestMemory> memory;
    try {
        memory.emplace();
    } catch (const std::exception&) {
        guestos::report_runtime_error("Failed to allocate memory!");
        return;
    }
    uint8_t* rdram = memory->base();
    register_mod_exports();

    // From here on each way out has to join: destroying a std::thread that is still joinable
    // terminates the process.
    std::thread game_start(game_start_thread, window, rdram);
    try {
        parse_game_arguments(config.argc, config.argv);
        // The wait returns only once the flag is true, so the loop below is then skipped and the
        // null callback is never called.
        if (config.host_callbacks.pump_host == nullptr) {
            // Nothing to pump: sleep until quit announces the exit.
            runtime_exited.wait(false);
        }
        // The flag is tested before the sleep, so pump_host may run once more after the exit was
        // announced.
        while (!runtime_exited.load()) {
            std::this_thread::sleep_for(host_pump_interval);
            config.host_callbacks.pump_host(host_data);
        }
    } catch (...) {
        // Nothing the runtime started may outlive this call.
        quit();
        join_runtime_threads(game_start);
        throw;
    }
    join_runtime_threads(game_start);
}

}  // namespace vrt
