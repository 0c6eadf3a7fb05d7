// One routed PI DMA: cartridge ROM reads (with section loading), the
// save-memory window (FlashRAM or the save buffer, by save type), and the
// completion that tells the guest the transfer is done.
#pragma once

#include <cstdint>

namespace vrt {

inline constexpr uint32_t pi_address_mask = 0x1FFFFFFF;
inline constexpr uint32_t save_window_base = 0x08000000;
inline constexpr uint32_t save_window_last_offset = 0x07FFFFFF;

// queue: guest address of the reply message queue, or 0 for the PI event.
// direction 0 reads device data into guest memory, 1 writes guest memory to
// the device. Refusals leave by std::runtime_error with nothing copied and
// no completion posted.
void do_dma(uint8_t* rdram, uint32_t queue, int32_t ram_address, uint32_t physical_address, uint32_t size,
            uint32_t direction);

// A ROM read into guest memory followed by the section loader.
void rom_dma_read(uint8_t* rdram, int32_t ram_address, uint32_t physical_address, uint32_t size);

}  // namespace vrt
