// Guest memory for the live generator: addresses, relocated immediates,
// unaligned loads, and stores.
#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/LiveRc/live_registers.h"

#include <utility>

namespace Vrc {

// dst = the section's current load address plus the relocation's offset,
// read when the code runs (32-bit arithmetic, sign-extended).
bool LiveGenerator::load_relocated_address(const InstructionOperands& operands, Gp dst) {
    int32_t* table = operands.reloc_tag_as_reference ? bindings.reference_section_addresses
                                                     : bindings.section_addresses;
    if (!table) return false;
    X64Emitter& e = *compiler;
    e.load_u64(dst, reinterpret_cast<uint64_t>(&table[operands.reloc_section_index]));
    e.load(dst, Operand::mem_of(Mem{dst}), Width::W32, true);
    if (operands.reloc_target_section_offset != 0) {
        e.alu(Alu::Add, dst, Operand::immediate(static_cast<int32_t>(operands.reloc_target_section_offset)),
              Width::W32);
        e.sign_extend_32(dst, dst);
    }
    return true;
}

// dst = the biased guest address base + offset (live_registers.h): the
// 32-bit wrap-around sum the C text computes, so every access stays inside
// the 4 GiB guest reservation.
void LiveGenerator::biased_address(Gp dst, Operand base, Operand offset) {
    X64Emitter& e = *compiler;
    if (base.is_imm() && !offset.is_imm()) std::swap(base, offset);
    const auto biased = [](int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + address_bias); };
    if (offset.is_imm()) {
        if (base.is_imm()) {
            e.load(dst, Operand::immediate(static_cast<uint32_t>(biased(base.imm + offset.imm))));
        } else if (base.is_reg()) {
            e.lea32(dst, Mem{base.reg, biased(offset.imm)});
        } else {
            e.load(dst, base, Width::W32);
            e.alu(Alu::Add, dst, Operand::immediate(biased(offset.imm)), Width::W32);
        }
        return;
    }
    // A register offset (a relocated low half).
    if (!base.is_reg()) {
        e.load(dst, base, Width::W32);
        base = Operand::reg_of(dst);
    }
    e.lea32(dst, Mem{base.reg, biased(0), true, offset.reg});
}

// rax = the biased guest address of a store.
void LiveGenerator::guest_address(const InstructionOperands& operands, Gp dst) {
    X64Emitter& e = *compiler;
    Operand base;
    input_operand(OperandKind::Rs, operands, base, Gp::rcx, true);
    Operand offset = Operand::immediate(static_cast<int16_t>(operands.imm16));
    if (operands.reloc_type == 6) {
        if (!load_relocated_address(operands, Gp::rdx)) {
            failed = true;
            return;
        }
        e.sign_extend_16(Gp::rdx, Gp::rdx);
        offset = Operand::reg_of(Gp::rdx);
    } else if (operands.reloc_type != 0) {
        failed = true;
        return;
    }
    biased_address(dst, base, offset);
}

// rax holds the biased guest address; out is a GPR whose old value is merged.
void LiveGenerator::gen_unaligned_load(BinaryOpKind kind, const Operand& out) {
    X64Emitter& e = *compiler;
    const bool is_double = kind == BinaryOpKind::LoadDoublewordLeft || kind == BinaryOpKind::LoadDoublewordRight;
    const bool is_left = kind == BinaryOpKind::LoadWordLeft || kind == BinaryOpKind::LoadDoublewordLeft;
    const int32_t low_mask = is_double ? 7 : 3;
    e.load(Gp::rcx, Operand::reg_of(Gp::rax));
    e.alu(Alu::And, Gp::rcx, Operand::immediate(low_mask), Width::W32);
    e.alu(Alu::And, Gp::rax, Operand::immediate(-(low_mask + 1)));
    if (is_double) {
        e.load(Gp::rax, Operand::mem_of(guest_mem(Gp::rax)));
        e.shift(ShiftOp::Rol, Gp::rax, 32);
    } else {
        e.load(Gp::rax, Operand::mem_of(guest_mem(Gp::rax)), Width::W32, true);
    }
    if (!is_left) {  // (low_mask - offset) bytes
        e.neg(Gp::rcx, Width::W32);
        e.alu(Alu::Add, Gp::rcx, Operand::immediate(low_mask), Width::W32);
    }
    e.shift(ShiftOp::Shl, Gp::rcx, 3, Width::W32);
    // rdx = the mask of the bits that come from memory.
    if (is_double) {
        e.load(Gp::rdx, Operand::immediate(-1));
        e.shift_cl(is_left ? ShiftOp::Shl : ShiftOp::Shr, Gp::rdx);
        e.shift_cl(is_left ? ShiftOp::Shl : ShiftOp::Shr, Gp::rax);
    } else {
        e.load(Gp::rdx, Operand::immediate(0xFFFFFFFFll));
        e.shift_cl(is_left ? ShiftOp::Shl : ShiftOp::Shr, Gp::rdx, Width::W32);
        e.sign_extend_32(Gp::rdx, Gp::rdx);
        if (is_left) {
            e.shift_cl(ShiftOp::Shl, Gp::rax, Width::W32);
            e.sign_extend_32(Gp::rax, Gp::rax);
        } else {
            e.shift_cl(ShiftOp::Shr, Gp::rax);
        }
    }
    // out = (out & ~mask) | (value & mask); r11 is free here (no 64-bit
    // immediate operand below).
    e.load(Gp::r11, out);
    e.alu(Alu::And, Gp::rax, Operand::reg_of(Gp::rdx));
    e.not_(Gp::rdx);
    e.alu(Alu::And, Gp::r11, Operand::reg_of(Gp::rdx));
    e.alu(Alu::Or, Gp::rax, Operand::reg_of(Gp::r11));
    store_result(out, Gp::rax, false);
}

