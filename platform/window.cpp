/*
 * Wraps an SDL window and translates between SDL's flags and the platform's own. Creation ties the
 * two objects together: the Window holds the SDL window, which in turn carries a pointer back, and
 * mouse_focus follows that pointer. Sizes, flags and mouse state are asked of SDL on each call
 * rather than kept here.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/display.h"
#include "platform/display_watch.h"
#include "platform/sdl_error.h"

namespace vorn::platform {

namespace {

// Each SDL window carries a pointer back to its Window under this name.
constexpr const char* owner_key = "vorn.window";

}  // namespace

std::unique_ptr<Window> Window::create(const std::string& title, int width, int height, uint32_t flags) {
    Uint32 sdl_flags = 0;
    // Only these three flags influence creation. Others, such as window_input_focus, describe a
    // state and are ignored here.
    if (flags & window_resizable) sdl_flags |= SDL_WINDOW_RESIZABLE;
    if (flags & window_high_pixel_density) sdl_flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & window_hidden) sdl_flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       sdl_flags);
    if (sdl == nullptr) {
        take_sdl_error();
        return nullptr;
    }
    std::unique_ptr<Window> window(new Window(sdl));
    // SDL keeps the bare address without owning it, so the Window must stay where it is for as
    // long as the SDL window exists.
    SDL_SetWindowData(sdl, owner_key, window.get());
    watch_display(sdl);
    return window;
}

// Once the display is lost the window is left to the process's end:
// destroying it would call into the window system again.
Window::~Window() {
    if (!display_lost()) {
        destroy_watched_window(window_);
    }
}

uint32_t Window::id() const { return SDL_GetWindowID(window_); }

// Returns 0 when the display or its mode cannot be found, and also when SDL does not know the
// rate, which it reports as 0.
int Window::refresh_rate() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

// Flags without a line here are never reported, window_occluded among them.
uint32_t Window::flags() const {
    const Uint32 sdl = SDL_GetWindowFlags(window_);
    uint32_t flags = 0;
    if (sdl & SDL_WINDOW_HIDDEN) flags |= window_hidden;
    if (sdl & SDL_WINDOW_MINIMIZED) flags |= window_minimized;
    if (sdl & SDL_WINDOW_RESIZABLE) flags |= window_resizable;
    if (sdl & SDL_WINDOW_ALLOW_HIGHDPI) flags |= window_high_pixel_density;
    if (sdl & SDL_WINDOW_INPUT_FOCUS) flags |= window_input_focus;
    if (sdl & SDL_WINDOW_MOUSE_FOCUS) flags |= window_mouse_focus;
    return flags;
}

bool Window::size(int& width, int& height) const {
    // Cleared first, so that a failing SDL call leaves 0 x 0 and the result is false.
    width = 0;
    height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return width > 0 && height > 0;
}

float Window::pixel_density() const {
    int points_wide = 0;
    int points_high = 0;
    int pixels_wide = 0;
    int pixels_high = 0;
    SDL_GetWindowSize(window_, &points_wide, &points_high);
    SDL_GetWindowSizeInPixels(window_, &pixels_wide, &pixels_high);
    // Falls back to 1 instead of dividing by zero. Otherwise the widths alone decide: 800 pixels
    // over 400 points give 2.
    if (points_wide <= 0 || pixels_wide <= 0) {
        return 1.0f;
    }
    return static_cast<float>(pixels_wide) / static_cast<float>(points_wide);
}

void Window::focus() {
    // Raising changes the stacking order and the second call asks for the keyboard. The window
    // system may act on either later.
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
}

void Window::warp_mouse(float x, float y) {
    // The fraction is cut off, so 10.9 becomes 10.
    SDL_WarpMouseInWindow(window_, static_cast<int>(x), static_cast<int>(y));
}

uint64_t Window::native_id() const {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was built with, so
    // it must be filled in before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    // The x11 member of the union is meaningful only after the subsystem check above; other
    // systems get 0.
    return static_cast<uint64_t>(info.info.x11.window);
}

Window* mouse_focus() {
    SDL_Window* sdl = SDL_GetMouseFocus();
    // A window without the stored pointer also gives null.
    return sdl != nullptr ? static_cast<Window*>(SDL_GetWindowData(sdl, owner_key)) : nullptr;
}

uint32_t mouse_state(float& x, float& y) {
    int whole_x = 0;
    int whole_y = 0;
    // Gives the pressed buttons as a bit mask, and a position relative to the focused window as of
    // the last events processed.
    const Uint32 buttons = SDL_GetMouseState(&whole_x, &whole_y);
    x = static_cast<float>(whole_x);
    y = static_cast<float>(whole_y);
    return buttons;
}

void show_cursor() { SDL_ShowCursor(SDL_ENABLE); }

void hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

// The query value reads the state without changing it.
bool cursor_visible() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

void pump_events() { SDL_PumpEvents(); }

}  // namespace vorn::platform
