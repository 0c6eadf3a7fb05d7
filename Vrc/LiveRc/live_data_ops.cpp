// The data operations of the live generator: binary and unary operations
// and multiply and divide. Guest memory addressing, unaligned accesses and
// stores are in live_memory_ops.cpp.
#include <cstddef>
#include <limits>
#include <utility>

#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/LiveRc/live_registers.h"

namespace Vrc {
namespace {

using K = OperandKind;

// An operation whose result is GPR 0 emits nothing.
bool writes_zero_register(OperandKind kind, const InstructionOperands& operands) {
    // This covers loads as well: a load whose destination is GPR 0 returns early in
    // emit_binary_op, so the guest address is never computed and the memory is never read.
    return is_gpr_kind(kind) && gpr_number(kind, operands) == 0;
}

bool is_load(BinaryOpKind kind) {
    // This relies on the order of BinaryOpKind: every enumerator between these two has to be a
    // load. An arithmetic kind inserted into the range would have its inputs cut to their low
    // halves and would be accepted with a relocation as if it formed an address.
    return kind >= BinaryOpKind::LoadDoubleword && kind <= BinaryOpKind::LoadWordRight;
}

}  // namespace

// Names the place an operand lives in and emits code only for odd 32-bit FPR views, the one case
// that overwrites scratch. It neither loads nor widens a pin, so reads of a GPR go through
// input_operand, while result places are taken here directly. False means the kind has no place,
// or its host register is lent to a pin in this function; out may be set even then.
bool LiveGenerator::load_operand(OperandKind kind, const InstructionOperands& operands, Operand& out, Gp scratch) {
    switch (kind) {
        case K::Rd:
        case K::Rs:
        case K::Rt:
            out = gpr_operand(static_cast<int>(gpr_number(kind, operands)));
            return true;
        case K::Fd: case K::Fs: case K::Ft:
        case K::FdDouble: case K::FsDouble: case K::FtDouble:
        case K::FdU64: case K::FsU64: case K::FtU64:
            out = Operand::mem_of(fpr_slot(fpr_of(kind, operands)));
            return true;
        case K::FdU32L: case K::FsU32L: case K::FtU32L: {
            const uint32_t n = fpr_of(kind, operands);
            if (n % 2 == 0) {
                out = Operand::mem_of(fpr_slot(n));
            } else {
                // Read f_odd at every access, so a mode change applies at once.
                compiler->load(scratch, Operand::mem_of(Mem{reg::ctx, f_odd_offset}));
                // f_odd is a pointer held in the context, and odd register n lies 8 * (n - 1)
                // bytes past it: f1 at offset 0, f3 at 16, f5 at 32. The operand stays usable only
                // while scratch keeps that pointer.
                out = Operand::mem_of(Mem{scratch, static_cast<int32_t>(8 * (n - 1))});
            }
            return true;
        }
        case K::ImmU16: out = Operand::immediate(operands.imm16); return true;
        // The same 16 bits give different values by kind: 0xFFFF is 65535 as ImmU16 above and -1
        // here.
        case K::ImmS16: out = Operand::immediate(static_cast<int16_t>(operands.imm16)); return true;
        case K::Sa: out = Operand::immediate(operands.sa); return true;
        // Gives the upper range of 64-bit shift counts: an sa field of 4 becomes a shift by 36.
        case K::Sa32: out = Operand::immediate(operands.sa + 32); return true;
        // Lent to a pin only when the function has no such instruction.
        case K::Cop1cs: out = Operand::reg_of(reg::cop1cs); return !plan_.cop1cs_lent;
        case K::Hi: out = Operand::reg_of(reg::hi); return !plan_.hi_lo_lent;
        case K::Lo: out = Operand::reg_of(reg::lo); return !plan_.hi_lo_lent;
        case K::Zero: out = Operand::immediate(0); return true;
        default: return false;
    }
}

namespace {

// The guest register whose context slot m is, or 0.
int gpr_of_slot(const Mem& m) {
    // Slots are 8 bytes each from the start of the context, so offset 40 is GPR 5 and offset 248
    // is GPR 31. Offset 0 is turned away because 0 is the answer for "no register", and GPR 0 is
    // never a result.
    if (m.base != reg::ctx || m.has_index || m.disp < 8 || m.disp >= 256 || m.disp % 8 != 0) return 0;
    return m.disp / 8;
}

}  // namespace

// Puts a computed value into the place load_operand named: a register gets a move, and a memory
// slot is written through at once so that the caches never hold the only copy. With raw32 just the
// low four bytes of the slot change. An immediate is no place for a result and fails the
// generation.
void LiveGenerator::store_result(const Operand& out, Gp value, bool raw32) {
    if (out.is_reg()) {
        compiler->load(out.reg, Operand::reg_of(value));
    } else if (out.is_mem()) {
        // An integer value written to an FPR slot bypasses the float cache, so a cached copy of
        // that FPR has to go first, or a later float operation would read the old value. For a GPR
        // slot this call drops nothing.
        fpr_written(out.mem);
        compiler->store(out.mem, value, raw32 ? Width::W32 : Width::W64);
        // The register cache takes the new value only when the whole slot was written and the GPR
        // has no pin. A cached copy left alone after a write to the slot would be stale for the
        // next input_operand.
        if (const int gpr = raw32 ? 0 : gpr_of_slot(out.mem); gpr != 0 && cache_.enabled() && plan_.pin_of[gpr] < 0) {
            compiler->load(cache_.claim(gpr), Operand::reg_of(value));
        }
    } else {
        failed = true;
    }
}

// Names the place to read an operand from, emitting the loads needed to make that place current. A
// caller passing low32 promises to read just the low 32 bits; a pin may then be left with its
// upper half not yet extended. Reading 64 bits from such an operand would give a wrong value.
bool LiveGenerator::input_operand(OperandKind kind, const InstructionOperands& operands, Operand& out, Gp scratch,
                                  bool low32) {
    if (is_gpr_kind(kind)) {  // the common case, without the general switch
        const int n = static_cast<int>(gpr_number(kind, operands));
        if (const int pin = plan_.pin_of[n]; n != 0 && pin >= 0) {
            load_pin(pin);
            if (!low32) widen_pin(pin);
        }
        out = gpr_operand(n);
        if (out.is_mem() && cache_.enabled()) {
            Gp held;
            // On a miss the GPR gets a cache register and is loaded from its slot, so the next
            // read of the same GPR finds it there. The operand handed back is then a register,
            // which the caller must not modify unless it is also the result's register.
            if (!cache_.find(n, held)) {
                held = cache_.claim_uncached(n);
                compiler->load(held, out);
            }
            out = Operand::reg_of(held);
        }
        return true;
    }
    return load_operand(kind, operands, out, scratch);
}

namespace {

// The FPR whose context slot m is, or -1.
int fpr_of_slot(const Mem& m) {
    constexpr int first = static_cast<int>(offsetof(vrt_context, f0));
    // The 256 bytes from f0 hold 32 slots of 8 bytes, so f0 plus 24 is FPR 3. Here "none" is -1
    // and not 0 as in gpr_of_slot, because FPR 0 is a real register.
    if (m.base != reg::ctx || m.has_index || m.disp < first || m.disp >= first + 256 || m.disp % 8 != 0) return -1;
    return (m.disp - first) / 8;
}

}  // namespace

// To be called for every FPR write that does not leave its value in the float cache. It only
// forgets cached copies and emits nothing, as the slots in memory are already current.
void LiveGenerator::fpr_written(const Mem& out) {
    if (out.base != reg::ctx) {
        fpr_cache_.reset();  // an odd view through f_odd: any slot may be meant
        return;
    }
    if (const int n = fpr_of_slot(out); n >= 0) fpr_cache_.drop_slot(n);
}

// Finds a cached copy wide enough for the read. A single can be taken from an entry that holds a
// full double, since it is the low 32 bits, but a double cannot be taken from an entry filled by a
// single. When the answer is false, reg is not set.
bool LiveGenerator::cached_float(const Mem& m, bool is_double, Xmm& reg) {
    const int n = fpr_of_slot(m);
    if (n < 0) return false;
    const int entry = fpr_cache_.find(n);
    if (entry < 0 || (is_double && !fpr_cache_.full(entry))) return false;
    reg = FprCache::reg_of(entry);
    return true;
}

// Leaves the value in x0, whether it came from the cache or from memory. After a miss the value is
// also copied into a cache entry, marked full only when all 64 bits were read, so that a later
// double read of a slot loaded as a single goes back to memory.
void LiveGenerator::load_float(const Mem& m, bool is_double) {
    Xmm held;
    if (cached_float(m, is_double, held)) {
        compiler->fmove(Xmm::x0, held);
        return;
    }
    compiler->fload(Xmm::x0, m, is_double);
    if (const int n = fpr_of_slot(m); n >= 0) {
        const int entry = fpr_cache_.claim(n);
        compiler->fmove(FprCache::reg_of(entry), Xmm::x0);
        fpr_cache_.set_full(entry, is_double);
    }
}

// Stores x0 to the slot first and then brings the cache into line. Because memory is current after
// each store, entries can be evicted or reset without writing them back, and integer code may read
// the slot directly.
void LiveGenerator::store_float(const Mem& out, bool is_double) {
    compiler->fstore(out, Xmm::x0, is_double);
    const int n = fpr_of_slot(out);
    if (n < 0) {
        fpr_written(out);
        return;
    }
    int entry = fpr_cache_.find(n);
    // A single written over a cached double leaves bits 32 to 63 of the slot as they were. Merging
    // keeps the entry equal to the whole slot and still full; a plain copy would lose the upper
    // half that a later double read needs.
    if (entry >= 0 && !is_double && fpr_cache_.full(entry)) {
        // Only the low 32 bits of the slot changed: merge them in.
        compiler->fmerge_single(FprCache::reg_of(entry), Xmm::x0);
        return;
    }
    if (entry < 0) entry = fpr_cache_.claim(n);
    compiler->fmove(FprCache::reg_of(entry), Xmm::x0);
    fpr_cache_.set_full(entry, is_double);
}

void LiveGenerator::load_first(const Operand& operand, Width width) {
    compiler->load(Gp::rax, operand, width);
}

// Adds without touching either input before both are read, so dst may be the register of a or b.
// Returns false, with nothing emitted, when an input is in memory or an immediate does not fit 32
// bits. The calls in emit_binary_op pass only registers and immediates, and their immediates come
// from fields of at most 16 bits, so they do not look at the answer.
bool LiveGenerator::add32(Gp dst, Operand a, Operand b, bool sign_extend) {
    if (a.is_imm() && !b.is_imm()) std::swap(a, b);
    const auto fits32 = [](int64_t value) {
        return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    };
    if (a.is_imm() && b.is_imm()) {
        // Two constants are summed here, in unsigned arithmetic so that wrapping is defined, and
        // reduced to 32 bits: 0 plus -1 gives 0xFFFFFFFF, which is then loaded as the
        // sign-extended -1. This path and the one for adding zero sign-extend whatever sign_extend
        // says.
        const auto sum = static_cast<uint32_t>(static_cast<uint64_t>(a.imm) + static_cast<uint64_t>(b.imm));
        compiler->load(dst, Operand::immediate(static_cast<int32_t>(sum)));
        return true;
    }
    if (!a.is_reg()) return false;
    if (b.is_imm() && b.imm == 0) {
        compiler->load(dst, a, Width::W32, true);
        return true;
    }
    if (b.is_imm() && fits32(b.imm)) {
        compiler->lea(dst, Mem{a.reg, static_cast<int32_t>(b.imm)});
    } else if (b.is_reg()) {
        compiler->lea(dst, Mem{a.reg, 0, true, b.reg});
    } else {
        return false;
    }
    // The low 32 bits of the 64-bit sum are the 32-bit sum.
    if (sign_extend) compiler->sign_extend_32(dst, dst);
    return true;
}

// Rejects the forms it cannot express, tells the pin logic about the coming write, fetches both
// inputs, applies a relocation to the second, and then computes either straight in the result's
// register or in rax followed by finish. Any form it cannot handle sets failed and stops; code
// already emitted for the operation is not taken back.
void LiveGenerator::emit_binary_op(const BinaryOperation& op, const InstructionOperands& operands) {
    if (writes_zero_register(op.output, operands)) return;
    const BinaryOperands& in = op.operands;
    const UnaryOpKind c0 = in.conversions[0];
    const UnaryOpKind c1 = in.conversions[1];
    // The accepted conversions get no instructions of their own; the operation's width, condition
    // or shift carries them out. ToS64 on the first input picks the signed conditions for
    // compares, and Mask5 and Mask6 are met by how shift counts are taken. A new conversion must
    // be given an effect below before it is let through here.
    const bool c0_ok = c0 == UnaryOpKind::None || c0 == UnaryOpKind::ToU32 || c0 == UnaryOpKind::ToS64 ||
                       c0 == UnaryOpKind::ToU64;
    const bool c1_ok = c1 == UnaryOpKind::None || c1 == UnaryOpKind::ToS64 || c1 == UnaryOpKind::ToU64 ||
                       c1 == UnaryOpKind::Mask5 || c1 == UnaryOpKind::Mask6;
    const bool raw32_out = is_raw32_kind(op.output);
    if (!c0_ok || !c1_ok || is_raw32_kind(in.operands[0]) || is_raw32_kind(in.operands[1]) ||
        (raw32_out && op.kind != BinaryOpKind::LoadWord)) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    // 32-bit arithmetic and addresses use only the low halves of their
    // inputs, and so does a mask with a 16-bit immediate (andi). Bitwise
    // operations and compares of two sign-extended values work alike on
    // the low halves (the result of the first is sign-extended from there).
    const bool bitwise = op.kind == BinaryOpKind::And || op.kind == BinaryOpKind::Or ||
                         op.kind == BinaryOpKind::Xor || op.kind == BinaryOpKind::Nor;
    const bool compares = op.kind >= BinaryOpKind::Equal && op.kind <= BinaryOpKind::GreaterEq;
    const bool sign_extended_inputs = (bitwise || compares) && known_sign_extended(in.operands[0], operands) &&
                                      known_sign_extended(in.operands[1], operands);
    const bool low32_inputs = op.kind == BinaryOpKind::Add32 || op.kind == BinaryOpKind::Sub32 ||
                              op.kind == BinaryOpKind::Sll32 || op.kind == BinaryOpKind::Srl32 || is_load(op.kind) ||
                              (op.kind == BinaryOpKind::And && in.operands[1] == OperandKind::ImmU16) ||
                              sign_extended_inputs;
    if (is_gpr_kind(op.output)) {
        const int n = static_cast<int>(gpr_number(op.output, operands));
        const auto reads = [&](OperandKind kind) __attribute__((always_inline)) {
            return is_gpr_kind(kind) && static_cast<int>(gpr_number(kind, operands)) == n;
        };
        const bool merges = op.kind >= BinaryOpKind::LoadDoublewordLeft && op.kind <= BinaryOpKind::LoadWordRight;
        const bool read = reads(in.operands[0]) || reads(in.operands[1]);
        // The second argument says the old value of the pin is still needed, the third that it is
        // needed with its upper half. A 32-bit add of r5 and r6 into r5 passes true and false; a
        // word load into r5 from an address in r6 passes false and false; an unaligned load, which
        // keeps part of the old register, passes true and true.
        pin_written(n, merges || read, merges || (read && !low32_inputs));
    }
    Operand a;
    Operand b;
    if (!input_operand(in.operands[0], operands, a, Gp::rcx, low32_inputs) ||
        !input_operand(in.operands[1], operands, b, Gp::rcx, low32_inputs)) {
        failed = true;
        return;
    }
    if (operands.reloc_type != 0) {
        // A relocation replaces the immediate, so the second input has to be one, and only
        // additions and loads can take it. The low 16 bits of the address are sign-extended as the
        // instruction would do with its immediate, and emit_unary_op's relocated Lui makes up for
        // that sign.
        const bool accepted = operands.reloc_type == 6 && b.is_imm() &&
                              (op.kind == BinaryOpKind::Add32 || op.kind == BinaryOpKind::Add64 || is_load(op.kind));
        if (!accepted || !load_relocated_address(operands, Gp::rdx)) {
            failed = true;
            return;
        }
        e.sign_extend_16(Gp::rdx, Gp::rdx);
        b = Operand::reg_of(Gp::rdx);
    }
    Operand out;
    // The helpers below are inlined where they are used: called out of line,
    // each closure would be built on every call, one store per captured
    // variable, a sizeable share of the generator's time.
    //
    // The result place is taken after the value is computed, so an odd FPR
    // view's pointer load cannot clobber a scratch register still in use.
    auto finish = [&](Gp value, bool raw32 = false) __attribute__((always_inline)) {
        if (!load_operand(op.output, operands, out, Gp::rcx)) {
            failed = true;
            return;
        }
        store_result(out, value, raw32);
    };
    // A GPR result is computed in its pin or in the register that caches it
    // (then stored from there), saving the copy from rax. Unless every input
    // is read before the result is first written, not when that register
    // holds input b, which is read after a has been moved in.
    const int out_gpr = is_gpr_kind(op.output) ? static_cast<int>(gpr_number(op.output, operands)) : 0;
    Gp out_pin = Gp::rax;  // set when out_pinned
    const bool out_pinned = out_gpr != 0 && pinned(out_gpr, out_pin);
    // Offers a register in which to build the result, or returns false to have it built in rax.
    // The danger is input b: for r5 = r6 - r5, moving r6 into r5's register first would destroy
    // the value still to be subtracted. Input a may share the register, as it is the one moved in.
    // Pass inputs_read_first only when the final write follows the last read of both inputs.
    auto direct_result = [&](Gp& result, bool inputs_read_first = false) __attribute__((always_inline)) {
        if (out_gpr == 0 || operands.reloc_type != 0) return false;
        const bool b_in_register = !inputs_read_first && b.is_reg();
        if (out_pinned) {
            result = out_pin;
            return !(b_in_register && b.reg == result);
        }
        if (!cache_.enabled()) return false;
        Gp held;
        // This is checked before claiming, so that b's register is left alone when it already is
        // the result's register.
        if (cache_.find(out_gpr, held) && b_in_register && b.reg == held) return false;
        result = cache_.claim(out_gpr);
        // Claiming may evict the register that holds b. The cache entry then names the result's
        // GPR while still holding b; that is put right when finish goes through store_result,
        // which claims the GPR again and fills it.
        return !(b_in_register && b.reg == result);
    };
    // The write-through of a cached result (a pin needs none).
    auto store_direct = [&](Gp result) __attribute__((always_inline)) {
        if (!out_pinned) e.store(gpr_slot(out_gpr), result);
    };
    auto float_op = [&](FloatOp fop, bool is_double) __attribute__((always_inline)) {
        if (!a.is_mem() || !b.is_mem()) {
            failed = true;
            return;
        }
        load_float(a.mem, is_double);
        Xmm held;
        // The second input is looked up only after load_float has run, because that call may claim
        // a cache entry. When both inputs are the same FPR, as in f2 * f2, this finds the copy the
        // first read has just left.
        if (cached_float(b.mem, is_double, held)) e.fop(fop, Xmm::x0, held, is_double);
        else e.fop(fop, Xmm::x0, b.mem, is_double);
        if (!load_operand(op.output, operands, out, Gp::rcx) || !out.is_mem()) {
            failed = true;
            return;
        }
        store_float(out.mem, is_double);
    };
    auto float_compare = [&](FloatCompare compare, bool is_double) __attribute__((always_inline)) {
        if (!a.is_mem() || !b.is_mem()) {
            failed = true;
            return;
        }
        // Less and LessEq are taken as b > a and b >= a (false when unordered).
        const Mem& left = compare == FloatCompare::Equal ? a.mem : b.mem;
        const Mem& right = compare == FloatCompare::Equal ? b.mem : a.mem;
        Xmm left_reg;
        // Unlike load_float, a compare that misses the cache does not claim an entry. The left
        // value goes to x0, which is not a cache register, and the right one is compared straight
        // from memory.
        if (!cached_float(left, is_double, left_reg)) {
            e.fload(Xmm::x0, left, is_double);
            left_reg = Xmm::x0;
        }
        Xmm right_reg;
        if (cached_float(right, is_double, right_reg)) e.fcompare(compare, Gp::rax, left_reg, right_reg, is_double);
        else e.fcompare(compare, Gp::rax, left_reg, right, is_double);
        finish(Gp::rax);
    };
    auto compare = [&](Cond cond) __attribute__((always_inline)) {
        // Sign-extended values keep their order in 32 bits for unsigned conditions too: -1 against
        // 1 is 0xFFFFFFFF against 1, above in either width. The inputs were fetched with low32 in
        // that case, so a 64-bit compare could read an upper half that is not valid.
        const Width width = sign_extended_inputs ? Width::W32 : Width::W64;
        if (Gp result; a.is_reg() && direct_result(result, true)) {
            e.alu(Alu::Cmp, a.reg, b, width);
            e.set_cond(cond, result);
            store_direct(result);
            return;
        }
        load_first(a, width);
        e.alu(Alu::Cmp, Gp::rax, b, width);
        e.set_cond(cond, Gp::rax);
        finish(Gp::rax);
    };
    // A bitwise operation of two sign-extended values on their low halves.
    auto alu32 = [&](Alu alu, bool invert) __attribute__((always_inline)) {
        if (Gp result; direct_result(result)) {
            if (!a.is_reg() || a.reg != result) e.load(result, a, Width::W32);
            e.alu(alu, result, b, Width::W32);
            if (invert) e.not_(result, Width::W32);
            // A pin may stay narrow, with its sign extension put off until a reader needs the
            // upper half. A cached register cannot: store_direct writes all 64 bits to the context
            // slot next, so the value has to be extended before that.
            if (out_pinned) mark_narrow(out_gpr);
            else e.sign_extend_32(result, result);
            store_direct(result);
            return;
        }
        load_first(a, Width::W32);
        e.alu(alu, Gp::rax, b, Width::W32);
        if (invert) e.not_(Gp::rax, Width::W32);
        e.sign_extend_32(Gp::rax, Gp::rax);
        finish(Gp::rax);
    };
    // Two immediates are sent to alu64 instead, which folds them into a constant.
    const bool low_halves = sign_extended_inputs && !(a.is_imm() && b.is_imm());
    const bool is_signed = c0 == UnaryOpKind::ToS64;
    auto shift32 = [&](ShiftOp shift) __attribute__((always_inline)) {
        if (Gp result; direct_result(result)) {
            // Only the low half is shifted (the 32-bit shift clears the rest).
            if (!a.is_reg() || a.reg != result) e.load(result, a, Width::W32);
            if (b.is_imm()) {
                e.shift(shift, result, static_cast<uint8_t>(b.imm & 31), Width::W32);
            } else {
                // The count goes to rcx because a variable x86 shift takes it from cl. The first
                // input is already in the result register by now, which is why direct_result
                // refuses a register that holds b. The processor uses only the low five bits of cl
                // at this width, so a count of 33 shifts by 1.
                e.load(Gp::rcx, b);
                e.shift_cl(shift, result, Width::W32);
            }
            if (out_pinned) mark_narrow(out_gpr);
            else e.sign_extend_32(result, result);
            store_direct(result);
            return;
        }
        load_first(a, Width::W32);  // only eax is shifted
        if (b.is_imm()) {
            e.shift(shift, Gp::rax, static_cast<uint8_t>(b.imm & 31), Width::W32);
        } else {
            e.load(Gp::rcx, b);
            e.shift_cl(shift, Gp::rax, Width::W32);
        }
        e.sign_extend_32(Gp::rax, Gp::rax);
        finish(Gp::rax);
    };
    auto shift64 = [&](ShiftOp shift) __attribute__((always_inline)) {
        if (Gp result; direct_result(result)) {
            e.load(result, a, Width::W64);
            if (b.is_imm()) {
                // The mask keeps counts up to 63, so a Sa32 operand such as 36 passes unchanged; a
                // mask of 31 would turn it into 4.
                e.shift(shift, result, static_cast<uint8_t>(b.imm & 63));
            } else {
                e.load(Gp::rcx, b);
                e.shift_cl(shift, result);
            }
            store_direct(result);
            return;
        }
        load_first(a, Width::W64);
        if (b.is_imm()) {
            e.shift(shift, Gp::rax, static_cast<uint8_t>(b.imm & 63));
        } else {
            e.load(Gp::rcx, b);
            e.shift_cl(shift, Gp::rax);
        }
        finish(Gp::rax);
    };
    auto alu64 = [&](Alu alu) __attribute__((always_inline)) {
        if (a.is_imm() && b.is_imm()) {  // a constant: li and its kind
            const auto x = static_cast<uint64_t>(a.imm);
            const auto y = static_cast<uint64_t>(b.imm);
            uint64_t value = 0;
            switch (alu) {
                case Alu::Add: value = x + y; break;
                case Alu::Sub: value = x - y; break;
                case Alu::And: value = x & y; break;
                case Alu::Or: value = x | y; break;
                default: value = x ^ y; break;
            }
            a = Operand::immediate(static_cast<int64_t>(value));
            // Or with 0 is one of the identities tested below, so the folded constant ends up as a
            // single move: 0 + (-5) simply loads -5.
            alu = Alu::Or;
            b = Operand::immediate(0);
        }
        // x + 0, x - 0, x | 0 and x ^ 0 are a move.
        const bool identity = b.is_imm() && b.imm == 0 && alu != Alu::And;
        // And is left out of the identities because x & 0 is 0 and not x.
        if (Gp result; direct_result(result, identity)) {
            e.load(result, a, Width::W64);
            if (!identity) e.alu(alu, result, b);
            store_direct(result);
            return;
        }
        load_first(a, Width::W64);
        if (!identity) e.alu(alu, Gp::rax, b);
        finish(Gp::rax);
    };
    // A load from the guest address in rax.
    auto guest_load = [&](Width width, bool sign_extend, bool raw32) __attribute__((always_inline)) {
        const Operand source = Operand::mem_of(guest_mem(Gp::rax));
        // The address is already complete in rax, so the inputs are no longer needed and the
        // result may overwrite either of their registers. A raw 32-bit load goes to an FPR view,
        // which has no GPR register to build in, and finish then writes four bytes only.
        if (Gp result; !raw32 && direct_result(result, true)) {
            e.load(result, source, width, sign_extend);
            store_direct(result);
            return;
        }
        e.load(Gp::rax, source, width, sign_extend);
        finish(Gp::rax, raw32);
    };
    auto address = [&]() __attribute__((always_inline)) { biased_address(Gp::rax, a, b); };

    switch (op.kind) {
        case BinaryOpKind::Add32:
        case BinaryOpKind::Sub32:
            // With both inputs in registers or immediates, one address computation does the sum
            // without a copy. Inputs still in memory, as when the register cache is off, take the
            // longer path below.
            if (op.kind == BinaryOpKind::Add32 && (a.is_reg() || a.is_imm()) && (b.is_reg() || b.is_imm())) {
                if (Gp result; direct_result(result, true)) {  // add32 reads both inputs first
                    // The sign extension is skipped for a pin, so the pin has to be marked narrow
                    // right after; without the mark, a 64-bit reader would take the upper half of
                    // the raw sum as valid.
                    add32(result, a, b, !out_pinned);
                    if (out_pinned) mark_narrow(out_gpr);
                    store_direct(result);
                } else {
                    add32(Gp::rax, a, b);
                    finish(Gp::rax);
                }
                return;
            }
            // x + y: the register input first, so a result in that register
            // takes the other input straight from memory.
            if (op.kind == BinaryOpKind::Add32 && b.is_reg() && !a.is_reg()) std::swap(a, b);
            if (Gp result; direct_result(result)) {
                // Only the low half takes part (the 32-bit result clears the rest).
                if (!a.is_reg() || a.reg != result) e.load(result, a, Width::W32);
                e.alu(op.kind == BinaryOpKind::Add32 ? Alu::Add : Alu::Sub, result, b, Width::W32);
                if (out_pinned) mark_narrow(out_gpr);
                else e.sign_extend_32(result, result);
                store_direct(result);
                return;
            }
            load_first(a, Width::W32);  // only eax takes part
            e.alu(op.kind == BinaryOpKind::Add32 ? Alu::Add : Alu::Sub, Gp::rax, b, Width::W32);
            e.sign_extend_32(Gp::rax, Gp::rax);
            finish(Gp::rax);
            return;
        case BinaryOpKind::Add64: alu64(Alu::Add); return;
        case BinaryOpKind::Sub64: alu64(Alu::Sub); return;
        case BinaryOpKind::And: low_halves ? alu32(Alu::And, false) : alu64(Alu::And); return;
        case BinaryOpKind::Or: low_halves ? alu32(Alu::Or, false) : alu64(Alu::Or); return;
        case BinaryOpKind::Xor: low_halves ? alu32(Alu::Xor, false) : alu64(Alu::Xor); return;
        case BinaryOpKind::Nor:
            if (low_halves) return alu32(Alu::Or, true);
            // Also the path for two immediates, which low_halves excludes: nor of zero and zero
            // gives -1 here.
            load_first(a, Width::W64);
            e.alu(Alu::Or, Gp::rax, b);
            e.not_(Gp::rax);
            finish(Gp::rax);
            return;
        case BinaryOpKind::AddFloat: float_op(FloatOp::Add, false); return;
        case BinaryOpKind::SubFloat: float_op(FloatOp::Sub, false); return;
        case BinaryOpKind::MulFloat: float_op(FloatOp::Mul, false); return;
        case BinaryOpKind::DivFloat: float_op(FloatOp::Div, false); return;
        case BinaryOpKind::AddDouble: float_op(FloatOp::Add, true); return;
        case BinaryOpKind::SubDouble: float_op(FloatOp::Sub, true); return;
        case BinaryOpKind::MulDouble: float_op(FloatOp::Mul, true); return;
        case BinaryOpKind::DivDouble: float_op(FloatOp::Div, true); return;
        case BinaryOpKind::Sll32: shift32(ShiftOp::Shl); return;
        case BinaryOpKind::Srl32: shift32(ShiftOp::Shr); return;
        // Bits of the upper half move down into the result, so this kind is not among the
        // low32_inputs and its input is read whole. A register holding 0x0000000100000000 shifted
        // by 4 gives 0x10000000, where a 32-bit shift would give 0.
        case BinaryOpKind::Sra32:
            // The full register shifted arithmetically, then the low 32 bits.
            load_first(a, Width::W64);
            if (b.is_imm()) {
                e.shift(ShiftOp::Sar, Gp::rax, static_cast<uint8_t>(b.imm & 31));
            } else {
                e.load(Gp::rcx, b);
                // The count must be masked by hand: a 64-bit shift uses six bits of cl, so a count
                // of 33 would shift by 33 instead of 1.
                e.alu(Alu::And, Gp::rcx, Operand::immediate(31), Width::W32);
                e.shift_cl(ShiftOp::Sar, Gp::rax);
            }
            e.sign_extend_32(Gp::rax, Gp::rax);
            finish(Gp::rax);
            return;
        case BinaryOpKind::Sll64: shift64(ShiftOp::Shl); return;
        case BinaryOpKind::Srl64: shift64(ShiftOp::Shr); return;
        case BinaryOpKind::Sra64: shift64(ShiftOp::Sar); return;
        case BinaryOpKind::Equal: compare(Cond::Eq); return;
        case BinaryOpKind::NotEqual: compare(Cond::Ne); return;
        case BinaryOpKind::Less: compare(is_signed ? Cond::Lt : Cond::Below); return;
        case BinaryOpKind::LessEq: compare(is_signed ? Cond::Le : Cond::BelowEq); return;
        case BinaryOpKind::Greater: compare(is_signed ? Cond::Gt : Cond::Above); return;
        case BinaryOpKind::GreaterEq: compare(is_signed ? Cond::Ge : Cond::AboveEq); return;
        case BinaryOpKind::EqualFloat: float_compare(FloatCompare::Equal, false); return;
        case BinaryOpKind::LessFloat: float_compare(FloatCompare::Less, false); return;
        case BinaryOpKind::LessEqFloat: float_compare(FloatCompare::LessEq, false); return;
        case BinaryOpKind::EqualDouble: float_compare(FloatCompare::Equal, true); return;
        case BinaryOpKind::LessDouble: float_compare(FloatCompare::Less, true); return;
        case BinaryOpKind::LessEqDouble: float_compare(FloatCompare::LessEq, true); return;
        case BinaryOpKind::LoadDoubleword:
            address();
            e.load(Gp::rax, Operand::mem_of(guest_mem(Gp::rax)));
            // Guest memory keeps each 32-bit word in host order, so a 64-bit load finds the two
            // words exchanged. The doubleword 0x1122334455667788 is read as 0x5566778811223344,
            // and the rotation puts the halves back.
            e.shift(ShiftOp::Rol, Gp::rax, 32);
            finish(Gp::rax);
            return;
        case BinaryOpKind::LoadWord:
        case BinaryOpKind::LoadWordUnsigned:
            address();
            guest_load(Width::W32, op.kind == BinaryOpKind::LoadWord, raw32_out);
            return;
        case BinaryOpKind::LoadHalf:
        case BinaryOpKind::LoadHalfUnsigned:
            address();
            // Within a host-ordered word the two halfwords are exchanged: the guest's halfword at
            // offset 0 is at host offset 2, and the one at 2 is at 0.
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(2));
            guest_load(Width::W16, op.kind == BinaryOpKind::LoadHalf, false);
            return;
        case BinaryOpKind::LoadByte:
        case BinaryOpKind::LoadByteUnsigned:
            address();
            // Bytes run backwards within each word, so guest offsets 0, 1, 2 and 3 are at host
            // offsets 3, 2, 1 and 0.
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(3));
            guest_load(Width::W8, op.kind == BinaryOpKind::LoadByte, false);
            return;
        case BinaryOpKind::LoadWordLeft:
        case BinaryOpKind::LoadWordRight:
        case BinaryOpKind::LoadDoublewordLeft:
        case BinaryOpKind::LoadDoublewordRight:
            address();
            // The result's place is needed before the load here, not after it, since the loaded
            // bytes are merged with what the register already holds. pin_written was told above to
            // keep that old value whole.
            if (!load_operand(op.output, operands, out, Gp::rcx)) {
                failed = true;
                return;
            }
            gen_unaligned_load(op.kind, out);
            return;
        case BinaryOpKind::False:
            e.load(Gp::rax, Operand::immediate(0));
            finish(Gp::rax);
            return;
        default:
            failed = true;
            return;
    }
}

