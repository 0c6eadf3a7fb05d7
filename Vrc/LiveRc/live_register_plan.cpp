#include "Vrc/LiveRc/live_register_plan.h"

#include <algorithm>

#include "Vrc/LiveRc/live_registers.h"

namespace Vrc {
namespace {

struct Fields {
    uint32_t op, rs, rt, rd, funct;
    int32_t imm;
};

Fields fields_of(uint32_t stored) {
    const uint32_t w = __builtin_bswap32(stored);
    return {w >> 26, (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31, w & 63, static_cast<int16_t>(w & 0xFFFF)};
}

bool is_conditional_branch(const Fields& f) {
    switch (f.op) {
        case 4: case 5: case 6: case 7: case 20: case 21: case 22: case 23: return true;
        case 1: return (f.rt & 0x0C) == 0;  // bltz..bgezl and their linking forms
        case 17: return f.rs == 8;          // bc1f, bc1t and their likely forms
        default: return false;
    }
}

bool uses_hi_lo(const Fields& f) {
    return f.op == 0 && ((f.funct >= 0x10 && f.funct <= 0x13) || (f.funct >= 0x18 && f.funct <= 0x1F));
}

bool uses_cop1_condition(const Fields& f) {
    return f.op == 17 && (f.rs == 8 || (f.rs >= 16 && f.funct >= 48));
}

// Instructions that become a call of another function or a native helper,
// around which every pin is written back and reloaded.
bool becomes_call(const Fields& f) {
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

// Adds weight to every GPR field the instruction names (an over-count is
// harmless: it only steers the choice).
void count_uses(const Fields& f, uint64_t weight, uint64_t* uses) {
    switch (f.op) {
        case 0:
            uses[f.rs] += weight;
            uses[f.rt] += weight;
            uses[f.rd] += weight;
            return;
        case 1: uses[f.rs] += weight; return;
        case 2: case 3: return;
        case 16: uses[f.rt] += weight; return;
        case 17:
            if (f.rs <= 6) uses[f.rt] += weight;  // moves between GPRs and the FPU
            return;
        case 49: case 53: case 57: case 61: uses[f.rs] += weight; return;  // FPU loads and stores
        default:
            uses[f.rs] += weight;
            uses[f.rt] += weight;
            return;
    }
}

}  // namespace

RegisterPlan plan_registers(std::span<const uint32_t> words, uint32_t vram, std::vector<int32_t>& depth_change) {
    const size_t n = words.size();
    depth_change.assign(n + 1, 0);
    // Loops: each backward branch or jump covers its target up to its delay slot.
    for (size_t i = 0; i < n; ++i) {
        const Fields f = fields_of(words[i]);
        int64_t target = -1;
        if (is_conditional_branch(f)) {
            target = static_cast<int64_t>(i) + 1 + f.imm;
        } else if (f.op == 2) {
            const uint32_t next = vram + 4 * static_cast<uint32_t>(i) + 4;
            const uint32_t address = (next & 0xF0000000u) | (__builtin_bswap32(words[i]) & 0x3FFFFFFu) << 2;
            if (address >= vram) target = (address - vram) / 4;
        }
        if (target >= 0 && target <= static_cast<int64_t>(i)) {
            ++depth_change[static_cast<size_t>(target)];
            --depth_change[std::min(i + 2, n)];
        }
    }
    uint64_t uses[32] = {};
    uint64_t call_weight = 0;
    bool hi_lo = false;
    bool cop1_condition = false;
    int32_t depth = 0;
    bool has_loop = false;
    for (size_t i = 0; i < n; ++i) {
        depth += depth_change[i];
        has_loop = has_loop || depth > 0;
        const uint64_t weight = uint64_t{1} << std::min(3 * depth, 30);
        const Fields f = fields_of(words[i]);
        count_uses(f, weight, uses);
        if (becomes_call(f)) call_weight += weight;
        hi_lo = hi_lo || uses_hi_lo(f);
        cop1_condition = cop1_condition || uses_cop1_condition(f);
    }

    RegisterPlan plan;
    Gp pool[RegisterPlan::max_pinned] = {Gp::r8, Gp::r9, Gp::r10, Gp::rsi, Gp::rdi};
    int pool_size = 5;
    plan.hi_lo_lent = !hi_lo;
    plan.cop1cs_lent = !cop1_condition;
    if (plan.hi_lo_lent) {
        pool[pool_size++] = reg::hi;
        pool[pool_size++] = reg::lo;
    }
    if (plan.cop1cs_lent) pool[pool_size++] = reg::cop1cs;
    // A pin costs a load at entry, a store at return and both around every
    // call; a register in memory costs about one access per use.
    const uint64_t threshold = 2 * call_weight + 1;
    uses[0] = 0;
    int used = 0;
    for (int r = 1; r < 32; ++r) used += uses[r] != 0 ? 1 : 0;
    // In straight-line code two spare registers serve short-lived values
    // better than two more pins; in loops (where the cache is forgotten at
    // every label) pins serve better.
    const int pin_limit = used > pool_size && !has_loop ? pool_size - 2 : pool_size;
    while (plan.count < pin_limit) {
        int best = 0;
        for (int r = 1; r < 32; ++r) {
            if (uses[r] > uses[best]) best = r;
        }
        if (best == 0 || uses[best] <= threshold) break;
        plan.pin_of[best] = static_cast<int8_t>(plan.count);
        plan.guest[plan.count] = best;
        plan.host[plan.count] = pool[plan.count];
        ++plan.count;
        uses[best] = 0;
    }
    plan.spare_count = 0;
    for (int i = plan.count; i < pool_size; ++i) plan.spare[plan.spare_count++] = pool[i];
    return plan;
}

}  // namespace Vrc
