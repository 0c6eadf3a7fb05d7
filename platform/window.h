// Windows, the mouse focus and position, and the system cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

struct SDL_Window;

namespace vorn::platform {

enum WindowFlags : uint32_t {
    window_hidden = 1u << 0,
    window_minimized = 1u << 1,
    window_resizable = 1u << 2,
    window_high_pixel_density = 1u << 3,
    window_input_focus = 1u << 4,
    window_mouse_focus = 1u << 5,
    window_occluded = 1u << 6,  // never reported by this platform
};

class Window {
public:
    // A window centred on the screen with the given size in points and
    // creation flags (resizable, high pixel density, hidden); null with the
    // error text set when it cannot be made.
    static std::unique_ptr<Window> create(const std::string& title, int width, int height, uint32_t flags);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uint32_t id() const;
    uint32_t flags() const;
    // Size in points; false (and 0 x 0) when the platform cannot tell.
    bool size(int& width, int& height) const;
    // Pixels per point (1 on a normal display).
    float pixel_density() const;
    // Raises the window and gives it the keyboard focus.
    void focus();
    // Moves the mouse pointer to a point of the window.
    void warp_mouse(float x, float y);
    // Refreshes per second of the display the window is on; 0 when unknown.
    int refresh_rate() const;
    // The native window id of the X11 display; 0 elsewhere.
    uint64_t native_id() const;

    SDL_Window* sdl() const { return window_; }

private:
    explicit Window(SDL_Window* window) : window_(window) {}
    SDL_Window* window_;
};

// The window under the mouse, or null.
Window* mouse_focus();
// Mouse position in points relative to the focus window; returns the button
// mask.
uint32_t mouse_state(float& x, float& y);

void show_cursor();
void hide_cursor();
bool cursor_visible();

// Reads what the window system reported into the event queue (focus and
// mouse state follow it).
void pump_events();

}  // namespace vorn::platform