// Follows the same course as emit_binary_op with a single input, using rdx as the scratch for both
// input and result. Integer results leave through finish and floating-point ones through
// finish_float, which keeps the float cache filled instead of dropping the entry.
void LiveGenerator::emit_unary_op(const UnaryOperation& op, const InstructionOperands& operands) {
    if (writes_zero_register(op.output, operands)) return;
    const bool raw32_out = is_raw32_kind(op.output);
    if (raw32_out && is_raw32_kind(op.input)) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    if (is_gpr_kind(op.output)) {
        const int n = static_cast<int>(gpr_number(op.output, operands));
        const bool read = is_gpr_kind(op.input) && static_cast<int>(gpr_number(op.input, operands)) == n;
        pin_written(n, read, read);
    }
    Operand in;
    Operand out;
    if (!input_operand(op.input, operands, in, Gp::rdx)) {
        failed = true;
        return;
    }
    auto finish = [&](Gp value, bool raw32) {
        // rdx may hold the pointer for an odd FPR view of the input, and taking the result's place
        // may overwrite it. Each case therefore reads its input before calling finish.
        if (!load_operand(op.output, operands, out, Gp::rdx)) {
            failed = true;
            return;
        }
        store_result(out, value, raw32);
    };
    auto finish_float = [&](bool is_double) {
        if (!load_operand(op.output, operands, out, Gp::rdx) || !out.is_mem()) {
            failed = true;
            return;
        }
        store_float(out.mem, is_double);
    };
    auto float_in = [&](bool is_double) {
        if (!in.is_mem()) {
            failed = true;
            return false;
        }
        load_float(in.mem, is_double);
        return true;
    };
    if (operands.reloc_type != 0 && !(op.kind == UnaryOpKind::Lui && operands.reloc_type == 5)) {
        failed = true;
        return;
    }
    switch (op.kind) {
        case UnaryOpKind::None:
            // A move to a GPR goes straight to its pin, or straight from the
            // input's register to the slot.
            if (is_gpr_kind(op.output)) {
                const Operand target = gpr_operand(static_cast<int>(gpr_number(op.output, operands)));
                if (target.is_reg()) {
                    e.load(target.reg, in);
                    return;
                }
                // The value is in a register already, so it is stored from there, and store_result
                // also refreshes the cached copy of the target GPR.
                if (in.is_reg()) {
                    store_result(target, in.reg, false);
                    return;
                }
            }
            e.load(Gp::rax, in, raw32_out ? Width::W32 : Width::W64);
            finish(Gp::rax, raw32_out);
            return;
        case UnaryOpKind::ToS32:
        case UnaryOpKind::ToInt32:
            // Only the low half counts, and its sign fills the rest: 0x80000000 becomes
            // 0xFFFFFFFF80000000.
            e.load(Gp::rax, in, Width::W32, true);
            finish(Gp::rax, false);
            return;
        case UnaryOpKind::Lui:
            if (!in.is_imm()) {
                failed = true;
                return;
            }
            if (operands.reloc_type == 5) {
                // The upper part of the address, adjusted for the sign of the low part.
                if (!load_relocated_address(operands, Gp::rax)) {
                    failed = true;
                    return;
                }
                // The paired instruction adds a sign-extended low half, so that amount is taken
                // off here. For address 0x80128000 the low half reads as -0x8000, and subtracting
                // it gives 0x80130000; adding -0x8000 later returns the address.
                e.sign_extend_16(Gp::rcx, Gp::rax);
                e.alu(Alu::Sub, Gp::rax, Operand::reg_of(Gp::rcx));
            } else {
                const Operand value = Operand::immediate(static_cast<int32_t>(static_cast<uint32_t>(in.imm) << 16));
                const int n = is_gpr_kind(op.output) ? static_cast<int>(gpr_number(op.output, operands)) : 0;
                if (Gp pin; n != 0 && pinned(n, pin)) {
                    e.load(pin, value);
                    // Recording that the upper half is a copy of the sign lets later bitwise
                    // operations and compares of this register work in 32 bits.
                    mark_sign_extended(n);
                    return;
                }
                e.load(Gp::rax, value);
            }
            finish(Gp::rax, false);
            return;
        case UnaryOpKind::NegateFloat:
        case UnaryOpKind::AbsFloat:
            // The sign is changed as an integer, so a NaN keeps its other bits and no rounding
            // takes part. Reading the slot directly is right because store_float always writes
            // memory too, and store_result drops the cached copy of the FPR that is overwritten.
            e.load(Gp::rax, in, Width::W32);
            e.alu(op.kind == UnaryOpKind::NegateFloat ? Alu::Xor : Alu::And, Gp::rax,
                  Operand::immediate(op.kind == UnaryOpKind::NegateFloat ? 0x80000000ll : 0x7FFFFFFFll), Width::W32);
            finish(Gp::rax, true);
            return;
        case UnaryOpKind::NegateDouble:
        case UnaryOpKind::AbsDouble:
            e.load(Gp::rax, in);
            if (op.kind == UnaryOpKind::NegateDouble) {
                e.alu(Alu::Xor, Gp::rax, Operand::immediate(std::numeric_limits<int64_t>::min()));
            } else {
                // Shifting left and then logically right by one clears bit 63 without needing a
                // 64-bit constant.
                e.shift(ShiftOp::Shl, Gp::rax, 1);
                e.shift(ShiftOp::Shr, Gp::rax, 1);
            }
            finish(Gp::rax, false);
            return;
        case UnaryOpKind::SqrtFloat:
        case UnaryOpKind::SqrtDouble: {
            const bool is_double = op.kind == UnaryOpKind::SqrtDouble;
            if (!float_in(is_double)) return;
            e.fsqrt(Xmm::x0, Xmm::x0, is_double);
            finish_float(is_double);
            return;
        }
        case UnaryOpKind::CvtSW:
        case UnaryOpKind::CvtDW:
        case UnaryOpKind::CvtSL:
        case UnaryOpKind::CvtDL: {
            const bool from64 = op.kind == UnaryOpKind::CvtSL || op.kind == UnaryOpKind::CvtDL;
            const bool to_double = op.kind == UnaryOpKind::CvtDW || op.kind == UnaryOpKind::CvtDL;
            e.load(Gp::rax, in, from64 ? Width::W64 : Width::W32);
            e.int_to_float(Xmm::x0, Gp::rax, from64 ? Width::W64 : Width::W32, to_double);
            finish_float(to_double);
            return;
        }
        case UnaryOpKind::CvtDS:
        case UnaryOpKind::CvtSD: {
            const bool to_double = op.kind == UnaryOpKind::CvtDS;
            // The source has the opposite precision to the result, hence the negation: a
            // conversion to double reads a single.
            if (!float_in(!to_double)) return;
            e.fconvert(Xmm::x0, Xmm::x0, to_double);
            finish_float(to_double);
            return;
        }
        // Every conversion to an integer goes through a helper: the host's
        // truncating instruction answers an invalid conversion differently.
        case UnaryOpKind::TruncWS: case UnaryOpKind::TruncWD: case UnaryOpKind::TruncLS: case UnaryOpKind::TruncLD:
        case UnaryOpKind::CvtWS: case UnaryOpKind::CvtWD: case UnaryOpKind::CvtLS: case UnaryOpKind::CvtLD:
        case UnaryOpKind::RoundWS: case UnaryOpKind::RoundWD: case UnaryOpKind::RoundLS: case UnaryOpKind::RoundLD:
        case UnaryOpKind::CeilWS: case UnaryOpKind::CeilWD: case UnaryOpKind::CeilLS: case UnaryOpKind::CeilLD:
        case UnaryOpKind::FloorWS: case UnaryOpKind::FloorWD: case UnaryOpKind::FloorLS: case UnaryOpKind::FloorLD:
            gen_helper_conversion(op.kind, in, op.output, operands);
            return;
        default:
            failed = true;
            return;
    }
}

