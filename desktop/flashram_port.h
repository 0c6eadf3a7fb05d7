// Hands the process-wide FlashRAM unit's entry points to the runtime's PI
// services. The session calls it once, before the runtime starts.
#pragma once

namespace vorn::desktop {

void attach_flashram_to_runtime();

}  // namespace vorn::desktop
