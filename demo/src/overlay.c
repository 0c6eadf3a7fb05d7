/* Code of the overlay segment: not in memory until the game loads it by
 * PI DMA, then called through a pointer. */
#include "rom_layout.h"
#include "overlay.h"

unsigned int overlay_entry(unsigned int argument) {
    return DEMO_OVERLAY_RESULT(argument);
}
