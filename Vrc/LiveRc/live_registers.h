// The live generator's register plan and the places of guest state in the
// register context. Internal to the live generator.
#pragma once

#include <cstddef>

#include "Vrc/LiveRc/x64_emitter.h"
#include "Vrc/src/generator.h"
#include "libvrt/vrt.h"

namespace Vrc {
namespace reg {

// Callee-saved, so they survive every call the generated code makes.
inline constexpr Gp guest_base = Gp::rbx;  // rdram + 0x80000000
inline constexpr Gp ctx = Gp::rbp;         // the vrt_context
inline constexpr Gp cop1cs = Gp::r12;      // FPU condition flag, 0 or 1
inline constexpr Gp hi = Gp::r13;
inline constexpr Gp lo = Gp::r14;

}  // namespace reg

inline Mem gpr_slot(int n) {
    return Mem{reg::ctx, static_cast<int32_t>(offsetof(vrt_context, r0) + 8 * n)};
}
inline Mem fpr_slot(uint32_t n) {
    return Mem{reg::ctx, static_cast<int32_t>(offsetof(vrt_context, f0) + 8 * n)};
}
// A guest-memory operand at guest_base + address.
inline Mem guest_mem(Gp address) { return Mem{reg::guest_base, 0, true, address}; }

inline constexpr int32_t f_odd_offset = offsetof(vrt_context, f_odd);

// The raw low 32-bit views FdU32L, FsU32L and FtU32L.
constexpr bool is_raw32_kind(OperandKind kind) {
    return kind == OperandKind::FdU32L || kind == OperandKind::FsU32L || kind == OperandKind::FtU32L;
}

}  // namespace Vrc
