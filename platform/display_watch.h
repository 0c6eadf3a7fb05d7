// Inside the platform layer: the watch on the display connection that each
// new window's display gets.
#pragma once

struct SDL_Window;

namespace vorn::platform {

// Takes over the window library's handling of a broken connection to the
// window's display (X11; other window systems are left as they are).
void watch_display(SDL_Window* window);

}  // namespace vorn::platform
