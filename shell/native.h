// The desktop implementation of the native interface: the one object through
// which the shell's controllers reach the game session, the file dialogs and
// imports, the window, haptics and the log. Exactly one exists per run; the
// application host builds it, calls configure, hands it to the controllers,
// calls shutdown at quit and then destroys it. Main thread only, except
// set_suspended (see there).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/file_import.h"
#include "desktop/game/minimap_view.h"
#include "desktop/game/ui_classification.h"
#include "desktop/platform_services.h"
#include "desktop/session_state.h"
#include "gfx/presentation/rgba_image.h"
#include "guestos/vi_registers.h"
#include "shell/frame_trace.h"
#include "shell/native_api.h"
#include "shell/settings.h"

namespace vorn::desktop {
// One framebuffer image the VI may show, made by the frame fetch.
struct ScanoutImage;
}  // namespace vorn::desktop

namespace vorn::shell {

// The last posted cursor pick, in the doubled 640 x 480 space.
struct PickPosition {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const PickPosition&) const = default;
};

// The game image in the window, normalised 0 to 1, y up.
// What the system cursor rule is given in a frame: whether the cursor may
// hide at all, the game image's area of the window, and the guest's dialog
// and minimap there, over which it stays visible (all normalised to the
// window, y up).
struct CursorHidingPlan {
    bool enabled = false;
    desktop::CursorRect area;
    std::optional<desktop::CursorRect> keep_ui;
    std::optional<desktop::CursorRect> keep_minimap;
};

struct ImageRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

class Native : public NativeApi {
public:
    // Stores the settings pointer and moves the hooks in (the source hooks
    // become empty). Reads no settings: configure does that.
    Native(Settings& settings, NativeHooks&& hooks);
    ~Native() override;
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // NativeApi, in interface order.
    input::GameView game_view() override;
    nlohmann::json statistics() override;
    nlohmann::json audio_statistics() override;
    std::optional<std::string> start_rom_file(const std::string& utf8_path) override;
    std::optional<std::string> start_packaged_rom() override;
    std::optional<std::string> choose_rom_file() override;
    std::optional<std::string> choose_module_file() override;
    std::optional<Notice> poll_notice() override;
    std::optional<std::string> private_rom_path() override;
    LaunchReadiness launch_readiness() override;
    std::optional<desktop::ImportKind> pending_import() override;
    void set_paused(bool paused) override;
    void set_controller(int32_t port, uint32_t buttons, double stick_x, double stick_y) override;
    bool request_minimap_jump(double x, double y, double context, double field) override;
    bool request_direct_cursor(const std::optional<Point>& point, double field) override;
    bool request_cursor_pick(const std::optional<Point>& point, double field) override;
    void set_game_image_rect(const input::GameImageRect& rect) override;
    void pulse_haptics(int32_t duration_ms, int32_t strength) override;
    void set_haptics_enabled(bool enabled) override;
    void request_exit(int32_t code) override;
    OutputSize output_size() override;
    void log_debug(const std::string& text) override;
    bool debug_logging() override;
    void log_warning(const std::string& text) override;

    // Start-up: turns the command-line settings into working state and arms
    // the development outputs. Throws on an invalid option.
    void configure();

    // Window and application lifecycle: 0 focus lost, 1 focus gained,
    // 2 minimized, 3 restored.
    void lifecycle_event(int32_t event);
    // Background state. May run on the lifecycle watch's thread: it only
    // logs and hands the flag to the session.
    void set_suspended(bool suspended);
    // At quit, after the controllers have stopped: ends rumble, imports,
    // cursor hiding and the session.
    void shutdown();
    // Shows the system cursor and forgets that it was hidden.
    void release_cursor();

    // Decides whether the game runs and whether input reaches it.
    void apply_pause();
    void update_cursor_hiding();
    CursorHidingPlan cursor_hiding_plan() const;
    void update_rumble();
    // The view the caller used (its VI field) is recent, and the game screen
    // is shown with input open.
    bool request_fresh(double field, uint64_t max_age);

