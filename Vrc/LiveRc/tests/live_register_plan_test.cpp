// The register plan of a function: which guest registers it pins, and when
// the hi/lo and FPU-condition registers may serve as pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Vrc/LiveRc/live_register_plan.h"
#include "Vrc/LiveRc/live_registers.h"
#include "support/live_harness.h"

namespace {

using namespace live_test::mips;
constexpr uint32_t vram = 0x80001000;

Vrc::RegisterPlan plan_of(const std::vector<uint32_t>& code) {
    std::vector<uint32_t> stored;
    for (uint32_t word : code) stored.push_back(__builtin_bswap32(word));
    std::vector<int32_t> scratch;
    return Vrc::plan_registers(stored, vram, scratch);
}

bool is_pinned(const Vrc::RegisterPlan& plan, int n) {
    Vrc::Gp reg;
    return plan.pinned(n, reg);
}

// Twelve registers used six times each in straight-line code.
std::vector<uint32_t> many_registers() {
    std::vector<uint32_t> code;
    for (uint32_t r = 8; r < 20; ++r) {
        code.push_back(addu(r, r, r));
        code.push_back(addu(r, r, r));
    }
    return code;
}

struct PlanCase {
    const char* name;
    std::vector<uint32_t> code;
    bool hi_lo_lent;
    bool cop1cs_lent;
    std::vector<int> pinned;      // must be pinned
    std::vector<int> not_pinned;  // must not be
};

std::vector<PlanCase> plan_cases() {
    std::vector<uint32_t> with_mult = many_registers();
    with_mult.push_back(special(4, 5, 0, 0, 0x18));  // mult
    std::vector<uint32_t> with_mfhi = many_registers();
    with_mfhi.push_back(special(0, 0, 2, 0, 0x10));  // mfhi
    std::vector<uint32_t> with_compare = many_registers();
    with_compare.push_back(cop1(16, 2, 4, 0, 60));  // c.lt.s
    std::vector<uint32_t> with_bc1 = many_registers();
    with_bc1.push_back(bc1(true, false, 1));
    with_bc1.push_back(nop());
    // r20 counts a loop down: four uses, fewer than any other register's,
    // but three of them inside the loop.
    std::vector<uint32_t> loop = many_registers();
    for (uint32_t word : {addiu(20, 0, 4), addiu(20, 20, -1), bne(20, 0, -2), nop()}) loop.push_back(word);
    // r4, used twice around a call in a loop, costs more pinned than not;
    // the loop counter r16 does not.
    const std::vector<uint32_t> call_loop = {addiu(16, 0, 8), lw(4, 0, 29),     jal(vram + 0x100), addu(2, 4, 0),
                                             addiu(16, 16, -1), bne(16, 0, -5), nop(),            jr(31), nop()};
    return {
        {"straight-line code lends every spare register", many_registers(), true, true, {}, {0}},
        {"a multiply keeps hi and lo", with_mult, false, true, {}, {0}},
        {"a hi move keeps hi and lo", with_mfhi, false, true, {}, {0}},
        {"an FPU compare keeps the condition", with_compare, true, false, {}, {0}},
        {"an FPU condition branch keeps the condition", with_bc1, true, false, {}, {0}},
        {"uses in a loop outweigh more uses outside it", loop, true, true, {20}, {0}},
        {"a rarely used register is not pinned around calls", call_loop, true, true, {16}, {4, 0}},
    };
}

TEST(LiveRegisterPlan, PinsAndLentRegistersFollowTheFunctionsInstructions) {
    for (const PlanCase& c : plan_cases()) {
        SCOPED_TRACE(c.name);
        const Vrc::RegisterPlan plan = plan_of(c.code);
        EXPECT_EQ(plan.hi_lo_lent, c.hi_lo_lent);
        EXPECT_EQ(plan.cop1cs_lent, c.cop1cs_lent);
        for (int n : c.pinned) EXPECT_TRUE(is_pinned(plan, n)) << "r" << n;
        for (int n : c.not_pinned) EXPECT_FALSE(is_pinned(plan, n)) << "r" << n;
        // No host register serves twice, and hi/lo or the condition serve
        // only when lent.
        std::vector<Vrc::Gp> hosts(plan.host, plan.host + plan.count);
        hosts.insert(hosts.end(), plan.spare, plan.spare + plan.spare_count);
        std::vector<Vrc::Gp> sorted = hosts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (Vrc::Gp host : hosts) {
            if (host == Vrc::reg::hi || host == Vrc::reg::lo) {
                EXPECT_TRUE(plan.hi_lo_lent);
            }
            if (host == Vrc::reg::cop1cs) {
                EXPECT_TRUE(plan.cop1cs_lent);
            }
        }
        for (int i = 0; i < plan.count; ++i) EXPECT_EQ(plan.pin_of[plan.guest[i]], i);
    }
}

}  // namespace
