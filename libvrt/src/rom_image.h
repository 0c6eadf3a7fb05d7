// The cartridge ROM image, held in its big-endian order (byte k is the byte at
// physical address 0x10000000 + k), and the copies out of it into guest memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vrt {

inline constexpr uint32_t rom_physical_base = 0x10000000;

// Takes the image over and frees the previous one.
void set_rom_contents(std::vector<uint8_t>&& rom);
bool is_rom_loaded();
std::span<const uint8_t> get_rom();

// Copies size ROM bytes at the physical address into guest memory at the RAM
// address, with the alignment rules of a DMA (even ROM address, RAM address a
// multiple of 8). Loads no sections and posts no completion. A range past the
// end of the image or outside guest memory is refused (std::runtime_error)
// before anything is copied.
void copy_rom(uint8_t* rdram, int32_t ram_address, uint32_t physical_address, uint32_t size);

// Throws "PI transfer reaches outside guest memory" (with the addresses) when
// [ram_address, ram_address + size) is not writable guest memory.
void check_pi_destination(int32_t ram_address, uint32_t physical_address, uint32_t size);

// Copies the ROM word at the physical address to the guest word at the RAM
// address; both must be multiples of 4.
void read_rom_word(uint8_t* rdram, int32_t ram_address, uint32_t physical_address);

}  // namespace vrt
