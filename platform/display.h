// The connection to the display the windows are on. When the window system
// goes away under the program (its X server ends, the desktop session
// closes), the platform layer notes the loss where the window library would
// end the process on the spot: the event functions report it once as a
// display_lost event, and from then on the platform makes no more calls into
// the window system (windows, renderers and textures are left to the
// process's end, and shutdown leaves the video system as it is).
#pragma once

#include <string>

namespace vorn::platform {

// True once the connection to the display broke.
bool display_lost();

// The name of the display the windows are on, as DISPLAY names it (":1");
// empty before the first window and on window systems without such a name.
std::string display_name();

}  // namespace vorn::platform
