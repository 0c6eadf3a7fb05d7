/*
 * Builds a Native whose hooks write to static recorders and read a static clock, and can stage a
 * live game screen for it. The recorders are shared by all rigs, and constructing one clears what
 * an earlier one gathered. The session is process-wide and the constructor doesn't reset it, so
 * values stored by show_game_screen() outlive the rig.
 */
#include "native_rig.h"

#include "desktop/session.h"

namespace vorn::shell::testing {

std::vector<std::pair<int, int>> NativeRig::pulses;
int64_t NativeRig::now_ns = 0;
std::vector<int32_t> NativeRig::exit_codes;

NativeRig::NativeRig() {
    pulses.clear();
    now_ns = 0;
    exit_codes.clear();
    NativeHooks hooks{[] { return OutputSize{640, 480}; }, [](int32_t code) { exit_codes.push_back(code); },
                      [] { return std::string("test-renderer"); }};
    native = std::make_unique<Native>(settings, std::move(hooks));
    native->haptics = [](int duration_ms, int strength) { pulses.emplace_back(duration_ms, strength); };
    // The clock stands still until a test assigns now_ns.
    native->steady_now = [] { return now_ns; };
}

void NativeRig::show_game_screen(uint64_t field) {
    auto& session = desktop::Session::instance();
    session.vi_fields.store(field);
    session.running.store(true);
    native->frame_present = true;
    native->image_width = 320;
    native->image_height = 240;
    native->guest_ui.mode = "game";
    // Both reports carry the field just stored in vi_fields, so their age is zero; raising
    // vi_fields afterwards makes them older.
    native->guest_ui.field = field;
    native->minimap_view.field = field;
    native->minimap_view.cursor_valid = true;
    native->minimap_view.camera_valid = true;
    native->minimap_view.camera_min_x = 0;
    native->minimap_view.camera_max_x = 1000;
    native->minimap_view.camera_min_y = 0;
    native->minimap_view.camera_max_y = 1000;
}

}  // namespace vorn::shell::testing