void LiveGenerator::emit_store_op(const StoreOperation& op, const InstructionOperands& operands) {
    X64Emitter& e = *compiler;
    guest_address(operands, Gp::rax);
    Operand value;
    // Word and narrower stores (and swl, swr) take the value's low half.
    const bool low32 = op.kind == StoreOpKind::Sw || op.kind == StoreOpKind::Sh || op.kind == StoreOpKind::Sb ||
                       op.kind == StoreOpKind::Swl || op.kind == StoreOpKind::Swr;
    if (!input_operand(op.value, operands, value, Gp::rcx, low32)) {
        failed = true;
        return;
    }
    // A narrow store takes the value straight from its register.
    auto narrow_value = [&]() {
        if (value.is_reg()) return value.reg;
        e.load(Gp::rdx, value, Width::W32);
        return Gp::rdx;
    };
    switch (op.kind) {
        case StoreOpKind::Sd:
        case StoreOpKind::Sdc1:
            e.load(Gp::rdx, value);
            e.shift(ShiftOp::Rol, Gp::rdx, 32);
            e.store(guest_mem(Gp::rax), Gp::rdx);
            return;
        case StoreOpKind::Sw:
        case StoreOpKind::Swc1:
            e.store(guest_mem(Gp::rax), narrow_value(), Width::W32);
            return;
        case StoreOpKind::Sh:
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(2));
            e.store(guest_mem(Gp::rax), narrow_value(), Width::W16);
            return;
        case StoreOpKind::Sb:
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(3));
            e.store(guest_mem(Gp::rax), narrow_value(), Width::W8);
            return;
        case StoreOpKind::Swl:
        case StoreOpKind::Swr:
        case StoreOpKind::Sdl:
        case StoreOpKind::Sdr:
            gen_unaligned_store(op.kind, value);
            return;
    }
    failed = true;
}

// rax holds the biased guest address; the aligned word or doubleword around it is
// read, merged with the value's bytes and written back. Only rax, rcx, rdx
// and r11 are used, so no pinned register is disturbed (r11 is free: there
// is no 64-bit immediate operand here).
void LiveGenerator::gen_unaligned_store(StoreOpKind kind, const Operand& value) {
    X64Emitter& e = *compiler;
    const bool is_double = kind == StoreOpKind::Sdl || kind == StoreOpKind::Sdr;
    const bool is_left = kind == StoreOpKind::Swl || kind == StoreOpKind::Sdl;
    const int32_t low_mask = is_double ? 7 : 3;
    e.load(Gp::rcx, Operand::reg_of(Gp::rax));
    e.alu(Alu::And, Gp::rcx, Operand::immediate(low_mask), Width::W32);
    e.alu(Alu::And, Gp::rax, Operand::immediate(-(low_mask + 1)));
    if (is_double) {
        e.load(Gp::rdx, Operand::mem_of(guest_mem(Gp::rax)));
        e.shift(ShiftOp::Rol, Gp::rdx, 32);
    } else {
        e.load(Gp::rdx, Operand::mem_of(guest_mem(Gp::rax)), Width::W32, true);
    }
    if (!is_left) {
        e.neg(Gp::rcx, Width::W32);
        e.alu(Alu::Add, Gp::rcx, Operand::immediate(low_mask), Width::W32);
    }
    e.shift(ShiftOp::Shl, Gp::rcx, 3, Width::W32);
    const ShiftOp direction = is_left ? ShiftOp::Shr : ShiftOp::Shl;
    // old &= ~mask, the mask being the bits that come from the value.
    if (is_double) {
        e.load(Gp::r11, Operand::immediate(-1));
        e.shift_cl(direction, Gp::r11);
    } else {
        e.load(Gp::r11, Operand::immediate(0xFFFFFFFFll));
        e.shift_cl(direction, Gp::r11, Width::W32);
    }
    e.not_(Gp::r11);
    e.alu(Alu::And, Gp::rdx, Operand::reg_of(Gp::r11));
    // The value's bytes in place: the shift leaves zeros outside the mask
    // (a word is zero-extended first; bits above it are not stored).
    e.load(Gp::r11, value, is_double ? Width::W64 : Width::W32);
    e.shift_cl(direction, Gp::r11);
    e.alu(Alu::Or, Gp::rdx, Operand::reg_of(Gp::r11));
    if (is_double) {
        e.shift(ShiftOp::Rol, Gp::rdx, 32);
        e.store(guest_mem(Gp::rax), Gp::rdx);
    } else {
        e.store(guest_mem(Gp::rax), Gp::rdx, Width::W32);
    }
}

}  // namespace Vrc
