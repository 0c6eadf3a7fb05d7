/*
 * Builds MIPS word sequences from a random number stream, under limits that make them end and keep
 * their memory accesses inside one scratch window. A small picker draws registers, offsets and
 * immediates; instructions and branches are encoded from those draws, blocks string them together,
 * and the program builders put the loop, call and return around the blocks. The draws advance the
 * caller's generator, so their order decides the program. The context filler sets the base
 * register the memory accesses rely on, so it has to run before a program does.
 */
#include "random_programs.h"

#include <cstring>

#include "live_harness.h"

namespace live_test {
namespace {

using namespace mips;

struct Picker {
    std::mt19937_64& random;
    // n is the divisor, so it must not be 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random() % n); }
    uint32_t any_gpr() { return below(32); }
    // Destinations leave $gp, $sp and $ra alone.
    uint32_t dest_gpr() {
        // $zero is left out as well, since a result written there would be lost.
        static constexpr uint32_t choices[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                               15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30};
        return choices[below(sizeof(choices) / sizeof(choices[0]))];
    }
    uint32_t fpr() { return below(32); }
    int32_t offset(uint32_t align) {
        // Draws -0x400 to 0x3F7, then rounds down to the alignment: 0x3F7 with align 8 becomes
        // 0x3F0, so the 8 bytes end at 0x3F8, inside the window. The lower end is already a
        // multiple of 8 and cannot round out of it.
        const int32_t value = static_cast<int32_t>(below(0x7F8)) - 0x400;
        return value & ~static_cast<int32_t>(align - 1);
    }
    // Half the draws are below 16, so small constants turn up far more often than a uniform 16-bit
    // draw would give.
    uint32_t imm() { return below(2) ? below(0x10000) : below(16); }
};

// Never returns a branch or jump, which is what lets callers place the result in a delay slot.
uint32_t random_instruction(Picker& p) {
    static constexpr uint32_t r3[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2C,
                                      0x2D, 0x2E, 0x2F, 0x04, 0x06, 0x07, 0x14, 0x16, 0x17};
    static constexpr uint32_t shifts[] = {0x00, 0x02, 0x03, 0x38, 0x3A, 0x3B, 0x3C, 0x3E, 0x3F};
    static constexpr uint32_t muldiv[] = {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    static constexpr uint32_t immediates[] = {8, 9, 10, 11, 12, 13, 14, 15, 24, 25};
    struct Access {
        uint32_t op;
        uint32_t align;
        bool fpr;
    };
    static constexpr Access accesses[] = {{32, 1, false}, {33, 2, false}, {34, 1, false}, {35, 4, false},
                                          {36, 1, false}, {37, 2, false}, {38, 1, false}, {39, 4, false},
                                          {40, 1, false}, {41, 2, false}, {42, 1, false}, {43, 4, false},
                                          {44, 1, false}, {45, 1, false}, {46, 1, false}, {26, 1, false},
                                          {27, 1, false}, {55, 8, false}, {63, 8, false}, {49, 4, true},
                                          {53, 8, true},  {57, 4, true},  {61, 8, true}};
    // COP1 arithmetic: {fmt, funct, uses ft}.
    struct FpOp {
        uint32_t fmt;
        uint32_t funct;
        bool binary;
    };
    static constexpr FpOp fp_ops[] = {
        {16, 0, true},  {16, 1, true},  {16, 2, true},  {16, 3, true},  {17, 0, true},  {17, 1, true},
        {17, 2, true},  {17, 3, true},  {16, 4, false}, {17, 4, false}, {16, 5, false}, {17, 5, false},
        {16, 6, false}, {17, 6, false}, {16, 7, false}, {17, 7, false}, {16, 12, false}, {17, 12, false},
        {16, 13, false}, {17, 13, false}, {16, 14, false}, {17, 14, false}, {16, 15, false}, {17, 15, false},
        {16, 33, false}, {16, 36, false}, {16, 37, false}, {17, 32, false}, {17, 36, false}, {17, 37, false},
        {20, 32, false}, {20, 33, false}, {21, 32, false}, {21, 33, false}, {16, 50, true}, {16, 60, true},
        {16, 62, true}, {16, 49, true}, {16, 53, true}, {17, 50, true}, {17, 60, true}, {17, 62, true}};
    switch (p.below(9)) {
        case 0:
        case 1: return special(p.any_gpr(), p.any_gpr(), p.dest_gpr(), 0, r3[p.below(std::size(r3))]);
        case 2: return special(0, p.any_gpr(), p.dest_gpr(), p.below(32), shifts[p.below(std::size(shifts))]);
        case 3: {
            // These leave their result in hi and lo, so the rd field stays 0.
            if (p.below(2)) return special(p.any_gpr(), p.any_gpr(), 0, 0, muldiv[p.below(std::size(muldiv))]);
            static constexpr uint32_t moves[] = {0x10, 0x11, 0x12, 0x13};
            const uint32_t funct = moves[p.below(4)];
            // mthi and mtlo (0x11, 0x13) read a register, so any will do; mfhi and mflo write one
            // and need a permitted destination.
            return funct == 0x11 || funct == 0x13 ? special(p.any_gpr(), 0, 0, 0, funct)
                                                  : special(0, 0, p.dest_gpr(), 0, funct);
        }
        case 4: {
            const uint32_t op = immediates[p.below(std::size(immediates))];
            return i_type(op, op == 15 ? 0 : p.any_gpr(), p.dest_gpr(), static_cast<int32_t>(p.imm()));  // lui has no rs
        }
        case 5:
        case 6: {
            const Access& a = accesses[p.below(std::size(accesses))];
            // Opcodes from 40 up are stores except lwc1 (49), ldc1 (53) and ld (55). A load
            // mistaken for a store could pick $gp or $sp as its destination and break the memory
            // base or the loop counter.
            const bool store = a.op >= 40 && a.op != 49 && a.op != 53 && a.op != 55;
            const uint32_t reg = a.fpr ? p.fpr() : (store ? p.any_gpr() : p.dest_gpr());
            return i_type(a.op, 28, reg, p.offset(a.align));
        }
        case 7: {
            switch (p.below(4)) {
                case 0: return mtc1(p.any_gpr(), p.fpr());
                case 1: return mfc1(p.dest_gpr(), p.fpr());
                case 2: return 17u << 26 | 5u << 21 | p.any_gpr() << 16 | p.fpr() << 11;  // dmtc1
                default: return 17u << 26 | 1u << 21 | p.dest_gpr() << 16 | p.fpr() << 11;  // dmfc1
            }
        }
        default: {
            const FpOp& op = fp_ops[p.below(std::size(fp_ops))];
            // Compares set the condition flag instead of an FPR, so their fd field is 0.
            const bool compare = op.funct >= 48;
            return cop1(op.fmt, op.binary ? p.fpr() : 0, p.fpr(), compare ? 0 : p.fpr(), op.funct);
        }
    }
}

uint32_t random_branch(Picker& p, int32_t offset) {
    switch (p.below(4)) {
        // Adding 16 to the opcode gives the branch-likely form, which skips its delay slot when
        // not taken: beq (4) becomes beql (20).
        case 0: return i_type(4 + p.below(2) + (p.below(2) ? 16 : 0), p.any_gpr(), p.any_gpr(), offset);
        case 1: return i_type(6 + p.below(2) + (p.below(2) ? 16 : 0), p.any_gpr(), 0, offset);
        case 2: return regimm(p.any_gpr(), p.below(4), offset);
        default: return bc1(p.below(2), p.below(2), offset);
    }
}

// length random instructions with forward branches that land at most on the
// first word after them.
void append_block(Picker& p, std::vector<uint32_t>& words, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        // A branch needs its delay slot inside the block and must not sit in another branch's
        // slot. The first test also keeps the range drawn for the target above 0, and means a
        // block never ends in a branch.
        const bool can_branch = i + 1 < length && (words.empty() || !Vrc::Instruction(words.back(), 0).is_branch());
        if (can_branch && p.below(6) == 0) {
            // Targets run from the word after the delay slot to the end of the block. With length
            // 8 and i = 5 the target is 7 or 8, and the encoded offset, counted from the delay
            // slot, is 1 or 2.
            const uint32_t target = i + 2 + p.below(length - i - 1);
            words.push_back(random_branch(p, static_cast<int32_t>(target - i - 1)));
        } else {
            words.push_back(random_instruction(p));
        }
    }
}

}  // namespace

std::vector<uint32_t> random_program(std::mt19937_64& random) {
    Picker p{random};
    std::vector<uint32_t> words;
    append_block(p, words, 8 + p.below(32));
    words.push_back(jr_ra());
    words.push_back(nop());
    return words;
}

// The callee must leave $sp alone. Another loop program would return with it at 0, and the
// decrement here would then take it to -1 and keep the loop going.
std::vector<uint32_t> random_loop_program(std::mt19937_64& random, uint32_t callee_vram) {
    constexpr uint32_t counter = 29;
    Picker p{random};
    std::vector<uint32_t> words;
    append_block(p, words, 2 + p.below(8));
    words.push_back(addiu(counter, 0, static_cast<int32_t>(1 + p.below(3))));
    const auto loop_start = static_cast<int32_t>(words.size());
    append_block(p, words, 3 + p.below(12));
    if (callee_vram != 0) {
        words.push_back(jal(callee_vram));
        // Fills the jal's delay slot, so it is drawn directly: a block could start with a branch.
        words.push_back(random_instruction(p));
        append_block(p, words, 2 + p.below(6));
    }
    // Branches in the block before land here at the latest, so no pass can skip the decrement.
    words.push_back(addiu(counter, counter, -1));
    const auto branch_index = static_cast<int32_t>(words.size());
    // With loop_start 5 and branch_index 12 the offset is -8, and 12 + 1 - 8 leads back to 5.
    words.push_back(i_type(5, counter, 0, loop_start - branch_index - 1));  // bne $sp, $zero, loop
    words.push_back(random_instruction(p));
    append_block(p, words, 2 + p.below(8));
    words.push_back(jr_ra());
    words.push_back(nop());
    return words;
}

void randomize_context(std::mt19937_64& random, vrt_context& ctx) {
    uint64_t* r = &ctx.r0;
    // Indexes the registers as an array starting at r0, and skips r0 itself, which keeps the
    // caller's value.
    for (int n = 1; n < 32; ++n) {
        const uint64_t bits = random();
        switch (random() % 4) {
            // Small values make equal operands and zero divisors likely.
            case 0: r[n] = bits % 16; break;
            case 1: r[n] = bits; break;
            default: r[n] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits))); break;
        }
    }
    // Comes after the loop, which has just put a random value in r28.
    r[28] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(scratch_base)));
    vrt_fpr* f = &ctx.f0;
    for (int n = 0; n < 32; ++n) {
        const uint64_t bits = random();
        // Eighths from -125 to 125, exact in both single and double precision.
        const double value = static_cast<double>(static_cast<int64_t>(bits % 2001) - 1000) / 8.0;
        switch (random() % 4) {
            // Raw bits can also form NaNs, infinities and denormals.
            case 0: f[n].u64 = bits; break;
            case 1: f[n].d = value; break;
            default: {
                const auto single = static_cast<float>(value);
                uint32_t low;
                std::memcpy(&low, &single, 4);
                // The upper half stays random, so a single-precision value does not come with a
                // conveniently zero upper word.
                f[n].u64 = (bits & 0xFFFFFFFF00000000ull) | low;
                break;
            }
        }
    }
}

// A match shows that the word is present, not that it runs, since a branch may jump over it.
bool program_uses(const std::vector<uint32_t>& words, Vrc::InstrId id) {
    for (uint32_t word : words) {
        if (Vrc::Instruction(word, 0).id() == id) return true;
    }
    return false;
}

}  // namespace live_test