// Float to integer through a native helper; the result place is taken after
// the call, since scratch registers do not survive it.
void LiveGenerator::gen_helper_conversion(UnaryOpKind kind, const Operand& in, OperandKind out_kind,
                                          const InstructionOperands& operands) {
    // One row per conversion: from_double gives the precision of the input loaded into x0, and
    // to64 tells whether the result fills the whole destination slot or just its low four bytes.
    struct Helper {
        UnaryOpKind kind;
        const void* function;
        bool from_double;
        bool to64;
    };
    static const Helper helpers[] = {
        {UnaryOpKind::TruncWS, reinterpret_cast<const void*>(&trunc_s32_from_f32), false, false},
        {UnaryOpKind::TruncWD, reinterpret_cast<const void*>(&trunc_s32_from_f64), true, false},
        {UnaryOpKind::TruncLS, reinterpret_cast<const void*>(&trunc_s64_from_f32), false, true},
        {UnaryOpKind::TruncLD, reinterpret_cast<const void*>(&trunc_s64_from_f64), true, true},
        {UnaryOpKind::CvtWS, reinterpret_cast<const void*>(&rint_s32_from_f32), false, false},
        {UnaryOpKind::CvtWD, reinterpret_cast<const void*>(&rint_s32_from_f64), true, false},
        {UnaryOpKind::CvtLS, reinterpret_cast<const void*>(&rint_s64_from_f32), false, true},
        {UnaryOpKind::CvtLD, reinterpret_cast<const void*>(&rint_s64_from_f64), true, true},
        {UnaryOpKind::RoundWS, reinterpret_cast<const void*>(&round_s32_from_f32), false, false},
        {UnaryOpKind::RoundWD, reinterpret_cast<const void*>(&round_s32_from_f64), true, false},
        {UnaryOpKind::RoundLS, reinterpret_cast<const void*>(&round_s64_from_f32), false, true},
        {UnaryOpKind::RoundLD, reinterpret_cast<const void*>(&round_s64_from_f64), true, true},
        {UnaryOpKind::CeilWS, reinterpret_cast<const void*>(&ceil_s32_from_f32), false, false},
        {UnaryOpKind::CeilWD, reinterpret_cast<const void*>(&ceil_s32_from_f64), true, false},
        {UnaryOpKind::CeilLS, reinterpret_cast<const void*>(&ceil_s64_from_f32), false, true},
        {UnaryOpKind::CeilLD, reinterpret_cast<const void*>(&ceil_s64_from_f64), true, true},
        {UnaryOpKind::FloorWS, reinterpret_cast<const void*>(&floor_s32_from_f32), false, false},
        {UnaryOpKind::FloorWD, reinterpret_cast<const void*>(&floor_s32_from_f64), true, false},
        {UnaryOpKind::FloorLS, reinterpret_cast<const void*>(&floor_s64_from_f32), false, true},
        {UnaryOpKind::FloorLD, reinterpret_cast<const void*>(&floor_s64_from_f64), true, true},
    };
    for (const Helper& helper : helpers) {
        if (helper.kind != kind) continue;
        if (!in.is_mem()) break;
        load_float(in.mem, helper.from_double);
        // load_float has left the argument in x0, where the helper expects its first
        // floating-point argument, and the integer result comes back in rax. Nothing that
        // overwrites rax may come between the call and store_result.
        around_call([&] { compiler->call_absolute(helper.function); });
        Operand out;
        if (!load_operand(out_kind, operands, out, Gp::rdx)) break;
        store_result(out, Gp::rax, !helper.to64);
        return;
    }
    // Reached when the kind is not in the table, the input is not in memory, or the result has no
    // place.
    failed = true;
}

