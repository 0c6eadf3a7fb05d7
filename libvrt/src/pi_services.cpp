/*
 * Unpacks the caller's registers, stack words and request blocks into plain arguments for the DMA,
 * ROM and FlashRAM code. Services with a handle form the physical address from the handle's base
 * and may reach the save window, while the two without one go straight to the ROM. A refused
 * request leaves by exception before r2 is set.
 */
#include "libvrt/src/pi_services.h"

#include <stdexcept>

#include "guestcore/guest_memory.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/pi_completion.h"
#include "libvrt/src/pi_dma.h"
#include "libvrt/src/pi_flashram_port.h"
#include "libvrt/src/rom_image.h"

namespace vrt {

namespace {

constexpr uint32_t handle_base_offset = 12;
constexpr uint32_t handle_type_offset = 4;
constexpr uint32_t handle_domain_offset = 9;
constexpr uint32_t cart_base_address = 0xB0000000;

// Indexing from r4 relies on r4 to r7 being adjacent in vrt_context, so n must be 0 to 3. The cast
// keeps the low 32 bits.
uint32_t arg(const vrt_context* ctx, int n) { return static_cast<uint32_t>((&ctx->r4)[n]); }

// The 16 bytes at the stack pointer are the home area of the four register arguments, so n = 0 is
// the fifth argument, at r29 + 16.
uint32_t stack_arg(const uint8_t* rdram, const vrt_context* ctx, int n) {
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16 + 4 * static_cast<uint32_t>(n));
}

// The device address combined with the handle's base, as the PI sees it.
uint32_t handle_address(const uint8_t* rdram, uint32_t handle, uint32_t device_address) {
    // The base is joined by OR, not added, so the two must not share set bits that matter. Device
    // address 0x1000 with base 0xB0000000 gives 0xB0001000, and the mask leaves 0x10001000.
    return (device_address | read_u32(rdram, handle + handle_base_offset)) & pi_address_mask;
}

// The two services without a handle always read the ROM: the device address
// is forced into the cartridge range.
void rom_read_without_handle(uint8_t* rdram, uint32_t queue, uint32_t direction, uint32_t device_address,
                             uint32_t ram_address, uint32_t size) {
    // These tests repeat those of do_dma because this path calls rom_dma_read directly.
    if (size == 0 || direction > 1) {
        throw std::runtime_error("invalid PI DMA request");
    }
    if (direction == 1) {
        throw std::runtime_error("ROM DMA write unimplemented");
    }
    // 0x00001000 and 0xB0001000 both become 0x10001000. A save window address such as 0x08000000
    // becomes 0x18000000, so it is still treated as ROM.
    const uint32_t physical = (device_address & pi_address_mask) | rom_physical_base;
    rom_dma_read(rdram, static_cast<int32_t>(ram_address), physical, size);
    complete_pi_transfer(queue);
}

void read_word_through_handle(uint8_t* rdram, vrt_context* ctx) {
    const uint32_t address = handle_address(rdram, arg(ctx, 0), arg(ctx, 1));
    const uint32_t result = arg(ctx, 2);
    // The ROM bit is tested first, so an address with both bits set, such as 0x18000000, is a ROM
    // read and must pass the image bounds.
    if ((address & rom_physical_base) != 0) {
        read_rom_word(rdram, static_cast<int32_t>(result), address);
    } else if ((address & save_window_base) != 0 && flashram_allowed()) {
        // The destination is tested before the unit is read, so a refused request never reaches
        // the device.
        check_pi_destination(static_cast<int32_t>(result), address, 4);
        write_u32(rdram, result, flashram_pio_read(address));
    } else {
        throw std::runtime_error("unsupported PI PIO read region");
    }
    ctx->r2 = 0;
}

void write_word_through_handle(uint8_t* rdram, vrt_context* ctx) {
    // The save type alone decides here; unlike the read, no region is chosen from the address.
    if (!flashram_allowed()) {
        throw std::runtime_error("PI write requires FlashRAM profile");
    }
    flashram_pio_write(handle_address(rdram, arg(ctx, 0), arg(ctx, 1)), arg(ctx, 2));
    ctx->r2 = 0;
}

}  // namespace

void pi_handle_read_word(uint8_t* rdram, vrt_context* ctx) { read_word_through_handle(rdram, ctx); }
void pi_handle_read_word_2(uint8_t* rdram, vrt_context* ctx) { read_word_through_handle(rdram, ctx); }
void pi_handle_write_word(uint8_t* rdram, vrt_context* ctx) { write_word_through_handle(rdram, ctx); }
void pi_handle_write_word_2(uint8_t* rdram, vrt_context* ctx) { write_word_through_handle(rdram, ctx); }

void pi_handle_raw_dma(uint8_t* rdram, vrt_context* ctx) {
    // r4 holds the handle, r5 the direction, r6 the device address and r7 the RAM address; the
    // size is on the stack. Queue 0 selects the PI event.
    const uint32_t physical = handle_address(rdram, arg(ctx, 0), arg(ctx, 2));
    do_dma(rdram, 0, static_cast<int32_t>(arg(ctx, 3)), physical, stack_arg(rdram, ctx, 0), arg(ctx, 1));
    ctx->r2 = 0;
}

void pi_raw_dma(uint8_t* rdram, vrt_context* ctx) {
    rom_read_without_handle(rdram, 0, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
    ctx->r2 = 0;
}

void pi_cart_handle(uint8_t* rdram, vrt_context* ctx) {
    write_u8(rdram, cart_handle_address + handle_type_offset, 0);
    write_u8(rdram, cart_handle_address + handle_domain_offset, 0);
    // This is the field handle_address reads back: masked, 0xB0000000 becomes 0x10000000, the ROM
    // base.
    write_u32(rdram, cart_handle_address + handle_base_offset, cart_base_address);
    // A 32-bit address is held sign-extended in a 64-bit register, so r2 becomes
    // 0xFFFFFFFF80800000.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(cart_handle_address)));
}

void noop_service_19(uint8_t*, vrt_context*) {}

void pi_handle_dma(uint8_t* rdram, vrt_context* ctx) {
    // r5 points to the request block, whose fields are all read before the transfer can overwrite
    // guest memory.
    const uint32_t request = arg(ctx, 1);
    const uint32_t queue = read_u32(rdram, request + 4);
    const uint32_t ram_address = read_u32(rdram, request + 8);
    const uint32_t device_address = read_u32(rdram, request + 12);
    const uint32_t size = read_u32(rdram, request + 16);
    do_dma(rdram, queue, static_cast<int32_t>(ram_address), handle_address(rdram, arg(ctx, 0), device_address), size,
           arg(ctx, 2));
    ctx->r2 = 0;
}

void pi_start_dma(uint8_t* rdram, vrt_context* ctx) {
    rom_read_without_handle(rdram, stack_arg(rdram, ctx, 2), arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 0),
                            stack_arg(rdram, ctx, 1));
    ctx->r2 = 0;
}

}  // namespace vrt
