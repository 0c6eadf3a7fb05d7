// Native helpers that generated code calls: the guest FPU rounding mode on
// the host thread, float-to-integer conversions, and the reports for calls
// that have nowhere to go.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Vrc/LiveRc/live_generator.h"

namespace Vrc {

uint32_t read_host_rounding_mode() {
    switch (std::fegetround()) {
        case FE_TOWARDZERO: return 1;
        case FE_UPWARD: return 2;
        case FE_DOWNWARD: return 3;
        default: return 0;
    }
}

void write_host_rounding_mode(uint32_t value) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[value & 3]);
}

namespace {
// A value the integer cannot hold (NaN, an infinity, out of range of either
// sign) gives the largest integer, the console's default result of an invalid
// conversion; the generated C helpers answer the same.
int32_t to_s32(double rounded) {
    return rounded >= -2147483648.0 && rounded < 2147483648.0 ? static_cast<int32_t>(rounded) : INT32_MAX;
}
int64_t to_s64(double rounded) {
    return rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0 ? static_cast<int64_t>(rounded)
                                                                                 : INT64_MAX;
}
}  // namespace

int32_t trunc_s32_from_f32(float value) { return to_s32(std::trunc(value)); }
int32_t trunc_s32_from_f64(double value) { return to_s32(std::trunc(value)); }
int64_t trunc_s64_from_f32(float value) { return to_s64(std::trunc(value)); }
int64_t trunc_s64_from_f64(double value) { return to_s64(std::trunc(value)); }
int32_t round_s32_from_f32(float value) { return to_s32(std::round(value)); }
int32_t round_s32_from_f64(double value) { return to_s32(std::round(value)); }
int64_t round_s64_from_f32(float value) { return to_s64(std::round(value)); }
int64_t round_s64_from_f64(double value) { return to_s64(std::round(value)); }
int32_t ceil_s32_from_f32(float value) { return to_s32(std::ceil(value)); }
int32_t ceil_s32_from_f64(double value) { return to_s32(std::ceil(value)); }
int64_t ceil_s64_from_f32(float value) { return to_s64(std::ceil(value)); }
int64_t ceil_s64_from_f64(double value) { return to_s64(std::ceil(value)); }
int32_t floor_s32_from_f32(float value) { return to_s32(std::floor(value)); }
int32_t floor_s32_from_f64(double value) { return to_s32(std::floor(value)); }
int64_t floor_s64_from_f32(float value) { return to_s64(std::floor(value)); }
int64_t floor_s64_from_f64(double value) { return to_s64(std::floor(value)); }
int32_t rint_s32_from_f32(float value) { return to_s32(std::rint(value)); }
int32_t rint_s32_from_f64(double value) { return to_s32(std::rint(value)); }
int64_t rint_s64_from_f32(float value) { return to_s64(std::rint(value)); }
int64_t rint_s64_from_f64(double value) { return to_s64(std::rint(value)); }

namespace {
[[noreturn]] void end_program() {
    std::fflush(stderr);
    std::quick_exit(EXIT_FAILURE);
}
}  // namespace

void report_unbound_import(size_t import_index) {
    std::fprintf(stderr, "Call to import %zu, which was never bound\n", import_index);
    end_program();
}

void report_unbound_reference(uint32_t section_index, uint32_t section_offset) {
    std::fprintf(stderr, "Call to section %u offset 0x%08X, which was never bound\n", section_index, section_offset);
    end_program();
}

void report_missing_syscall_handler(uint32_t instruction_vram) {
    std::fprintf(stderr, "Syscall at 0x%08X, but no syscall handler is set\n", instruction_vram);
    end_program();
}

}  // namespace Vrc
