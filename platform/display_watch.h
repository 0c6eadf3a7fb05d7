// Inside the platform layer: the watch on the display connection and on the
// windows that each new window's display gets.
#pragma once

struct SDL_Window;

namespace vorn::platform {

// Takes over the handling of protocol errors before the video system starts
// (the window library then keeps it as the one it passes errors on to, and
// puts it back when it ends), so that errors about a window another program
// destroyed do not end the process.
void watch_protocol_errors();

// Takes over the window library's handling of a broken connection to the
// window's display, and watches the window for its destruction by another
// program (X11; other window systems are left as they are). Called again
// once a renderer was made for the window, which can replace its X window.
void watch_display(SDL_Window* window);

// Destroys the window; from then on it is no longer watched, unless another
// program destroyed it first (errors about it are then dropped to the end).
void destroy_watched_window(SDL_Window* window);

}  // namespace vorn::platform
