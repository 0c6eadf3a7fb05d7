// A display of its own for each test process that opens windows: a virtual
// X server (Xvfb) on a free display, with SDL set to use it through X11 and
// the software renderer, so that pixels read back are exact.
#pragma once

namespace vorn::testing {

// Starts the server on first use (later calls do nothing) and points
// DISPLAY, SDL_VIDEODRIVER and SDL_RENDER_DRIVER at it, with SDL's window
// surface drawn without OpenGL and no desktop bus; the server is stopped when
// the process exits. Throws std::runtime_error when it cannot start,
// naming the package to install when Xvfb is missing. The screen is 2048 x
// 1024 pixels, 24 bits deep.
void use_virtual_display();

}  // namespace vorn::testing
