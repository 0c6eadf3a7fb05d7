// Which guest GPRs a generated function keeps in host registers for its whole
// body. A pinned register lives in its host register while the function
// runs: it is loaded from the context where it is first needed (after entry
// and after every call, since the callee may change any guest register), and
// written back, when it changed, before every call and return. The mapping
// never changes inside the function; the generator keeps every pin loaded at
// labels and jumps (live_generator.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Vrc/LiveRc/x64_emitter.h"

namespace Vrc {

struct RegisterPlan {
    // Caller-saved registers that no operation uses as scratch, then the
    // hi, lo and FPU-condition registers when the function never uses them,
    // then r15 when the function uses more registers than those.
    static constexpr int max_pinned = 9;

    int count = 0;
    int guest[max_pinned] = {};  // guest register of each pin, 1..31
    Gp host[max_pinned] = {};
    // The pool registers no pin took: they cache other guest registers
    // within straight-line code (GprCache).
    int spare_count = 5;
    Gp spare[max_pinned] = {Gp::r8, Gp::r9, Gp::r10, Gp::rsi, Gp::rdi};
    int8_t pin_of[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The hi/lo registers (the function has no multiply, divide or hi/lo
    // move) or the FPU condition register (no FPU compare or condition
    // branch) joined the pool: those values have no place in this function.
    bool hi_lo_lent = false;
    bool cop1cs_lent = false;
    // r15 joined the pool: the function's frame saves it.
    bool saves_r15 = false;
    // Some branch or jump goes backward; some call lies inside a loop.
    bool has_loop = false;
    bool call_in_loop = false;

    bool pinned(int n, Gp& reg) const {
        const int8_t pin = pin_of[n];
        if (pin < 0) return false;
        reg = host[pin];
        return true;
    }
};

// One cheap pass over the function's words (big-endian, as stored): counts
// the uses of every GPR, weighting those inside backward branches (loops)
// by how deeply they are nested, and pins the most used ones whose uses
// outweigh the write-back and reload around the calls the function makes.
// When a function without loops uses more registers than can be pinned, two
// pool registers stay spare for the short-lived values of the others.
// scratch is reused between functions to save allocations.
RegisterPlan plan_registers(std::span<const uint32_t> words, uint32_t vram, std::vector<int32_t>& scratch);

}  // namespace Vrc
