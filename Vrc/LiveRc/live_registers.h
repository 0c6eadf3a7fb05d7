// The live generator's register plan and the places of guest state in the
// register context. Internal to the live generator.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Operands that name a general-purpose register, and that register's number.
inline bool is_gpr_kind(OperandKind kind) {
    return kind == OperandKind::Rd || kind == OperandKind::Rs || kind == OperandKind::Rt;
}
inline uint32_t gpr_number(OperandKind kind, const InstructionOperands& operands) {
    return kind == OperandKind::Rd ? operands.rd : kind == OperandKind::Rs ? operands.rs : operands.rt;
}

inline Mem gpr_slot(int n) {
    return Mem{reg::ctx, static_cast<int32_t>(offsetof(vrt_context, r0) + 8 * n)};
}
inline Mem fpr_slot(uint32_t n) {
    return Mem{reg::ctx, static_cast<int32_t>(offsetof(vrt_context, f0) + 8 * n)};
}
// Guest addresses are held biased: the low 32 bits of the address plus 2^31,
// zero-extended (one 32-bit lea computes that from a base register and an
// offset). guest_base + biased - 2^31 = guest_base + the sign-extended
// address, so the access lands where the C text's does. The bias touches
// only bit 31: masking or flipping the low bits works on the biased form.
inline constexpr uint32_t address_bias = 0x80000000u;
// A guest-memory operand at the biased guest address in a register.
inline Mem guest_mem(Gp biased_address) {
    return Mem{reg::guest_base, static_cast<int32_t>(address_bias), true, biased_address};
}

inline constexpr int32_t f_odd_offset = offsetof(vrt_context, f_odd);

// The raw low 32-bit views FdU32L, FsU32L and FtU32L.
constexpr bool is_raw32_kind(OperandKind kind) {
    return kind == OperandKind::FdU32L || kind == OperandKind::FsU32L || kind == OperandKind::FtU32L;
}

}  // namespace Vrc
