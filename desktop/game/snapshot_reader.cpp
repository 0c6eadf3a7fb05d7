/*
 * Turns guest addresses into bounds-checked reads: the integer readers get a pointer from bytes()
 * and assemble the value most significant byte first, whatever the host's byte order, and f32
 * reinterprets the bits u32 gives.
 */
#include "desktop/game/snapshot_reader.h"

#include <bit>

#include "desktop/game/game_revision.h"

namespace vorn::desktop::game {

const uint8_t* SnapshotReader::bytes(uint32_t address, uint32_t width) const {
    if (address < kseg0) {
        return nullptr;
    }
    const size_t offset = address - kseg0;
    // The first test keeps the subtraction from going below zero. In an 8 MiB view, offset
    // 0x7FFFFE leaves 2 bytes, so u16 reads them and u32 gives 0.
    if (offset > view_.size() || view_.size() - offset < width) {
        return nullptr;
    }
    return view_.data() + offset;
}

uint8_t SnapshotReader::u8(uint32_t address) const {
    const uint8_t* p = bytes(address, 1);
    return p ? p[0] : 0;
}

uint16_t SnapshotReader::u16(uint32_t address) const {
    const uint8_t* p = bytes(address, 2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t SnapshotReader::u32(uint32_t address) const {
    const uint8_t* p = bytes(address, 4);
    if (!p) {
        return 0;
    }
    // Each byte is widened before its shift, because 0x80 << 24 does not fit a plain int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

float SnapshotReader::f32(uint32_t address) const {
    return std::bit_cast<float>(u32(address));
}

}  // namespace vorn::desktop::game
