// Reads guest values as the game sees them (big-endian) out of live guest
// memory, which holds native words. Every address is first wrapped into the
// console's 8 MiB of RAM, so no value taken from guest memory can steer a read
// anywhere else.
#pragma once

#include <cstdint>

#include "desktop/game/game_revision.h"
#include "guestcore/guest_memory.h"
#include "libvrt/vrt.h"

namespace vorn::desktop::game {

class LiveGuest {
public:
    explicit LiveGuest(const uint8_t* rdram) : rdram_(rdram) {}

    uint8_t u8(uint32_t address) const { return vrt::read_u8(rdram_, wrap(address)); }
    uint16_t u16(uint32_t address) const {
        if ((address & 1) == 0) {
            return vrt::read_u16(rdram_, wrap(address));
        }
        return static_cast<uint16_t>(u8(address) << 8 | u8(address + 1));
    }
    int16_t s16(uint32_t address) const { return static_cast<int16_t>(u16(address)); }
    uint32_t u32(uint32_t address) const {
        if ((address & 3) == 0) {
            return vrt::read_u32(rdram_, wrap(address));
        }
        return static_cast<uint32_t>(u16(address)) << 16 | u16(address + 2);
    }
    int32_t s32(uint32_t address) const { return static_cast<int32_t>(u32(address)); }

private:
    static uint32_t wrap(uint32_t address) { return kseg0 | (address & ram_mask); }
    const uint8_t* rdram_;
};

// A guest register as the game code uses it: its low 32 bits.
inline uint32_t reg_u32(uint64_t reg) { return static_cast<uint32_t>(reg); }
inline int32_t reg_s32(uint64_t reg) { return static_cast<int32_t>(static_cast<uint32_t>(reg)); }

}  // namespace vorn::desktop::game
