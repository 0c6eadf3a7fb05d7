/*
 * Owns the one ROM image and copies ranges of it to the guest. Both copy functions test alignment
 * first, then have checked_rom_source test the image range and the destination, and only then move
 * bytes. Misalignment goes to VORN_FATAL, while a bad range throws an exception the caller can
 * catch.
 */
#include "libvrt/src/rom_image.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "libvrt/src/rom_word_copy.h"

namespace vrt {

namespace {

// Replaced only before guest code runs or during the game start.
std::vector<uint8_t> rom_image;

std::string describe(const char* what, uint32_t physical_address, int32_t ram_address, uint32_t size) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s (phys address 0x%08X, RAM address 0x%08X, size 0x%X)", what,
                  physical_address, static_cast<uint32_t>(ram_address), size);
    return text;
}

// A transfer must stay inside the image and inside the read-write part of
// guest memory; anything else is refused before a byte moves.
const uint8_t* checked_rom_source(int32_t ram_address, uint32_t physical_address, uint32_t size) {
    // The offset is 64 bits wide so that adding the size cannot wrap. An address below the base
    // does wrap here, but the first test below refuses it. For an image of 0x1000 bytes, address
    // 0x10000FFC passes with size 4 (end 0x1000) and fails with size 8.
    const uint64_t offset = uint64_t{physical_address} - rom_physical_base;
    if (physical_address < rom_physical_base || offset + size > rom_image.size()) {
        throw std::runtime_error(
            describe("PI transfer reaches past the end of the ROM image", physical_address, ram_address, size));
    }
    check_pi_destination(ram_address, physical_address, size);
    return rom_image.data() + offset;
}

}  // namespace

void check_pi_destination(int32_t ram_address, uint32_t physical_address, uint32_t size) {
    if (!guest_range_writable(static_cast<uint32_t>(ram_address), size)) {
        throw std::runtime_error(
            describe("PI transfer reaches outside guest memory", physical_address, ram_address, size));
    }
}

void set_rom_contents(std::vector<uint8_t>&& rom) {
    // The new image is in place before the old one is freed at the end of this function. Spans
    // obtained earlier from get_rom then dangle.
    std::vector<uint8_t> previous = std::exchange(rom_image, std::move(rom));
}

bool is_rom_loaded() { return !rom_image.empty(); }

// With no image loaded this is an empty span.
std::span<const uint8_t> get_rom() { return rom_image; }

void copy_rom(uint8_t* rdram, int32_t ram_address, uint32_t physical_address, uint32_t size) {
    if ((physical_address & 0x1) != 0) {
        VORN_FATAL("(physical_addr & 0x1) == 0 && \"Only PI DMA from aligned ROM addresses is currently supported\"");
    }
    if ((ram_address & 0x7) != 0) {
        // A multiple of 8 also meets the multiple-of-4 rule of copy_big_endian_to_guest. The mask
        // works on negative values too, which KSEG0 addresses are as int32_t.
        VORN_FATAL("(ram_address & 0x7) == 0 && \"Only PI DMA to aligned RDRAM addresses is currently supported\"");
    }
    const uint8_t* source = checked_rom_source(ram_address, physical_address, size);
    copy_big_endian_to_guest(rdram, static_cast<uint32_t>(ram_address), source, size);
}

void read_rom_word(uint8_t* rdram, int32_t ram_address, uint32_t physical_address) {
    if ((physical_address & 0x3) != 0) {
        VORN_FATAL("(physical_addr & 0x3) == 0 && \"PIO not 4-byte aligned in device, currently unsupported\"");
    }
    if ((ram_address & 0x3) != 0) {
        VORN_FATAL("(ram_address & 0x3) == 0 && \"PIO not 4-byte aligned in RDRAM, currently unsupported\"");
    }
    // The range tests are shared with DMA, with the size fixed at one word.
    const uint8_t* source = checked_rom_source(ram_address, physical_address, 4);
    copy_big_endian_to_guest(rdram, static_cast<uint32_t>(ram_address), source, 4);
}

}  // namespace vrt
