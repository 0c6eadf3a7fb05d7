// The connection to the display the windows are on. When the X server goes
// away under the program (it ends, the desktop session closes), the platform
// layer notes the loss where Xlib would end the process on the spot: the
// event functions report it once as a display_lost event and then ask the
// window system for nothing more; presenting is left out, windows, renderers
// and textures are left to the process's end, and shutdown leaves the video
// system as it is (SDL keeps a second connection to the display, and closing
// that would end the process after all). Xlib drops whatever else still
// reaches the broken connection.
#pragma once

#include <string>

namespace vorn::platform {

// True once the connection to the display broke.
bool display_lost();

// True once another program destroyed one of the program's windows behind
// the window library's back (X11: a window manager that misbehaves,
// `xdotool windowclose`). The window system still answers; the errors that
// the window library's further use of the dead window raises are dropped
// instead of ending the process, and the event functions report the loss
// once as a window_destroyed event.
bool window_destroyed();

// The name of the display the windows are on, as DISPLAY names it (":1");
// empty before the first window and on window systems without such a name.
std::string display_name();

}  // namespace vorn::platform
