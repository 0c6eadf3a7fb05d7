// Running live-recompiled code in tests: instruction encoders beyond the
// recompiler's own, runtime doubles that record what generated code calls,
// and a guest machine (guest memory and a register context).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vrc/LiveRc/live_generator.h"
#include "guestcore/guest_memory.h"
#include "support/encode.h"

namespace live_test {

namespace mips {
using namespace vrc_test::mips;
// The guest registers the tests name.
constexpr uint32_t v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, t9 = 25, gp = 28;
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return r_type(rs, rt, rd, sa, funct);
}
constexpr uint32_t regimm(uint32_t rs, uint32_t code, int32_t offset_words) {
    return i_type(1, rs, code, offset_words);
}
// COP1 arithmetic: fmt 16 single, 17 double, 20 word, 21 long.
constexpr uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 17u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
constexpr uint32_t mtc1(uint32_t rt, uint32_t fs) { return 17u << 26 | 4u << 21 | rt << 16 | fs << 11; }
constexpr uint32_t mfc1(uint32_t rt, uint32_t fs) { return 17u << 26 | 0u << 21 | rt << 16 | fs << 11; }
constexpr uint32_t ctc1(uint32_t rt, uint32_t fs) { return 17u << 26 | 6u << 21 | rt << 16 | fs << 11; }
constexpr uint32_t cfc1(uint32_t rt, uint32_t fs) { return 17u << 26 | 2u << 21 | rt << 16 | fs << 11; }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 16u << 26 | 0u << 21 | rt << 16 | rd << 11; }
constexpr uint32_t bc1(bool on_true, bool likely, int32_t offset_words) {
    return i_type(17, 8, (on_true ? 1u : 0u) | (likely ? 2u : 0u), offset_words);
}
constexpr uint32_t jr_ra() { return jr(31); }
}  // namespace mips

// Everything the recording runtime doubles saw, cleared by reset().
struct RuntimeRecord {
    std::vector<size_t> hook_slots;
    std::vector<uint64_t> hook_a0;  // r4 at each hook call
    std::vector<uint32_t> events;
    std::vector<uint32_t> get_function_calls;
    std::vector<uintptr_t> stub_values;
    uint32_t status = 0;
    void reset() { *this = RuntimeRecord{}; }
};
RuntimeRecord& record();

// Bindings to recording doubles; switch_error, do_break and pause_self print
// and exit like the runtime's. section_addresses points at section_table().
Vrc::LiveRuntimeBindings recording_bindings();
int32_t* section_table();  // 16 entries, zero until a test fills them

// A function get_function hands out: sets r2 to 0x600D.
void good_function(uint8_t* rdram, vrt_context* ctx);

// Recompiles every function of context into one module.
struct BuiltModule {
    Vrc::LiveCodeModule module;
    bool all_recompiled = true;
};
BuiltModule build_module(const Vrc::SymbolContext& context, const Vrc::LiveRuntimeBindings& bindings);

// Guest memory and a zeroed context in the given FPU register mode.
class GuestMachine {
public:
    explicit GuestMachine(bool fr = true);
    void set_fr(bool fr);
    uint8_t* rdram() const { return memory_.base(); }
    vrt_context& ctx() { return ctx_; }
    void call(vrt_func_t* function) { function(rdram(), &ctx_); }

private:
    vrt::GuestMemory memory_;
    vrt_context ctx_{};
};

// r[n] as a 64-bit lvalue.
inline uint64_t& gpr(vrt_context& ctx, int n) { return (&ctx.r0)[n]; }
inline vrt_fpr& fpr(vrt_context& ctx, int n) { return (&ctx.f0)[n]; }

}  // namespace live_test
