// The FlashRAM unit belongs to the application, not to the runtime library;
// the PI services reach it through these entry points, which the host
// attaches before the runtime starts.
#pragma once

#include <cstdint>

namespace vrt {

struct FlashRamPort {
    uint32_t (*pio_read)(uint32_t physical_address) = nullptr;
    void (*pio_write)(uint32_t physical_address, uint32_t value) = nullptr;
    void (*dma)(uint8_t* rdram, uint32_t ram_address, uint32_t physical_address, uint32_t size,
                uint32_t direction) = nullptr;
};

void set_flashram_port(const FlashRamPort& port);

// Forwarders; each throws std::logic_error while no unit is attached.
uint32_t flashram_pio_read(uint32_t physical_address);
void flashram_pio_write(uint32_t physical_address, uint32_t value);
void flashram_dma(uint8_t* rdram, uint32_t ram_address, uint32_t physical_address, uint32_t size,
                  uint32_t direction);

}  // namespace vrt
