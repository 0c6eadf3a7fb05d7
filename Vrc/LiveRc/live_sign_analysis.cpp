#include "Vrc/LiveRc/live_sign_analysis.h"

#include <array>

#include "Vrc/LiveRc/live_mips_fields.h"

namespace Vrc {
namespace {

// What an instruction does to the sign-extended set.
enum class Rule : uint8_t {
    None,
    Set,        // dst becomes sign-extended
    Clear,      // dst may hold any 64-bit value
    IfBoth,     // dst is sign-extended when src1 and src2 are (bitwise operations)
    IfFirst,    // dst is sign-extended when src1 is (ori, xori)
    ClearAll,   // the runtime may change any register
};

}  // namespace

// Flow is declared inside the step, not in this file's unnamed namespace:
// the compiler warns when a member of a class with linkage has a type
// without linkage.
struct SignAnalysis::Step {
    // How an instruction passes control on.
    enum class Flow : uint8_t {
        Next,
        Branch,  // conditional: after the delay slot, to the target or on
        Likely,  // the delay slot runs only on the way to the target
        Jump,    // after the delay slot, to the target only
        Call,    // after the delay slot, on, with nothing known
        Leave,   // after the delay slot, out of the function
        Unknown,
    };

    Flow flow = Flow::Next;
    uint8_t dst = 0, src1 = 0, src2 = 0;
    int32_t target = -1;    // instruction index, or -1 outside the function
    // The rule as masks, applied without branches (see apply):
    // out = (in & keep) | set | (every bit of need in in ? when_needed : 0).
    uint32_t keep = ~uint32_t{0}, set = 0, need = 0, when_needed = 0;
};

namespace {

using Step = SignAnalysis::Step;
using Flow = Step::Flow;

// Bits of SignAnalysis::flags_.
constexpr uint8_t pending = 1;   // known_ changed since the instruction was last done
constexpr uint8_t targeted = 2;  // some branch or jump of the function goes here

constexpr uint32_t bit(uint32_t r) { return uint32_t{1} << r; }

// The rules of SPECIAL instructions by function field, and of the other
// instructions writing rt by opcode, looked up in tables built from these.
constexpr Rule special_rule(uint32_t funct) {
    switch (funct) {
        case 0: case 2: case 3: case 4: case 6: case 7:  // shifts
        case 32: case 33: case 34: case 35:               // add, addu, sub, subu
        case 42: case 43:                                 // slt, sltu
            return Rule::Set;
        case 8: case 9: case 15: return Rule::None;       // jr, jalr (flow), sync
        case 12: case 13: return Rule::ClearAll;          // syscall, break
        case 16: case 18: return Rule::Clear;            // mfhi, mflo (hi/lo may hold 64-bit values)
        case 17: case 19: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
            return Rule::None;                            // hi/lo writes
        case 36: case 37: case 38: case 39: return Rule::IfBoth;  // and, or, xor, nor
        case 48: case 49: case 50: case 51: case 52: case 54: return Rule::None;  // traps
        default: return Rule::Clear;                      // 64-bit operations
    }
}

constexpr Rule opcode_rule(uint32_t op) {
    switch (op) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 20: case 21: case 22: case 23:
            return Rule::None;                            // branches and jumps (flow)
        case 8: case 9: case 10: case 11: case 12: case 15:  // addi, addiu, slti, sltiu, andi, lui
        case 32: case 33: case 35: case 36: case 37:         // lb, lh, lw, lbu, lhu
            return Rule::Set;
        case 13: case 14: return Rule::IfFirst;           // ori, xori
        case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:  // stores
        case 49: case 50: case 53: case 54: case 57: case 58: case 61: case 62: case 63:
            return Rule::None;
        case 18: case 19: case 24: case 25: case 26: case 27: case 34: case 38: case 39:
        case 48: case 52: case 55: case 56: case 60:
            return Rule::Clear;
        default: return Rule::ClearAll;                   // 0, 16 and 17 are decoded apart
    }
}

template <Rule (*rule)(uint32_t)>
constexpr std::array<Rule, 64> rule_table() {
    std::array<Rule, 64> table{};
    for (uint32_t i = 0; i < 64; ++i) table[i] = rule(i);
    return table;
}

constexpr std::array<Rule, 64> special_rules = rule_table<special_rule>();
constexpr std::array<Rule, 64> opcode_rules = rule_table<opcode_rule>();

// Each rule as flags, so its masks come out without branches.
struct RuleFlags {
    bool clear_dst, set_dst, need_src1, need_src2, clear_all;
};
constexpr RuleFlags rule_flags[] = {
    {false, false, false, false, false},  // None
    {false, true, false, false, false},   // Set
    {true, false, false, false, false},   // Clear
    {true, false, true, true, false},     // IfBoth
    {true, false, true, false, false},    // IfFirst
    {false, false, false, false, true},   // ClearAll
};

void set_masks(Step& s, Rule rule) {
    const RuleFlags& flags = rule_flags[static_cast<size_t>(rule)];
    const uint32_t dst = bit(s.dst);
    const auto when = [](bool flag, uint32_t mask) { return (0u - static_cast<uint32_t>(flag)) & mask; };
    s.keep = ~when(flags.clear_dst, dst) & (static_cast<uint32_t>(flags.clear_all) - 1);
    s.set = when(flags.set_dst, dst) | 1;  // r0
    s.need = when(flags.need_src1, bit(s.src1)) | when(flags.need_src2, bit(s.src2));
    s.when_needed = when(flags.need_src1, dst);
}

Step step_of(const MipsFields& f, size_t index, size_t count, uint32_t vram) {
    Step s;
    s.src1 = static_cast<uint8_t>(f.rs);
    s.src2 = static_cast<uint8_t>(f.rt);
    Rule rule;
    if (f.op == 0) {
        s.dst = static_cast<uint8_t>(f.rd);
        rule = special_rules[f.funct];
        if (f.funct == 8) s.flow = f.rs == 31 ? Flow::Leave : Flow::Unknown;
        else if (f.funct == 9) s.flow = Flow::Call;
    } else {
        s.dst = static_cast<uint8_t>(f.rt);
        rule = opcode_rules[f.op];
        if (f.op == 16) {
            rule = f.rs <= 1 ? Rule::Clear : Rule::None;  // mfc0, dmfc0
        } else if (f.op == 17) {
            rule = f.rs == 0 ? Rule::Set : f.rs == 1 || f.rs == 2 ? Rule::Clear : Rule::None;  // mfc1; dmfc1, cfc1
        }
        if (is_conditional_branch(f)) {
            const int64_t target = static_cast<int64_t>(index) + 1 + f.imm;
            s.target = target >= 0 && target < static_cast<int64_t>(count) ? static_cast<int32_t>(target) : -1;
            if (f.op == 1 && f.rt >= 16) s.flow = Flow::Call;  // branch and link
            else s.flow = is_likely_branch(f) ? Flow::Likely : Flow::Branch;
            rule = Rule::None;
        } else if (f.op == 2) {
            const uint32_t next = vram + 4 * static_cast<uint32_t>(index) + 4;
            const uint32_t address =
                (next & 0xF0000000u) | (static_cast<uint32_t>(f.imm & 0xFFFF) | f.rs << 21 | f.rt << 16) << 2;
            const uint32_t offset = address - vram;
            if (address >= vram && offset / 4 < count) {
                s.flow = Flow::Jump;
                s.target = static_cast<int32_t>(offset / 4);
            } else {
                s.flow = Flow::Leave;  // a tail call
            }
        } else if (f.op == 3) {
            s.flow = Flow::Call;
        }
    }
    set_masks(s, rule);
    return s;
}

inline uint32_t apply(const Step& s, uint32_t known) {
    const uint32_t met = (known & s.need) == s.need ? s.when_needed : 0;
    return (known & s.keep) | s.set | met;
}

}  // namespace

