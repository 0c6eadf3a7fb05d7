// The one game session of the process: the frame ring, the VI record, the
// scan-out tracker, the pause clock, the controller ports, counters and the
// first failure. The runtime never holds a pointer to it; every hook and
// callback reaches it through Session::instance.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/game/ui_annotations.h"
#include "desktop/game_build.h"
#include "desktop/output_services.h"
#include "desktop/session_state.h"
#include "guestos/vi_registers.h"
#include "libvrt/src/configuration.h"

namespace vorn::desktop {

inline constexpr size_t frame_ring_slots = 3;
inline constexpr size_t max_vi_trace_records = 2048;

// The host's steady clock in nanoseconds.
int64_t steady_clock_ns();

// What poll_game_build reports about an in-app module build.
enum class GameBuildState : uint32_t { running = 0, started = 1, failed = 2 };

struct GameBuildReport {
    GameBuildState state = GameBuildState::running;
    std::string message;
};

// The start that waits for the in-app build to finish.
struct PendingStart {
    std::filesystem::path storage;
    bool keep_private_copy = false;
};

// The game id, the private ROM copy and its temporary in the storage folder.
inline constexpr const char* game_id = "vorn-ntsc-u";
inline constexpr const char* private_rom_name = "vorn-ntsc-u.z64";
inline constexpr const char* private_rom_temporary = ".vorn-rom.tmp";

class Session {
public:
    // Built on first use; any thread may be the first.
    static Session& instance();

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Records the first failure of the process, releases every pause wait
    // and ends the runtime. Any thread.
    void fail(const std::string& message);
    void record_failure(const char* message);
    std::string failure_message();

    // Reports the game survives (a failed save), for the user to see: the
    // runtime posts them from any thread and the shell takes the oldest, one
    // per poll, as an error notice. Only the newest few are kept.
    void post_notice(std::string text);
    std::optional<std::string> take_notice();

    // Checks the ROM (size, byte order, SHA-1) and starts the game, or hands
    // the ROM to an in-app module build and returns. A process runs at most
    // one game. Main thread; throws std::runtime_error or game::ModuleError.
    void start(std::vector<uint8_t> rom, const std::filesystem::path& storage, bool keep_private_copy,
               bool allow_build);
    // The ROM packaged beside the program: no private copy, a build allowed.
    void start_packaged(std::vector<uint8_t> rom, const std::filesystem::path& storage);
    // A ROM file the user chose: private copy kept, a build allowed.
    void start_from_file(const std::filesystem::path& rom_file, const std::filesystem::path& storage);
    // Advances a pending in-app build; once per frame. No value without one.
    std::optional<GameBuildReport> poll_game_build();
    // Ends the game and waits for every thread it started; safe when nothing runs.
    void stop();
    // Writes the (big-endian) ROM as the private copy through a temporary,
    // unless a copy with exactly these bytes is there already.
    static void save_rom_copy(const std::vector<uint8_t>& rom, const std::filesystem::path& storage);

    // The mod game id the game entry names. Empty in the application, so no
    // mod code is loaded; set before a start to load the enabled mods' code.
    std::string mod_game_id;

    // Pause requests (main thread).
    void set_user_paused(bool value);
    void set_suspended(bool value);

    // The guest time: the steady clock less the time spent paused; stands
    // still while paused.
    int64_t guest_clock();
    // Returns when the session is not paused or a stop was requested.
    void pass_pause_gate();
    // What every blocking guest hook does first: the pause gate, then
    // guestos::thread_terminated when the runtime is exiting.
    void enter_guest_hook();

    // Frame ring (Part of the capture path).
    std::mutex session_mutex;
    std::array<std::shared_ptr<const vorn::gfx::DrawList>, frame_ring_slots> draw_lists;
    std::array<game::UiAnnotations, frame_ring_slots> frame_annotations;
    std::array<std::shared_ptr<const RenderedFrame>, frame_ring_slots> frames;
    uint64_t latest_frame = 0;
    uint64_t next_frame = 0;
    bool frame_ready = false;

    // VI record and frame trace.
    std::mutex vi_mutex;
    guestos::ViRegisters vi_registers{};
    uint64_t vi_revision = 0;
    uint64_t vi_field = 0;
    uint64_t vi_task = 0;
    uint64_t minimum_task = 0;
    uint64_t trace_from_field = 1;
    uint64_t trace_to_field = 0;
    std::vector<ViFieldTrace> vi_trace;

    ScanoutTracker scanout;

    // Pause clock and stop flag.
    std::mutex state_mutex;
    std::condition_variable pause_cv;
    int64_t paused_total_ns = 0;
    int64_t pause_started_ns = 0;
    bool paused = false;
    bool stop_requested = false;

    std::array<ControllerInput, 2> controllers;
    std::atomic<uint64_t> vi_fields{0};
    std::atomic<uint64_t> tasks{0};
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> cpu_swaps{0};
    std::atomic<double> capture_snapshot_ms{0.0};
    std::atomic<double> capture_interpret_ms{0.0};
    std::atomic<uint64_t> minimap_jumps{0};
    std::atomic<uint64_t> minimap_field{0};
    std::atomic<bool> running{false};
    std::atomic<bool> paused_mirror{false};
    std::atomic<bool> user_paused_mirror{false};
    std::atomic<bool> started{false};
    std::atomic<bool> rumble_on{false};
    std::atomic<uint64_t> rumble_starts{0};
    int64_t start_time_ns = 0;

    std::unique_ptr<vorn::gfx::RasterPool> raster_pool;
    std::thread runtime_thread;

    std::mutex failure_mutex;
    std::string failure_text;
    // Set under the mutex once the text is written; read without it so the
    // per-frame question "any failure?" costs no lock.
    std::atomic<bool> has_failure{false};

    static constexpr size_t max_notices = 8;
    std::mutex notice_mutex;
    std::deque<std::string> notices;

    std::mutex pause_mutex;
    bool user_paused = false;
    bool suspended = false;

    bool session_used = false;
    GameBuild game_build;
    std::optional<PendingStart> pending_start;

    // What decides whether an in-app build may replace the installed module;
    // tests may replace them before a start.
    bool (*build_available)() = game_build_available;
    bool (*module_current)(const std::filesystem::path& storage) = game_module_current;

    // The clock the pause bookkeeping reads; tests may replace it before any
    // runtime thread runs.
    int64_t (*steady_now)() = steady_clock_ns;

private:
    // Installs the session as the audio output's host.
    Session();
    // The last step of start: hands sections, ROM and callbacks to the
    // runtime and starts the runtime thread. `private_copy_current`: the
    // private copy holds exactly these bytes, so the runtime need not read it
    // back to check it.
    void start_runtime(std::vector<uint8_t>&& rom, const std::filesystem::path& storage, bool private_copy_current);
    void run_runtime(vrt::Configuration config);
    // With pause_mutex held.
    void apply_pause();
};

}  // namespace vorn::desktop
