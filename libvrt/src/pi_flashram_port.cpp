/*
 * Keeps one set of function pointers and forwards each call through attached(), which tests the
 * set on every access.
 */
#include "libvrt/src/pi_flashram_port.h"

#include <stdexcept>

namespace vrt {

namespace {

FlashRamPort attached_port;

const FlashRamPort& attached() {
    // The three pointers count as a unit: a port without dma also refuses word reads, so an
    // incomplete port shows at its first use.
    if (attached_port.pio_read == nullptr || attached_port.pio_write == nullptr || attached_port.dma == nullptr) {
        throw std::logic_error("FlashRAM must be initialized before game startup");
    }
    return attached_port;
}

}  // namespace

// Set by the host before any guest code runs; read by guest threads only.
void set_flashram_port(const FlashRamPort& port) { attached_port = port; }

uint32_t flashram_pio_read(uint32_t physical_address) { return attached().pio_read(physical_address); }

void flashram_pio_write(uint32_t physical_address, uint32_t value) {
    attached().pio_write(physical_address, value);
}

void flashram_dma(uint8_t* rdram, uint32_t ram_address, uint32_t physical_address, uint32_t size,
                  uint32_t direction) {
    attached().dma(rdram, ram_address, physical_address, size, direction);
}

}  // namespace vrt
