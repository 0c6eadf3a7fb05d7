// Field decoding for the live generator's passes over a function's stored
// (big-endian) words, ahead of the front end. Internal to the live generator.
#pragma once

#include <cstdint>

namespace Vrc {

struct MipsFields {
    uint32_t op, rs, rt, rd, funct;
    int32_t imm;
};

inline MipsFields fields_of(uint32_t stored) {
    const uint32_t w = __builtin_bswap32(stored);
    return {w >> 26, (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31, w & 63, static_cast<int16_t>(w & 0xFFFF)};
}

// Branches with a 16-bit offset, linking or not, likely or not.
inline bool is_conditional_branch(const MipsFields& f) {
    switch (f.op) {
        case 4: case 5: case 6: case 7: case 20: case 21: case 22: case 23: return true;
        case 1: return (f.rt & 0x0C) == 0;  // bltz..bgezl and their linking forms
        case 17: return f.rs == 8;          // bc1f, bc1t and their likely forms
        default: return false;
    }
}

inline bool is_likely_branch(const MipsFields& f) {
    if (f.op >= 20 && f.op <= 23) return true;
    if (f.op == 1) return (f.rt & 2) != 0;
    return f.op == 17 && (f.rt & 2) != 0;
}

// Instructions that become a call of another function or a native helper,
// around which every pinned register is written back and reloaded.
inline bool becomes_call(const MipsFields& f) {
    switch (f.op) {
        case 0: return (f.funct == 8 && f.rs != 31) || f.funct == 9 || f.funct == 12 || f.funct == 13;
        case 1: return f.rt >= 16 && f.rt <= 19;
        case 3: return true;
        case 16: return true;
        case 17:
            if (f.rs == 2 || f.rs == 6) return true;  // cfc1, ctc1
            if (f.rs == 16 || f.rs == 17) {           // conversions through helpers
                return f.funct == 8 || f.funct == 10 || f.funct == 11 || f.funct == 12 || f.funct == 14 ||
                       f.funct == 15 || f.funct == 36 || f.funct == 37;
            }
            return false;
        default: return false;
    }
}

}  // namespace Vrc
