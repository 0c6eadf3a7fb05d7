/*
 * Routes a transfer by its physical address: do_dma tests the request, then the save window, then
 * the ROM range. Save transfers go to the FlashRAM unit or to the save buffer, and ROM reads copy
 * first and then load sections. The completion comes last, so the guest is told only after its
 * data is in place.
 */
#include "libvrt/src/pi_dma.h"

#include <cstdio>
#include <stdexcept>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/pi_completion.h"
#include "libvrt/src/pi_flashram_port.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/save_file.h"
#include "libvrt/src/sections.h"

namespace vrt {

namespace {

void save_window_dma(uint8_t* rdram, int32_t ram_address, uint32_t physical_address, uint32_t size,
                     uint32_t direction) {
    // The FlashRAM unit receives the full physical address, while the save buffer below works with
    // offsets from the window base.
    if (flashram_allowed()) {
        flashram_dma(rdram, static_cast<uint32_t>(ram_address), physical_address, size, direction);
        return;
    }
    if (!sram_allowed()) {
        guestos::report_runtime_error("Attempted to use SRAM saving with other save type");
        guestos::fatal_exit(__FILE__, __LINE__, "do_dma", 1);
    }
    if (!guest_range_writable(static_cast<uint32_t>(ram_address), size)) {
        throw std::runtime_error("PI transfer reaches outside guest memory");
    }
    const uint32_t offset = physical_address - save_window_base;
    if (direction == 1) {
        save_write(rdram, ram_address, offset, size);
    } else {
        save_read(rdram, ram_address, offset, size);
    }
}

}  // namespace

void rom_dma_read(uint8_t* rdram, int32_t ram_address, uint32_t physical_address, uint32_t size) {
    copy_rom(rdram, ram_address, physical_address, size);
    // The section loader takes ROM offsets, so physical 0x10001000 becomes 0x1000. It runs after
    // the copy, so a copy refused with an exception loads nothing.
    load_sections_for_dma(physical_address - rom_physical_base, ram_address, size);
}

void do_dma(uint8_t* rdram, uint32_t queue, int32_t ram_address, uint32_t physical_address, uint32_t size,
            uint32_t direction) {
    if (size == 0 || direction > 1) {
        throw std::runtime_error("invalid PI DMA request");
    }
    // One unsigned comparison tests both ends of the window. 0x07FFFFFF wraps to 0xFFFFFFFF and
    // fails, 0x08000000 gives 0 and passes, and 0x10000000 gives 0x08000000, one past the last
    // offset.
    if (physical_address - save_window_base <= save_window_last_offset) {
        save_window_dma(rdram, ram_address, physical_address, size, direction);
    } else if (direction == 1) {
        if (physical_address < rom_physical_base) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical_address);
            return;
        }
        throw std::runtime_error("ROM DMA write unimplemented");
    } else if (physical_address < rom_physical_base) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical_address);
        return;
    } else {
        rom_dma_read(rdram, ram_address, physical_address, size);
    }
    complete_pi_transfer(queue);
}

}  // namespace vrt