SignAnalysis::SignAnalysis() = default;
SignAnalysis::~SignAnalysis() = default;

void SignAnalysis::run(std::span<const uint32_t> words, uint32_t vram) {
    const size_t n = words.size();
    known_.clear();
    if (steps_.size() < n) steps_.resize(n);  // kept between functions, every entry rewritten
    flags_.assign(n, pending);
    for (size_t i = 0; i < n; ++i) {
        const Step& s = steps_[i] = step_of(fields_of(words[i]), i, n, vram);
        if (s.flow == Flow::Unknown) return;
        // A jump or branch in a delay slot has no defined order.
        if (s.flow != Flow::Next && i > 0 && steps_[i - 1].flow != Flow::Next) return;
        if (s.target >= 0) flags_[static_cast<size_t>(s.target)] |= targeted;
    }
    // Unreached instructions keep every bit: they add nothing where paths meet.
    known_.assign(n, ~uint32_t{0});
    if (n == 0) return;
    known_[0] = 1;
    // Each round runs from the earliest place a backward jump changed, and
    // only where something changed since the instruction was last done.
    size_t from = 0;
    while (from < n) {
        size_t again = n;
        for (size_t k = from; k < n; ++k) {
            const Step& s = steps_[k];
            const bool control = s.flow != Flow::Next;
            // A control transfer is redone when its delay slot changed too.
            if ((flags_[k] & pending) == 0 && !(control && k + 1 < n && (flags_[k + 1] & pending) != 0)) {
                if (control) ++k;
                continue;
            }
            flags_[k] &= ~pending;
            const auto reach = [&](int64_t target, uint32_t known) {
                if (target < 0 || target >= static_cast<int64_t>(n)) return;
                const size_t t = static_cast<size_t>(target);
                uint32_t& at = known_[t];
                if ((at & known) == at) return;
                at &= known;
                flags_[t] |= pending;
                if (t <= k && t < again) again = t;
            };
            const uint32_t out = apply(s, known_[k]);
            if (!control) {
                reach(static_cast<int64_t>(k) + 1, out);
                continue;
            }
            // A control transfer: its delay slot is handled here, with it.
            const int64_t slot = static_cast<int64_t>(k) + 1;
            reach(slot, out);
            const bool has_slot = slot < static_cast<int64_t>(n);
            if (has_slot) flags_[k + 1] &= ~pending;
            const uint32_t after_slot = has_slot ? apply(steps_[k + 1], known_[k + 1]) : out;
            switch (s.flow) {
                case Flow::Branch:
                    reach(s.target, after_slot);
                    reach(slot + 1, after_slot);
                    break;
                case Flow::Likely:
                    reach(s.target, after_slot);
                    reach(slot + 1, out);
                    break;
                case Flow::Jump: reach(s.target, after_slot); break;
                case Flow::Call: reach(slot + 1, 1); break;
                default: break;
            }
            // A delay slot that is a jump target also runs on its own, on to
            // the next instruction.
            if (has_slot && (flags_[k + 1] & targeted) != 0) reach(slot + 1, after_slot);
            ++k;  // the delay slot was done
        }
        from = again;
    }
}

}  // namespace Vrc
