#include "Vrc/LiveRc/live_register_plan.h"

#include <algorithm>

#include "Vrc/LiveRc/live_mips_fields.h"
#include "Vrc/LiveRc/live_registers.h"

namespace Vrc {
namespace {

bool uses_hi_lo(const MipsFields& f) {
    return f.op == 0 && ((f.funct >= 0x10 && f.funct <= 0x13) || (f.funct >= 0x18 && f.funct <= 0x1F));
}

bool uses_cop1_condition(const MipsFields& f) {
    return f.op == 17 && (f.rs == 8 || (f.rs >= 16 && f.funct >= 48));
}

// Adds weight to every GPR field the instruction names (an over-count is
// harmless: it only steers the choice).
void count_uses(const MipsFields& f, uint64_t weight, uint64_t* uses) {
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
        const MipsFields f = fields_of(words[i]);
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
    bool call_in_loop = false;
    for (size_t i = 0; i < n; ++i) {
        depth += depth_change[i];
        has_loop = has_loop || depth > 0;
        const uint64_t weight = uint64_t{1} << std::min(3 * depth, 30);
        const MipsFields f = fields_of(words[i]);
        count_uses(f, weight, uses);
        if (becomes_call(f)) {
            call_weight += weight;
            call_in_loop = call_in_loop || depth > 0;
        }
        hi_lo = hi_lo || uses_hi_lo(f);
        cop1_condition = cop1_condition || uses_cop1_condition(f);
    }

    RegisterPlan plan;
    plan.has_loop = has_loop;
    plan.call_in_loop = call_in_loop;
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
    // The registers in use: an unused one never passes the threshold, so
    // only these compete for the pins.
    int order[31];
    int used = 0;
    for (int r = 1; r < 32; ++r) {
        if (uses[r] != 0) order[used++] = r;
    }
    // One more register costs two pushes and pops in the frame: worth it
    // only in loops, and only when the others do not reach.
    if (used > pool_size && has_loop) {
        pool[pool_size++] = Gp::r15;
        plan.saves_r15 = true;
    }
    // In straight-line code two spare registers serve short-lived values
    // better than two more pins; in loops (where the cache is forgotten at
    // every label) pins serve better.
    const int pin_limit = used > pool_size && !has_loop ? pool_size - 2 : pool_size;
    // The busiest registers first (the lower number among equals).
    const int ranked = std::min(pin_limit, used);
    std::partial_sort(order, order + ranked, order + used, [&](int a, int b) {
        return uses[a] != uses[b] ? uses[a] > uses[b] : a < b;
    });
    for (int i = 0; i < ranked; ++i) {
        const int best = order[i];
        if (uses[best] <= threshold) break;
        plan.pin_of[best] = static_cast<int8_t>(plan.count);
        plan.guest[plan.count] = best;
        plan.host[plan.count] = pool[plan.count];
        ++plan.count;
    }
    plan.spare_count = 0;
    for (int i = plan.count; i < pool_size; ++i) plan.spare[plan.spare_count++] = pool[i];
    return plan;
}

}  // namespace Vrc
