/*
 * Reserves the guest address space as one anonymous mapping, opens its low part for reading and
 * writing, and copies byte runs into and out of it. GuestMemory owns the mapping through base_,
 * where null means it owns nothing; construction, moves and release keep to that, so a block has
 * one owner and is unmapped once. The copy functions work on a plain base pointer and check no
 * range.
 */
#include "guestcore/guest_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace vrt {

// Goes byte by byte because read_u8 flips the low two address bits: guest bytes 0, 1, 2, 3 of a
// word sit at block offsets 3, 2, 1, 0, so one memcpy would reverse each word.
void read_guest_bytes(const uint8_t* rdram, uint32_t address, void* out, size_t size) {
    auto* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = read_u8(rdram, address + static_cast<uint32_t>(i));
    }
}

void write_guest_bytes(uint8_t* rdram, uint32_t address, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        write_u8(rdram, address + static_cast<uint32_t>(i), bytes[i]);
    }
}

GuestMemory::GuestMemory() {
    // The whole reservation plus a guard starts without access, so a stray
    // guest address faults inside our own mapping.
    const size_t total = guest_reservation_size + guest_guard_size;
    void* block = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        throw std::runtime_error(std::string("Failed to allocate memory! ") + std::strerror(errno));
    }
    if (mprotect(block, guest_rw_size, PROT_READ | PROT_WRITE) != 0) {
        // Saved first because munmap may overwrite errno.
        const int error = errno;
        munmap(block, total);
        throw std::runtime_error(std::string("Failed to allocate memory! ") + std::strerror(error));
    }
    base_ = static_cast<uint8_t*>(block);
}

GuestMemory::~GuestMemory() { release(); }

GuestMemory::GuestMemory(GuestMemory&& other) noexcept : base_(std::exchange(other.base_, nullptr)) {}

GuestMemory& GuestMemory::operator=(GuestMemory&& other) noexcept {
    // Without this test a self-move would unmap the block and leave base_ null.
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
    }
    return *this;
}

bool unmap_guest_block(uint8_t* base) noexcept {
    // The length must equal the constructor's total, or part of the mapping would stay behind.
    if (munmap(base, guest_reservation_size + guest_guard_size) == 0) {
        return true;
    }
    std::fputs("Failed to free rdram\n", stdout);
    std::fflush(stdout);
    return false;
}

void GuestMemory::release() noexcept {
    if (base_ != nullptr) {
        unmap_guest_block(base_);
        base_ = nullptr;
    }
}

}  // namespace vrt
