// Guest memory: one 4 GiB reservation of which the first 512 MiB are
// read-write. Guest address A lives at rdram + sext(A) + 0x80000000, and the
// block holds native little-endian 32-bit words, so bytes sit at A ^ 3,
// halfwords at A ^ 2 and doublewords keep their high word first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vrt {

inline constexpr uint64_t guest_reservation_size = 0x100000000ull;  // 4 GiB
inline constexpr uint64_t guest_guard_size = 0x10000;               // after the reservation
inline constexpr uint32_t guest_rw_size = 0x20000000;               // 512 MiB read-write
inline constexpr uint32_t guest_ram_size = 0x00800000;              // the console's 8 MiB
inline constexpr uint32_t guest_kseg0 = 0x80000000;

// Offset of a guest address from the base of guest memory, as the hardware
// mapping computes it (64-bit: every 32-bit address lands inside the block).
constexpr uint64_t guest_offset(uint32_t address) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address)) + 0x80000000ll);
}

inline uint8_t* guest_pointer(uint8_t* rdram, uint32_t address) {
    return rdram + guest_offset(address);
}

// True when [address, address + size) lies in the read-write part.
constexpr bool guest_range_writable(uint32_t address, uint64_t size) {
    const uint64_t offset = guest_offset(address);
    return offset < guest_rw_size && size <= guest_rw_size - offset;
}

inline uint32_t read_u32(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + guest_offset(address), 4);
    return value;
}
inline void write_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + guest_offset(address), &value, 4);
}
inline uint16_t read_u16(const uint8_t* rdram, uint32_t address) {
    uint16_t value;
    std::memcpy(&value, rdram + guest_offset(address ^ 2), 2);
    return value;
}
inline void write_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(rdram + guest_offset(address ^ 2), &value, 2);
}
inline uint8_t read_u8(const uint8_t* rdram, uint32_t address) {
    return rdram[guest_offset(address ^ 3)];
}
inline void write_u8(uint8_t* rdram, uint32_t address, uint8_t value) {
    rdram[guest_offset(address ^ 3)] = value;
}
inline uint64_t read_u64(const uint8_t* rdram, uint32_t address) {
    return (static_cast<uint64_t>(read_u32(rdram, address)) << 32) | read_u32(rdram, address + 4);
}
inline void write_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    write_u32(rdram, address, static_cast<uint32_t>(value >> 32));
    write_u32(rdram, address + 4, static_cast<uint32_t>(value));
}
inline int32_t read_s32(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(read_u32(rdram, address));
}

// Copies between guest memory and host bytes in guest byte order.
void read_guest_bytes(const uint8_t* rdram, uint32_t address, void* out, size_t size);
void write_guest_bytes(uint8_t* rdram, uint32_t address, const void* data, size_t size);

// The owned block. Moves only; unmapped on destruction.
// Unmaps a block GuestMemory reserved; when the host refuses, prints
// "Failed to free rdram" on standard output and answers false.
bool unmap_guest_block(uint8_t* base) noexcept;

class GuestMemory {
public:
    // Reserves the block; throws std::runtime_error when the host refuses.
    GuestMemory();
    ~GuestMemory();
    GuestMemory(GuestMemory&& other) noexcept;
    GuestMemory& operator=(GuestMemory&& other) noexcept;
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    uint8_t* base() const { return base_; }

private:
    void release() noexcept;
    uint8_t* base_ = nullptr;
};

}  // namespace vrt