    // The per-game reset after every successful start.
    void reset_game_state();
    Notice finish_module_import(const desktop::ImportResult& result);

    // Frame fetch, frame trace and GPU probe (defined with the frame fetch).
    std::optional<desktop::RgbaImage> fetch_frame();
    void capture_gpu_probe(const std::function<desktop::WindowReadback()>& read_window);
    void replay_gpu_probe_case();
    // Frame-trace writers: the drained VI records, the "present" record of a
    // fetch, a returned image's pixel dump with its "upload" record, and the
    // window read-backs.
    void trace_vi_records(const std::vector<desktop::ViFieldTrace>& records);
    void trace_present(const desktop::ScanoutImage* chosen);
    void trace_upload(const desktop::ScanoutImage& image, const std::vector<uint8_t>& pixels);
    void capture_trace_windows(const std::function<desktop::WindowReadback()>& read_window);

    // Input is closed to the guest by the applied pause copies.
    bool input_closed() const;
    // guest_ui's items as the game view gives them, converted again only
    // when the items differ from those of the last conversion.
    const std::vector<input::UiItem>& view_items();

    Settings* settings;
    NativeHooks hooks;
    std::string storage;
    // Why this process may not use the storage folder (another program holds
    // it); the file dialogs, which would import into it, refuse with it.
    std::optional<std::string> storage_refusal;
    LaunchReadiness readiness;
    bool readiness_valid = false;
    bool module_rejected = false;
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    uint64_t presented = 0;
    uint64_t upload_bytes = 0;
    double software_ms = 0;
    double software_service_ms = 0;
    bool user_paused = false;
    bool unfocused = false;
    bool minimized = false;
    bool haptics_enabled = true;
    bool long_rumble = false;
    int64_t long_rumble_started_ns = 0;
    bool applied_user_paused = false;
    bool applied_unfocused = false;
    bool applied_minimized = false;
    bool applied_input_probe = false;
    bool guest_in_game = false;
    bool input_probe = false;
    bool image_rect_valid = false;
    bool cursor_hidden = false;
    bool direct_cursor_active = false;
    PickPosition last_pick;
    bool last_pick_valid = false;
    ImageRect image_rect;
    desktop::MinimapView minimap_view;
    desktop::GuestUiState guest_ui;
    std::vector<desktop::game::UiItem> view_items_source;
    std::vector<input::UiItem> view_items_converted;
    int64_t created_ns = 0;
    nlohmann::json probe_cases;
    std::filesystem::path probe_out;
    uint32_t probe_case = 0;
    uint32_t probe_frames = 0;
    bool probe_loaded = false;
    bool probe_presented = false;
    std::string probe_ram_sha256;
    std::deque<std::shared_ptr<desktop::ScanoutImage>> image_history;
    guestos::ViRegisters vi_registers{};
    uint64_t vi_revision = 0;
    uint64_t vi_field = 0;
    uint64_t vi_task = 0;
    uint64_t minimum_task = 0;
    std::shared_ptr<desktop::ScanoutImage> last_presented;
    std::shared_ptr<const desktop::CpuScanout> cpu_source;
    std::shared_ptr<desktop::ScanoutImage> cpu_image;
    uint32_t vi_columns = 0;
    uint32_t vi_rows = 0;
    bool frame_present = false;
    uint32_t window_captures = 0;
    uint32_t window_pending = 0;
    bool window_last_visible = false;
    uint32_t window_last_width = 0;
    std::filesystem::path trace_dir;
    TraceStream trace;
    uint64_t trace_from = 0;
    uint64_t trace_to = 0;

    // Seams for tests: the clock of the rumble renewal and the platform's
    // haptic hook.
    int64_t (*steady_now)() = nullptr;
    void (*haptics)(int duration_ms, int strength) = nullptr;
};

// The 32-bit big-endian value at a byte offset of an RDRAM snapshot (byte 0
// most significant); 0 when the four bytes do not all lie inside the view.
uint32_t read_be32(std::span<const uint8_t> view, uint32_t offset);

}  // namespace vorn::shell
