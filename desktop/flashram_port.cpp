/*
 * Registers FlashRam's static entry points with the runtime, so guest save-memory accesses reach
 * the shared unit.
 */
#include "desktop/flashram_port.h"

#include "desktop/flashram.h"
#include "libvrt/src/pi_flashram_port.h"

namespace vorn::desktop {

void attach_flashram_to_runtime() {
    vrt::FlashRamPort port;
    port.pio_read = &FlashRam::pio_read;
    port.pio_write = &FlashRam::pio_write;
    port.dma = &FlashRam::dma;
    vrt::set_flashram_port(port);
}

}  // namespace vorn::desktop
