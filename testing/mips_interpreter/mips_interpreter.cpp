/*
 * Executes big-endian MIPS code one instruction at a time, on 64-bit general registers and 32-bit
 * floating-point registers that pair up for 64-bit values. call() repeats step() until the program
 * counter reaches a marker return address; step() presets the following address, and execute()
 * decodes the word and passes it to the handler for its group. Branches and jumps run their delay
 * slot through execute() again and then replace the preset address. Memory accesses go through the
 * checks in Memory::at(), and bad accesses, unknown instructions and an exhausted instruction
 * limit end the run with a Fault.
 */
#include "testing/mips_interpreter/mips_interpreter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace mips_ref {
namespace {

uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
uint32_t funct_of(uint32_t w) { return w & 63; }
// The cast to int16_t makes bit 15 the sign: 0xFFFC becomes -4.
int64_t simm_of(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
uint64_t uimm_of(uint32_t w) { return w & 0xFFFF; }

// Results of 32-bit operations are kept sign-extended in the 64-bit registers: 0x80000000 becomes
// 0xFFFFFFFF80000000. Upper bits of the argument are dropped first, so callers may pass a full
// 64-bit sum or product.
uint64_t sext32(uint64_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

[[noreturn]] void unsupported(uint32_t word, uint32_t address) {
    throw Fault("unsupported instruction " + hex(word) + " at " + hex(address));
}

}  // namespace

bool Memory::contains(uint32_t address, uint32_t length) const {
    // Adds in 64 bits, because a 32-bit sum could wrap: address 0xFFFFFFFF with length 4 would
    // otherwise seem to end near zero.
    return address >= base_ && uint64_t{address} - base_ + length <= bytes_.size();
}

const uint8_t* Memory::at(uint32_t address, uint32_t length, uint32_t alignment) const {
    if (address % alignment != 0) throw Fault("unaligned access at " + hex(address));
    if (!contains(address, length)) throw Fault("access outside guest memory at " + hex(address));
    return bytes_.data() + (address - base_);
}

uint8_t* Memory::at(uint32_t address, uint32_t length, uint32_t alignment) {
    // Shares the checks of the const overload. Casting the const away is allowed here because this
    // object itself is not const.
    return const_cast<uint8_t*>(static_cast<const Memory&>(*this).at(address, length, alignment));
}

uint8_t Memory::read8(uint32_t address) const { return *at(address, 1, 1); }
uint16_t Memory::read16(uint32_t address) const {
    const uint8_t* p = at(address, 2, 2);
    // The lower address holds the higher byte: 0x12 followed by 0x34 reads as 0x1234, whatever the
    // host's byte order.
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Memory::read32(uint32_t address) const {
    const uint8_t* p = at(address, 4, 4);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint64_t Memory::read64(uint32_t address) const {
    // Called for its checks only: read32() would accept an address that is a multiple of 4 but not
    // of 8.
    at(address, 8, 8);
    return uint64_t{read32(address)} << 32 | read32(address + 4);
}
void Memory::write8(uint32_t address, uint8_t value) { *at(address, 1, 1) = value; }
void Memory::write16(uint32_t address, uint16_t value) {
    uint8_t* p = at(address, 2, 2);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
void Memory::write32(uint32_t address, uint32_t value) {
    uint8_t* p = at(address, 4, 4);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}
void Memory::write64(uint32_t address, uint64_t value) {
    // Checks all eight bytes before the first word is written, so a faulting store leaves memory
    // as it was.
    at(address, 8, 8);
    write32(address, static_cast<uint32_t>(value >> 32));
    write32(address + 4, static_cast<uint32_t>(value));
}
void Memory::load(uint32_t address, const std::vector<uint8_t>& bytes) {
    // An empty block is accepted at any address, even one outside the memory, and never reaches
    // the range check.
    if (bytes.empty()) return;
    std::memcpy(at(address, static_cast<uint32_t>(bytes.size()), 1), bytes.data(), bytes.size());
}

void Interpreter::call(uint32_t entry, uint64_t max_instructions) {
    // The marker is placed in the link register, so the function's final jump to r31 ends the loop
    // below. jr drops the upper half, which makes the sign-extended value compare equal again.
    state_.gpr[31] = sext32(return_address);
    state_.pc = entry;
    // The limit counts from the instructions already executed, so each call gets its full
    // allowance. It is tested between steps, and a branch runs its delay slot in the same step:
    // with one instruction left, the total can end one over the limit.
    const uint64_t limit = executed_ + max_instructions;
    while (state_.pc != return_address) {
        if (executed_ >= limit) throw Fault("instruction limit reached at " + hex(state_.pc));
        step();
    }
}

void Interpreter::step() {
    // Must be set before execute(): an ordinary instruction leaves it alone, and branch() and
    // jump() overwrite it.
    next_pc_ = state_.pc + 4;
    execute(state_.pc, false);
    state_.pc = next_pc_;
}

void Interpreter::run_delay_slot(uint32_t address) {
    execute(address + 4, true);
}

void Interpreter::branch(bool taken, uint32_t address, uint32_t target, bool likely) {
    // A likely branch that is not taken skips its delay slot; other branches run it either way. At
    // 0x1000, a likely branch not taken goes on at 0x1008 without executing 0x1004. The condition
    // arrives already evaluated, so the delay slot cannot change it.
    if (taken || !likely) run_delay_slot(address);
    next_pc_ = taken ? target : address + 8;
}

void Interpreter::jump(uint32_t address, uint32_t target) {
    // The target was passed by value, so a delay slot that overwrites the jump's source register
    // does not redirect the jump.
    run_delay_slot(address);
    next_pc_ = target;
}

void Interpreter::execute(uint32_t address, bool in_delay_slot) {
    // Fetching through read32() also checks the program counter: an unaligned address or one
    // outside the memory faults here.
    const uint32_t w = memory_.read32(address);
    ++executed_;
    const uint32_t op = op_of(w);
    const uint32_t rs = rs_of(w), rt = rt_of(w);
    const uint64_t* r = state_.gpr;
    // The offset counts words from the delay slot, not from the branch. An immediate of 0xFFFF is
    // -1, so the target is address + 4 - 4, the branch itself.
    const uint32_t branch_target = address + 4 + static_cast<uint32_t>(simm_of(w) << 2);
    // Has to cover each instruction that ends in branch() or jump(). One of them inside a delay
    // slot would set next_pc_, only for the outer branch to overwrite it, so it faults instead.
    const bool is_branch = op == 1 || (op >= 2 && op <= 7) || (op >= 20 && op <= 23) ||
                           (op == 0 && (funct_of(w) == 8 || funct_of(w) == 9)) || (op == 17 && rs == 8);
    if (in_delay_slot && is_branch) throw Fault("branch in a delay slot at " + hex(address));
    switch (op) {
        case 0: execute_special(w, address); return;
        case 1: execute_regimm(w, address); return;
        // The 26-bit field gives the low 28 bits, and the top four come from the delay slot's
        // address. A jump at 0x8FFFFFFC therefore lands in the region starting at 0x90000000.
        case 2: jump(address, ((address + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)); return;
        case 3:
            // The link skips the delay slot and is written before that slot runs, so an
            // instruction there already sees the new r31.
            set_gpr(31, sext32(address + 8));
            jump(address, ((address + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2));
            return;
        // Opcodes 20 to 23 are the likely forms of 4 to 7, and the comparisons use all 64 bits.
        case 4: case 20: branch(r[rs] == r[rt], address, branch_target, op == 20); return;
        case 5: case 21: branch(r[rs] != r[rt], address, branch_target, op == 21); return;
        case 6: case 22: branch(static_cast<int64_t>(r[rs]) <= 0, address, branch_target, op == 22); return;
        case 7: case 23: branch(static_cast<int64_t>(r[rs]) > 0, address, branch_target, op == 23); return;
        // The project never traps on overflow: addi and daddi act as addiu and daddiu.
        case 8: case 9: set_gpr(rt, sext32(r[rs] + static_cast<uint64_t>(simm_of(w)))); return;
        case 10: set_gpr(rt, static_cast<int64_t>(r[rs]) < simm_of(w) ? 1 : 0); return;
        // The immediate is sign-extended first and compared unsigned afterwards: 0xFFFF stands for
        // the largest 64-bit value, so every other register value is below it.
        case 11: set_gpr(rt, r[rs] < static_cast<uint64_t>(simm_of(w)) ? 1 : 0); return;
        // The logical immediates are zero-extended, unlike those of the arithmetic instructions,
        // so this one also clears bits 16 to 63.
        case 12: set_gpr(rt, r[rs] & uimm_of(w)); return;
        case 13: set_gpr(rt, r[rs] | uimm_of(w)); return;
        case 14: set_gpr(rt, r[rs] ^ uimm_of(w)); return;
        case 15: set_gpr(rt, sext32(uimm_of(w) << 16)); return;
        case 17: execute_cop1(w, address); return;
        case 24: case 25: set_gpr(rt, r[rs] + static_cast<uint64_t>(simm_of(w))); return;
        default: break;
    }
    // The opcodes let through here match the cases of execute_load_store(); a new load or store
    // needs an entry in both places.
    if (op == 26 || op == 27 || (op >= 32 && op <= 46) || op == 49 || op == 53 || op == 55 || op == 57 ||
        op == 61 || op == 63) {
        execute_load_store(w);
        return;
    }
    unsupported(w, address);
}

void Interpreter::execute_special(uint32_t w, uint32_t address) {
    const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w), sa = sa_of(w);
    // Both operands are copied before anything is written, so rd may name the same register as rs
    // or rt.
    const uint64_t a = state_.gpr[rs], b = state_.gpr[rt];
    auto& s = state_;
    switch (funct_of(w)) {
        case 0: set_gpr(rd, sext32(static_cast<uint32_t>(b) << sa)); return;
        case 2: set_gpr(rd, sext32(static_cast<uint32_t>(b) >> sa)); return;
        // Only the low word of rt takes part, with bit 31 as the sign: 0x80000000 shifted by 4
        // gives 0xF8000000, then sign-extended.
        case 3: set_gpr(rd, sext32(static_cast<uint32_t>(static_cast<int32_t>(b) >> sa))); return;
        // Only the low five bits of the register count, so an amount of 33 shifts by 1. This also
        // keeps the C++ shift below the width of its type.
        case 4: set_gpr(rd, sext32(static_cast<uint32_t>(b) << (a & 31))); return;
        case 6: set_gpr(rd, sext32(static_cast<uint32_t>(b) >> (a & 31))); return;
        case 7: set_gpr(rd, sext32(static_cast<uint32_t>(static_cast<int32_t>(b) >> (a & 31)))); return;
        case 8: jump(address, static_cast<uint32_t>(a)); return;
        case 9: {
            const uint32_t target = static_cast<uint32_t>(a);  // read before the link is written
            set_gpr(rd, sext32(address + 8));
            jump(address, target);
            return;
        }
        case 16: set_gpr(rd, s.hi); return;
        case 17: s.hi = a; return;
        case 18: set_gpr(rd, s.lo); return;
        case 19: s.lo = a; return;
        // The 64-bit variable shifts use six bits of the amount: 65 shifts by 1.
        case 20: set_gpr(rd, b << (a & 63)); return;
        case 22: set_gpr(rd, b >> (a & 63)); return;
        case 23: set_gpr(rd, static_cast<uint64_t>(static_cast<int64_t>(b) >> (a & 63))); return;
        case 24: {
            // Widened before multiplying, so the product cannot overflow. Each half is then
            // sign-extended on its own: -1 times 2 is -2, which leaves -2 in lo and -1 in hi.
            const int64_t product = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
            s.lo = sext32(static_cast<uint64_t>(product));
            s.hi = sext32(static_cast<uint64_t>(product) >> 32);
            return;
        }
        case 25: {
            // The operands are unsigned, yet the halves are still sign-extended: 0xFFFFFFFF times
            // 2 is 0x1FFFFFFFE, so lo becomes 0xFFFFFFFFFFFFFFFE and hi becomes 1.
            const uint64_t product = uint64_t{static_cast<uint32_t>(a)} * static_cast<uint32_t>(b);
            s.lo = sext32(product);
            s.hi = sext32(product >> 32);
            return;
        }
        case 26: {
            const int32_t n = static_cast<int32_t>(a), d = static_cast<int32_t>(b);
            // Division by zero does not fault but leaves fixed results: -5 / 0 gives lo 1 and hi
            // -5, while 5 / 0 gives lo -1 and hi 5.
            if (d == 0) {
                s.lo = n < 0 ? 1 : ~uint64_t{0};
                s.hi = sext32(static_cast<uint32_t>(n));
            } else {
                // Divides in 64 bits because -2147483648 / -1 does not fit in 32. The quotient
                // 2147483648 is cut back to a word and wraps to -2147483648, with remainder 0.
                s.lo = sext32(static_cast<uint64_t>(int64_t{n} / d));
                s.hi = sext32(static_cast<uint64_t>(int64_t{n} % d));
            }
            return;
        }
        case 27: {
            const uint32_t n = static_cast<uint32_t>(a), d = static_cast<uint32_t>(b);
            s.lo = d == 0 ? ~uint64_t{0} : sext32(n / d);
            // With a zero divisor the dividend becomes the remainder, sign-extended like any word:
            // 0x80000000 leaves 0xFFFFFFFF80000000 in hi.
            s.hi = sext32(d == 0 ? n : n % d);
            return;
        }
        case 28: {
            const __int128 product = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<int64_t>(b);
            s.lo = static_cast<uint64_t>(product);
            s.hi = static_cast<uint64_t>(product >> 64);
            return;
        }
        case 29: {
            const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
            s.lo = static_cast<uint64_t>(product);
            s.hi = static_cast<uint64_t>(product >> 64);
            return;
        }
        case 30: {
            const int64_t n = static_cast<int64_t>(a), d = static_cast<int64_t>(b);
            if (d == 0) {
                s.lo = n < 0 ? 1 : ~uint64_t{0};
                s.hi = a;
            } else if (n == std::numeric_limits<int64_t>::min() && d == -1) {
                // The quotient 2^63 does not fit in int64_t, and the C++ division would be
                // undefined, so the wrapped result, the dividend itself, is set directly.
                s.lo = a;
                s.hi = 0;
            } else {
                s.lo = static_cast<uint64_t>(n / d);
                s.hi = static_cast<uint64_t>(n % d);
            }
            return;
        }
        case 31:
            s.lo = b == 0 ? ~uint64_t{0} : a / b;
            s.hi = b == 0 ? a : a % b;
            return;
        // The trapping and non-trapping forms share a case: the sum wraps to 32 bits and is
        // sign-extended, so 0x7FFFFFFF + 1 gives 0xFFFFFFFF80000000.
        case 32: case 33: set_gpr(rd, sext32(a + b)); return;
        case 34: case 35: set_gpr(rd, sext32(a - b)); return;
        case 36: set_gpr(rd, a & b); return;
        case 37: set_gpr(rd, a | b); return;
        case 38: set_gpr(rd, a ^ b); return;
        case 39: set_gpr(rd, ~(a | b)); return;
        case 42: set_gpr(rd, static_cast<int64_t>(a) < static_cast<int64_t>(b) ? 1 : 0); return;
        case 43: set_gpr(rd, a < b ? 1 : 0); return;
        case 44: case 45: set_gpr(rd, a + b); return;
        case 46: case 47: set_gpr(rd, a - b); return;
        case 56: set_gpr(rd, b << sa); return;
        case 58: set_gpr(rd, b >> sa); return;
        case 59: set_gpr(rd, static_cast<uint64_t>(static_cast<int64_t>(b) >> sa)); return;
        // The shift field holds only 0 to 31, so these forms add 32 to reach the rest: a field of
        // 4 shifts by 36.
        case 60: set_gpr(rd, b << (sa + 32)); return;
        case 62: set_gpr(rd, b >> (sa + 32)); return;
        case 63: set_gpr(rd, static_cast<uint64_t>(static_cast<int64_t>(b) >> (sa + 32))); return;
        default: unsupported(w, address);
    }
}

void Interpreter::execute_regimm(uint32_t w, uint32_t address) {
    const int64_t value = static_cast<int64_t>(state_.gpr[rs_of(w)]);
    const uint32_t target = address + 4 + static_cast<uint32_t>(simm_of(w) << 2);
    // The rt field selects the instruction here rather than naming a register. Its lowest bit
    // picks "not negative" over "negative".
    const uint32_t kind = rt_of(w);
    const bool less = value < 0;
    switch (kind) {
        case 0: case 2: branch(less, address, target, kind == 2); return;
        case 1: case 3: branch(!less, address, target, kind == 3); return;
        case 16: case 17: case 18: case 19: {
            const bool taken = (kind & 1) ? !less : less;  // condition read before the link
            // The link is written whether or not the branch is taken. The condition had to be read
            // earlier because rs may itself be r31.
            set_gpr(31, sext32(address + 8));
            branch(taken, address, target, kind >= 18);
            return;
        }
        default: unsupported(w, address);
    }
}

float Interpreter::fpr_single(uint32_t r) const {
    float value;
    std::memcpy(&value, &state_.fpr[r], 4);
    return value;
}
void Interpreter::set_fpr_single(uint32_t r, float value) { std::memcpy(&state_.fpr[r], &value, 4); }
double Interpreter::fpr_double(uint32_t r) const {
    // A double occupies an even register and the next one, so an odd number cannot name one.
    if (r % 2 != 0) throw Fault("double operand in an odd register");
    const uint64_t bits = state_.fpr_pair(static_cast<int>(r));
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}
void Interpreter::set_fpr_double(uint32_t r, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    set_fpr_pair(r, bits);
}
void Interpreter::set_fpr_pair(uint32_t r, uint64_t value) {
    if (r % 2 != 0) throw Fault("64-bit operand in an odd register");
    // The even register takes the low word: 1.0, with the bits 0x3FF0000000000000, puts 0 into r
    // and 0x3FF00000 into r + 1.
    state_.fpr[r] = static_cast<uint32_t>(value);
    state_.fpr[r + 1] = static_cast<uint32_t>(value >> 32);
}
void Interpreter::set_condition(bool value) {
    // Changes bit 23 alone; the rounding mode in the two lowest bits of the same register must
    // survive a compare.
    state_.fcr31 = (state_.fcr31 & ~(1u << 23)) | (value ? 1u << 23 : 0u);
}

// mode: 0 nearest (ties to even), 1 toward zero, 2 up, 3 down, 4 nearest
// with ties away from zero (the project's round.w/round.l).
int64_t Interpreter::to_integer(double value, int mode, bool is_long) const {
    double rounded;
    switch (mode) {
        // nearbyint() follows the host's rounding mode and rounds ties to even under the default
        // one: 2.5 gives 2 here, but 3 with round() in the last case.
        case 0: rounded = std::nearbyint(value); break;
        case 1: rounded = std::trunc(value); break;
        case 2: rounded = std::ceil(value); break;
        case 3: rounded = std::floor(value); break;
        default: rounded = std::round(value); break;
    }
    // The upper bound is exclusive because 2^63 is exact as a double while INT64_MAX is not. The
    // test applies to the rounded value, and it is written as a negated "in range" so that NaN,
    // which fails both comparisons, counts as invalid.
    const double low = is_long ? -9223372036854775808.0 : -2147483648.0;
    const double high = is_long ? 9223372036854775808.0 : 2147483648.0;
    // NaN, the infinities and every value out of range give the console's
    // default result of an invalid conversion: the largest integer.
    if (!(rounded >= low && rounded < high)) return is_long ? INT64_MAX : INT32_MAX;
    return static_cast<int64_t>(rounded);
}

// The conversions to fixed point of both float formats: funct 8 to 11
// round, truncate, ceil and floor to 64 bits, 12 to 15 the same to 32 bits,
// 36 and 37 by the current rounding mode to 32 and 64 bits. False for any
// other funct.
bool Interpreter::convert_to_fixed(uint32_t funct, uint32_t fd, double value) {
    constexpr int explicit_modes[4] = {4, 1, 2, 3};  // round, truncate, ceil, floor
    int mode = 0;
    bool is_long = false;
    if (funct >= 8 && funct <= 15) {
        // The low two bits choose the rounding and bit 2 the width: 13 has low bits 01, so it
        // truncates, and being 12 or more it gives 32 bits.
        mode = explicit_modes[funct & 3];
        is_long = funct < 12;
    } else if (funct == 36 || funct == 37) {
        // The two lowest bits of fcr31 use the same numbering as modes 0 to 3 of to_integer(), so
        // they pass through unchanged.
        mode = static_cast<int>(state_.fcr31 & 3);
        is_long = funct == 37;
    } else {
        return false;
    }
    const int64_t result = to_integer(value, mode, is_long);
    if (is_long) {
        set_fpr_pair(fd, static_cast<uint64_t>(result));
    } else {
        state_.fpr[fd] = static_cast<uint32_t>(result);
    }
    return true;
}

void Interpreter::execute_cop1(uint32_t w, uint32_t address) {
    const uint32_t fmt = rs_of(w), rt = rt_of(w), fs = rd_of(w);
    switch (fmt) {
        case 0: set_gpr(rt, sext32(state_.fpr[fs])); return;
        case 1: set_gpr(rt, state_.fpr_pair(static_cast<int>(fs & ~1u))); return;
        // Control register 31 is the only one with state; the others read as 0, and writes to them
        // are dropped below.
        case 2: set_gpr(rt, sext32(fs == 31 ? state_.fcr31 : 0)); return;
        case 4: state_.fpr[fs] = static_cast<uint32_t>(state_.gpr[rt]); return;
        case 5: set_fpr_pair(fs, state_.gpr[rt]); return;
        case 6:
            if (fs == 31) state_.fcr31 = static_cast<uint32_t>(state_.gpr[rt]);
            return;
        case 8: {
            // Bit 0 of rt is the condition value to branch on and bit 1 marks the likely form, so
            // 3 means branch if true, likely.
            const bool want = rt & 1;
            const bool likely = rt & 2;
            branch(state_.condition() == want, address, address + 4 + static_cast<uint32_t>(simm_of(w) << 2), likely);
            return;
        }
        case 16: execute_fpu_single(w); return;
        case 17: execute_fpu_double(w); return;
        case 20: execute_fpu_fixed(w, false); return;
        case 21: execute_fpu_fixed(w, true); return;
        default: unsupported(w, address);
    }
}

namespace {
// Compares ignore the unordered bit of the condition: with a NaN operand
// both < and == are false, so every compare is false.
template <typename T>
bool compare(uint32_t cond, T a, T b) {
    // Bit 2 asks for "less" and bit 1 for "equal", and both together make "less or equal".
    // Function 62 passes 14, which has both bits set, so 1 against 1 is true.
    return ((cond & 4) && a < b) || ((cond & 2) && a == b);
}
}  // namespace

void Interpreter::execute_fpu_single(uint32_t w) {
    const uint32_t ft = rt_of(w), fs = rd_of(w), fd = sa_of(w), funct = funct_of(w);
    const float a = fpr_single(fs), b = fpr_single(ft);
    // Tried before the switch, as both float formats share these function codes. Widening a float
    // to double is exact, so the value is rounded only once.
    if (convert_to_fixed(funct, fd, a)) return;
    switch (funct) {
        case 0: set_fpr_single(fd, a + b); return;
        case 1: set_fpr_single(fd, a - b); return;
        case 2: set_fpr_single(fd, a * b); return;
        case 3: set_fpr_single(fd, a / b); return;
        case 4: set_fpr_single(fd, std::sqrt(a)); return;
        case 5: set_fpr_single(fd, std::fabs(a)); return;
        case 6: set_fpr_single(fd, a); return;
        case 7: set_fpr_single(fd, -a); return;
        case 33: set_fpr_double(fd, a); return;
        default:
            if (funct >= 48) {
                set_condition(compare(funct & 15, a, b));
                return;
            }
            unsupported(w, state_.pc);
    }
}

void Interpreter::execute_fpu_double(uint32_t w) {
    const uint32_t ft = rt_of(w), fs = rd_of(w), fd = sa_of(w), funct = funct_of(w);
    const double a = fpr_double(fs);
    // Only arithmetic and compares read ft. The other instructions do not use that field as an
    // operand, and fpr_double() would fault if it happened to be odd.
    if (funct <= 3 || funct >= 48) {
        const double b = fpr_double(ft);
        switch (funct) {
            case 0: set_fpr_double(fd, a + b); return;
            case 1: set_fpr_double(fd, a - b); return;
            case 2: set_fpr_double(fd, a * b); return;
            case 3: set_fpr_double(fd, a / b); return;
            default: set_condition(compare(funct & 15, a, b)); return;
        }
    }
    if (convert_to_fixed(funct, fd, a)) return;
    switch (funct) {
        case 4: set_fpr_double(fd, std::sqrt(a)); return;
        case 5: set_fpr_double(fd, std::fabs(a)); return;
        case 6: set_fpr_double(fd, a); return;
        case 7: set_fpr_double(fd, -a); return;
        case 32: set_fpr_single(fd, static_cast<float>(a)); return;
        default: unsupported(w, state_.pc);
    }
}

void Interpreter::execute_fpu_fixed(uint32_t w, bool is_long) {
    const uint32_t fs = rd_of(w), fd = sa_of(w), funct = funct_of(w);
    if (is_long && fs % 2 != 0) throw Fault("64-bit operand in an odd register");
    const int64_t value = is_long ? static_cast<int64_t>(state_.fpr_pair(static_cast<int>(fs)))
                                  : static_cast<int32_t>(state_.fpr[fs]);
    switch (funct) {
        // Converts straight from the integer: going through double first could round a large
        // 64-bit value twice.
        case 32: set_fpr_single(fd, static_cast<float>(value)); return;
        case 33: set_fpr_double(fd, static_cast<double>(value)); return;
        default: unsupported(w, state_.pc);
    }
}

void Interpreter::execute_load_store(uint32_t w) {
    const uint32_t op = op_of(w), rt = rt_of(w);
    // The sum is made in 64 bits and cut to 32, so a sign-extended base such as 0xFFFFFFFF80000000
    // addresses 0x80000000.
    const uint32_t address = static_cast<uint32_t>(state_.gpr[rs_of(w)] + static_cast<uint64_t>(simm_of(w)));
    // Also read for loads, because the unaligned ones merge memory with the register's old
    // contents.
    const uint64_t value = state_.gpr[rt];
    Memory& m = memory_;
    const uint32_t byte4 = address & 3, byte8 = address & 7;
    switch (op) {
        case 26: {  // ldl: the bytes from address to the end of its doubleword, into the high end
            const uint64_t d = m.read64(address & ~7u);
            // At offset 3 the doubleword moves up by 24 bits and the old low 24 bits stay. At
            // offset 0 nothing of the old value is left.
            const uint64_t keep = byte8 == 0 ? 0 : value & ((uint64_t{1} << (8 * byte8)) - 1);
            set_gpr(rt, (d << (8 * byte8)) | keep);
            return;
        }
        case 27: {  // ldr: the bytes from its doubleword's start to address, into the low end
            const uint64_t d = m.read64(address & ~7u);
            // At offset 2 the shift is 40: three bytes arrive at the low end and the upper 40 bits
            // of the register stay.
            const uint32_t shift = 8 * (7 - byte8);
            const uint64_t keep = shift == 0 ? 0 : value & ~(~uint64_t{0} >> shift);
            set_gpr(rt, (d >> shift) | keep);
            return;
        }
        case 32: set_gpr(rt, static_cast<uint64_t>(static_cast<int8_t>(m.read8(address)))); return;
        case 33: set_gpr(rt, static_cast<uint64_t>(static_cast<int16_t>(m.read16(address)))); return;
        case 34: {
            const uint32_t word = m.read32(address & ~3u);
            // With the word 0x11223344, offset 1 and an old value of 0xAABBCCDD, the result is
            // 0x223344DD before sign extension.
            const uint32_t keep = byte4 == 0 ? 0 : static_cast<uint32_t>(value) & ((1u << (8 * byte4)) - 1);
            set_gpr(rt, sext32((word << (8 * byte4)) | keep));
            return;
        }
        case 35: set_gpr(rt, sext32(m.read32(address))); return;
        case 36: set_gpr(rt, m.read8(address)); return;
        case 37: set_gpr(rt, m.read16(address)); return;
        case 38: {
            const uint32_t word = m.read32(address & ~3u);
            const uint32_t shift = 8 * (3 - byte4);
            // The counterpart for the low end: the same word, offset and old value give
            // 0xAABB1122.
            const uint32_t keep = shift == 0 ? 0 : static_cast<uint32_t>(value) & ~(0xFFFFFFFFu >> shift);
            set_gpr(rt, sext32((word >> shift) | keep));
            return;
        }
        // Zero-extends, where opcode 35 sign-extends the same word.
        case 39: set_gpr(rt, m.read32(address)); return;
        case 40: m.write8(address, static_cast<uint8_t>(value)); return;
        case 41: m.write16(address, static_cast<uint16_t>(value)); return;
        case 42:  // swl: the high bytes of rt up to the end of the word
            // Storing 0xAABBCCDD at offset 1 writes AA, BB and CC to offsets 1 to 3. Single-byte
            // writes need no alignment and leave the rest of the word alone.
            for (uint32_t k = 0; k < 4 - byte4; ++k) m.write8(address + k, static_cast<uint8_t>(value >> (24 - 8 * k)));
            return;
        case 43: m.write32(address, static_cast<uint32_t>(value)); return;
        case 44:
            // The doubleword form starts from bit 56: at offset 5 it stores the top three bytes of
            // the register.
            for (uint32_t k = 0; k < 8 - byte8; ++k) m.write8(address + k, static_cast<uint8_t>(value >> (56 - 8 * k)));
            return;
        case 45:
            // Walks down from the address with the lowest byte first: at offset 2 it stores three
            // bytes and stops at the doubleword's start.
            for (uint32_t k = 0; k <= byte8; ++k) m.write8(address - k, static_cast<uint8_t>(value >> (8 * k)));
            return;
        case 46:  // swr: the low bytes of rt down to the start of the word
            for (uint32_t k = 0; k <= byte4; ++k) m.write8(address - k, static_cast<uint8_t>(value >> (8 * k)));
            return;
        case 49: state_.fpr[rt] = m.read32(address); return;
        case 53: set_fpr_pair(rt, m.read64(address)); return;
        case 55: set_gpr(rt, m.read64(address)); return;
        case 57: m.write32(address, state_.fpr[rt]); return;
        case 61:
            if (rt % 2 != 0) throw Fault("64-bit operand in an odd register");
            m.write64(address, state_.fpr_pair(static_cast<int>(rt)));
            return;
        case 63: m.write64(address, value); return;
        default: unsupported(w, state_.pc);
    }
}

}  // namespace mips_ref
