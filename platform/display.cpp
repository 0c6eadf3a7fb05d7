#include "platform/display.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

#include "platform/display_watch.h"

namespace vorn::platform {

namespace {

std::atomic<bool> connection_broken{false};

std::mutex name_mutex;
std::string watched_name;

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
    std::lock_guard lock(name_mutex);
    watched_name = DisplayString(display);
}

}  // namespace vorn::platform
