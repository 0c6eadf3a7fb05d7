// The small platform services the shell reaches through its native
// interface: the default storage folder, the packaged ROM dump, the window
// that parents the file dialogs, hiding the system cursor over the game image
// and the haptic hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace vorn::desktop {

// Every ROM dump the application accepts has exactly this size (32 MiB).
inline constexpr size_t rom_dump_size = 33554432;

// A rectangle normalised to the window (0 to 1, y counted from the bottom
// edge); it holds a point when x0 <= x < x1 and y0 <= y < y1.
struct CursorRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

// What the cursor rule reads of the parent window.
struct CursorWindowState {
    bool has_window = false;  // a dialog parent is set
    bool mouse_focus = false;  // the parent window is the one under the mouse
    uint32_t flags = 0;        // platform::WindowFlags of the parent window
    int width = 0;             // size in points
    int height = 0;
    float mouse_x = 0;  // points from the top-left corner
    float mouse_y = 0;
};

// The window the file dialogs sit on and whose cursor is managed; null
// before the window exists and after it is gone.
void set_dialog_parent(platform::Window* window);
platform::Window* dialog_parent();

// The per-user storage folder (the platform's preferences folder for
// "Dunehaven64", the folder vorn_setup uses too), created when missing,
// without trailing separators. Throws std::runtime_error "Storage directory
// unavailable: ..." when there is none.
std::string default_storage_folder();
// Drops trailing slashes and backslashes, keeping a lone separator.
std::string without_trailing_separators(std::string path);

// The 32 MiB of "vorn-ntsc-u.z64" beside the program.
std::vector<uint8_t> read_packaged_rom();

// Reads a file that must hold exactly 32 MiB; byte order and identity are
// the session's to check. Throws std::runtime_error.
std::vector<uint8_t> read_rom_dump(const std::string& path);

// Whether the cursor may be hidden: enabled, the parent window has the mouse
// and the input focus, is neither hidden nor minimized, has a size, and the
// mouse lies inside `area` and outside each keep-out rectangle given.
bool cursor_may_hide(bool enabled, const CursorWindowState& window, const CursorRect& area,
                     const CursorRect* keep_out1, const CursorRect* keep_out2);

// Hides the system cursor (once) when the rule above holds for the parent
// window now, else shows it again if this unit hid it; returns whether it is
// hidden afterwards.
bool update_system_cursor(bool enabled, const CursorRect& area, const CursorRect* keep_out1,
                          const CursorRect* keep_out2);
// Shows the cursor again if update_system_cursor hid it.
void show_system_cursor();

// The vibration hook; the desktop has none, so it does nothing.
void platform_haptics(int duration_ms, int strength);

}  // namespace vorn::desktop
