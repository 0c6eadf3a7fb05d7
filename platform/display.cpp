#include "platform/display.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/display_watch.h"

namespace vorn::platform {

namespace {

std::atomic<bool> connection_broken{false};

std::mutex name_mutex;
std::string watched_name;

std::atomic<bool> window_gone{false};

// The program's windows with their X windows (the window library makes a new
// one when a renderer needs another kind), while they are its own.
struct WatchedWindow {
    SDL_Window* window;
    XID id;
};
std::mutex windows_mutex;
std::vector<WatchedWindow> watched_windows;

XErrorHandler passed_on = nullptr;

bool watched(XID id) {
    std::lock_guard lock(windows_mutex);
    return std::any_of(watched_windows.begin(), watched_windows.end(),
                       [id](const WatchedWindow& entry) { return entry.id == id; });
}

// Called by Xlib (through the window library's own handler) for each protocol
// error. An error about a program window that no longer exists means another
// program destroyed it: the window library goes on using the window until
// the program ends, and each such use raises one; Xlib's own handler would
// end the process on the first (exit, with the game's threads still running
// into the static destructors). Other errors go where they went before.
int note_error(Display* display, XErrorEvent* error) {
    const bool about_window = watched(error->resourceid);
    if (about_window && (error->error_code == BadWindow || error->error_code == BadDrawable || window_gone.load())) {
        window_gone.store(true);
        return 0;
    }
    return passed_on != nullptr ? passed_on(display, error) : 0;
}

// Xlib calls this, with the display unlocked, on the thread whose call found
// the connection broken: the main thread, the only one that talks to the
// window system. It only notes the loss; the program ends in its own time.
int note_loss(Display*) {
    connection_broken.store(true);
    return 0;
}

// Called by Xlib after note_loss. Its own handler would end the process here
// (exit, with the game's threads still running into the static destructors);
// returning lets the call that found the loss return with an error, and Xlib
// sends nothing more on that connection.
void keep_running(Display*, void*) {}

}  // namespace

bool display_lost() { return connection_broken.load(); }

bool window_destroyed() { return window_gone.load(); }

void watch_protocol_errors() {
    static std::once_flag installed;
    std::call_once(installed, [] { passed_on = XSetErrorHandler(note_error); });
}

void destroy_watched_window(SDL_Window* window) {
    SDL_DestroyWindow(window);
    // A window that another program destroyed stays watched: errors about it
    // can still come, up to the end of the window library (its second
    // connection reads them only when it closes).
    if (window_gone.load()) {
        return;
    }
    std::lock_guard lock(windows_mutex);
    watched_windows.erase(std::remove_if(watched_windows.begin(), watched_windows.end(),
                                         [window](const WatchedWindow& entry) { return entry.window == window; }),
                          watched_windows.end());
}

std::string display_name() {
    std::lock_guard lock(name_mutex);
    return watched_name;
}

void watch_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = info.info.x11.display;
    // One handler for every connection; the exit step is each connection's.
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(note_loss); });
    XSetIOErrorExitHandler(display, keep_running, nullptr);
    {
        std::lock_guard lock(windows_mutex);
        const auto entry = std::find_if(watched_windows.begin(), watched_windows.end(),
                                        [window](const WatchedWindow& watched) { return watched.window == window; });
        if (entry != watched_windows.end()) {
            entry->id = info.info.x11.window;
        } else {
            watched_windows.push_back({window, info.info.x11.window});
        }
    }
    std::lock_guard lock(name_mutex);
    watched_name = DisplayString(display);
}

}  // namespace vorn::platform
