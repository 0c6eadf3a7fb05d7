/*
 * Provides the desktop's storage folder, ROM reading and system cursor control. The cursor code
 * samples the window set by set_dialog_parent on every update, lets cursor_may_hide decide from
 * that snapshot alone, and calls the platform only when the visible state has to change. The
 * window pointer and the hidden flag are shared by these functions without a lock.
 */
#include "desktop/platform_services.h"

#include <stdexcept>

#include "desktop/outside_file.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace vorn::desktop {

namespace {

platform::Window* parent_window = nullptr;
// Remembers what was last asked of the platform, so repeated updates do not repeat the hide or
// show call.
bool cursor_hidden = false;

bool inside(const CursorRect& rect, double x, double y) {
    // Lower edges belong to the rectangle and upper edges do not, so rectangles that share an edge
    // never both contain a point.
    return rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1;
}

CursorWindowState current_window_state() {
    CursorWindowState state;
    state.has_window = parent_window != nullptr;
    // Leaves before the window is dereferenced; cursor_may_hide refuses on has_window before it
    // reads the other fields.
    if (!state.has_window) {
        return state;
    }
    state.mouse_focus = platform::mouse_focus() == parent_window;
    state.flags = parent_window->flags();
    parent_window->size(state.width, state.height);
    platform::mouse_state(state.mouse_x, state.mouse_y);
    return state;
}

}  // namespace

void set_dialog_parent(platform::Window* window) { parent_window = window; }

platform::Window* dialog_parent() { return parent_window; }

std::string without_trailing_separators(std::string path) {
    // The last character is kept, so "/" stays the root and does not become an empty path.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

std::string default_storage_folder() {
    const std::string folder = platform::pref_path("", "Dunehaven64");
    if (folder.empty()) {
        throw std::runtime_error("Storage directory unavailable: " + platform::last_error());
    }
    return without_trailing_separators(folder);
}

std::vector<uint8_t> read_packaged_rom() {
    // Without a program folder the name stays relative to the working folder.
    return read_rom_dump(platform::base_path() + "vorn-ntsc-u.z64");
}

std::vector<uint8_t> read_rom_dump(const std::string& path) {
    std::vector<uint8_t> rom;
    try {
        rom = files::read_bytes(path, rom_dump_size);
    } catch (const files::Error& error) {
        if (error.fault() == files::Fault::too_large) {
            throw std::runtime_error("Packaged ROM is not a 32 MiB dump: " + std::string(error.what()));
        }
        throw std::runtime_error("Packaged ROM unavailable (" + path + "): " + refusal_cause(error));
    }
    // The reader's limit catches larger files; this catches shorter ones.
    if (rom.size() != rom_dump_size) {
        throw std::runtime_error("Packaged ROM is not a 32 MiB dump: " + path);
    }
    return rom;
}

bool cursor_may_hide(bool enabled, const CursorWindowState& window, const CursorRect& area,
                     const CursorRect* keep_out1, const CursorRect* keep_out2) {
    if (!enabled || !window.has_window || !window.mouse_focus) {
        return false;
    }
    if (!(window.flags & platform::window_input_focus) ||
        (window.flags & (platform::window_hidden | platform::window_minimized))) {
        return false;
    }
    // Guards the divisions below.
    if (window.width <= 0 || window.height <= 0) {
        return false;
    }
    // Normalised in single precision, compared in double.
    const float x = window.mouse_x / static_cast<float>(window.width);
    // Window coordinates grow downwards and the areas upwards, so y is flipped: in an 800 by 600
    // window the mouse at (200, 150) becomes (0.25, 0.75).
    const float y = 1.0f - window.mouse_y / static_cast<float>(window.height);
    if (!inside(area, x, y)) {
        return false;
    }
    // A null keep-out rectangle excludes nothing.
    return !(keep_out1 != nullptr && inside(*keep_out1, x, y)) && !(keep_out2 != nullptr && inside(*keep_out2, x, y));
}

bool update_system_cursor(bool enabled, const CursorRect& area, const CursorRect* keep_out1,
                          const CursorRect* keep_out2) {
    if (cursor_may_hide(enabled, current_window_state(), area, keep_out1, keep_out2)) {
        if (!cursor_hidden) {
            platform::hide_cursor();
            cursor_hidden = true;
        }
        return true;
    }
    // Whenever a condition no longer holds, the cursor comes back at the next update.
    show_system_cursor();
    return false;
}

void show_system_cursor() {
    if (cursor_hidden) {
        platform::show_cursor();
        cursor_hidden = false;
    }
}

void platform_haptics(int /*duration_ms*/, int /*strength*/) {
    // No vibration on the desktop.
}

}  // namespace vorn::desktop