// Multiplies or divides two GPRs and leaves the result in the host registers that stand for hi and
// lo. Such an operation cannot be held as part of a branch being reshaped, so before_other_op
// first settles any pending branch or goto.
void LiveGenerator::gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) {
    before_other_op();
    if (plan_.hi_lo_lent) {  // the plan saw no multiply or divide
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    // Only rs and rt are filled in, which is all input_operand looks at for these two kinds. Both
    // are GPR kinds, for which it always succeeds, so its answer is not checked.
    InstructionOperands registers{};
    registers.rs = static_cast<uint32_t>(gpr_a);
    registers.rt = static_cast<uint32_t>(gpr_b);
    // The 32-bit forms read only the low halves of their inputs.
    const bool low32 = instruction == InstrId::cpu_mult || instruction == InstrId::cpu_multu ||
                       instruction == InstrId::cpu_div || instruction == InstrId::cpu_divu;
    Operand s;
    Operand t;
    input_operand(OperandKind::Rs, registers, s, Gp::rcx, low32);
    input_operand(OperandKind::Rt, registers, t, Gp::rcx, low32);
    auto results = [&](Gp high, Gp low, bool sign_extend_32) {
        if (sign_extend_32) {
            e.sign_extend_32(reg::hi, high);
            e.sign_extend_32(reg::lo, low);
        } else {
            e.load(reg::hi, Operand::reg_of(high));
            e.load(reg::lo, Operand::reg_of(low));
        }
    };
    // Division: a zero divisor takes the zero case instead of trapping.
    auto divide = [&](bool is_signed, Width width, bool sign_extend_32) {
        // Expects the dividend in rax and the divisor in rcx, each already extended to 64 bits by
        // the case that calls it. The x86 division leaves the quotient in rax and the remainder in
        // rdx, which become lo and hi. With a zero divisor, hi is the dividend itself.
        const JumpId zero = e.compare_and_jump(Cond::Eq, Gp::rcx, Operand::immediate(0));
        e.divide(is_signed, Gp::rcx, width);
        results(Gp::rdx, Gp::rax, sign_extend_32);
        const JumpId done = e.jump();
        e.set_target(zero, e.bind_new_label());
        // The unsigned 32-bit form loaded its dividend zero-extended, while hi must hold a
        // sign-extended word: 0x80000000 has to become 0xFFFFFFFF80000000. The signed form was
        // extended when loaded.
        if (sign_extend_32 && !is_signed) e.sign_extend_32(Gp::rax, Gp::rax);
        e.load(reg::hi, Operand::reg_of(Gp::rax));
        if (is_signed) {  // lo = dividend < 0 ? 1 : -1
            e.load(reg::lo, Operand::reg_of(Gp::rax));
            // Traced for a dividend of 7: the inversion gives -8, the shift -1, and the or leaves
            // -1. For -7 it gives 6, then 0, then 1. A dividend of 0 counts as not negative and
            // gives -1.
            e.not_(reg::lo);
            e.shift(ShiftOp::Sar, reg::lo, 63);
            e.alu(Alu::Or, reg::lo, Operand::immediate(1));
        } else {
            e.load(reg::lo, Operand::immediate(-1));
        }
        e.set_target(done, e.bind_new_label());
    };
    switch (instruction) {
        case InstrId::cpu_mult:
        case InstrId::cpu_multu: {
            // Both halves extended to 64 bits as the instruction reads them:
            // their 64-bit product is exact, its high half is hi.
            const bool is_signed = instruction == InstrId::cpu_mult;
            // hi serves as the working register. Neither input can be there, because the check at
            // the top has ruled out functions that lend hi and lo to pins.
            e.load(reg::hi, s, Width::W32, is_signed);
            e.load(Gp::rcx, t, Width::W32, is_signed);
            e.multiply(reg::hi, Gp::rcx);
            // lo must be taken before the shift destroys the low half of the product. Unsigned
            // 0xFFFFFFFF squared is 0xFFFFFFFE00000001, so lo becomes 1 and hi the sign-extended
            // 0xFFFFFFFE.
            e.sign_extend_32(reg::lo, reg::hi);
            e.shift(ShiftOp::Sar, reg::hi, 32);
            return;
        }
        case InstrId::cpu_dmult:
        case InstrId::cpu_dmultu:
            e.load(Gp::rax, s);
            e.load(Gp::rcx, t);
            e.multiply_wide(instruction == InstrId::cpu_dmult, Gp::rcx);
            results(Gp::rdx, Gp::rax, false);
            return;
        case InstrId::cpu_div:
            // Both sign-extended and divided in 64 bits, so INT32_MIN / -1 cannot trap.
            e.load(Gp::rax, s, Width::W32, true);
            e.load(Gp::rcx, t, Width::W32, true);
            // In 64 bits INT32_MIN / -1 is 0x80000000, whose sign-extended low word is INT32_MIN
            // again, with remainder 0.
            divide(true, Width::W64, true);
            return;
        case InstrId::cpu_divu:
            e.load(Gp::rax, s, Width::W32);
            e.load(Gp::rcx, t, Width::W32);
            divide(false, Width::W32, true);
            return;
        case InstrId::cpu_ddiv:
            e.load(Gp::rax, s);
            e.load(Gp::rcx, t);
            // INT64_MIN / -1 would trap: divide by 1 instead (same quotient, remainder 0).
            // (r11 is the emitter's own temporary for the 64-bit immediate,
            // so it is taken only after the xor.)
            e.load(Gp::rdx, Operand::reg_of(Gp::rax));
            // The xor is zero only for a dividend of INT64_MIN, and the inverted divisor is zero
            // only for -1, so their or is zero exactly when both hold. A zero divisor inverts to
            // -1, so it is left in rcx for the zero case in divide.
            e.alu(Alu::Xor, Gp::rdx, Operand::immediate(std::numeric_limits<int64_t>::min()));
            e.load(Gp::r11, Operand::reg_of(Gp::rcx));
            e.not_(Gp::r11);
            e.alu(Alu::Or, Gp::rdx, Operand::reg_of(Gp::r11));
            // The conditional move reads the flags set by the or, so nothing placed between them
            // may change flags; loading this constant is a plain move and leaves them alone.
            e.load(Gp::r11, Operand::immediate(1));
            e.cmov(Cond::Eq, Gp::rcx, Gp::r11);
            divide(true, Width::W64, false);
            return;
        case InstrId::cpu_ddivu:
            e.load(Gp::rax, s);
            e.load(Gp::rcx, t);
            divide(false, Width::W64, false);
            return;
        default:
            failed = true;
            return;
    }
}

}  // namespace Vrc
