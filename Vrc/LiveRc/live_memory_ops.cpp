// Guest memory for the live generator: addresses, relocated immediates,
// unaligned loads, and stores.
#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/LiveRc/live_registers.h"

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

// rax = the guest address of a load or store: base + offset in 32 bits,
// sign-extended, so every access stays inside the 4 GiB guest reservation
// (the same address the C text computes).
void LiveGenerator::guest_address(const InstructionOperands& operands, Gp dst) {
    X64Emitter& e = *compiler;
    Operand base;
    input_operand(OperandKind::Rs, operands, base, Gp::rcx);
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
    if (dst == Gp::rax) load_first(base, Width::W32);  // only eax takes part
    else e.load(dst, base, Width::W32);
    e.alu(Alu::Add, dst, offset, Width::W32);
    e.sign_extend_32(dst, dst);
}

// rax holds the guest address; out is a GPR whose old value is merged.
void LiveGenerator::gen_unaligned_load(BinaryOpKind kind, const Operand& out) {
    X64Emitter& e = *compiler;
    const bool is_double = kind == BinaryOpKind::LoadDoublewordLeft || kind == BinaryOpKind::LoadDoublewordRight;
    const bool is_left = kind == BinaryOpKind::LoadWordLeft || kind == BinaryOpKind::LoadDoublewordLeft;
    const int32_t low_mask = is_double ? 7 : 3;
    cache_.drop(Gp::rsi);  // scratch here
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
    // out = (out & ~mask) | (value & mask)
    e.load(Gp::rsi, out);
    e.alu(Alu::And, Gp::rax, Operand::reg_of(Gp::rdx));
    e.not_(Gp::rdx);
    e.alu(Alu::And, Gp::rsi, Operand::reg_of(Gp::rdx));
    e.alu(Alu::Or, Gp::rax, Operand::reg_of(Gp::rsi));
    store_result(out, Gp::rax, false);
}

void LiveGenerator::gen_store_op(const StoreOperation& op, const InstructionOperands& operands) {
    X64Emitter& e = *compiler;
    guest_address(operands, Gp::rax);
    Operand value;
    if (!input_operand(op.value, operands, value, Gp::rcx)) {
        failed = true;
        return;
    }
    switch (op.kind) {
        case StoreOpKind::Sd:
        case StoreOpKind::Sdc1:
            e.load(Gp::rdx, value);
            e.shift(ShiftOp::Rol, Gp::rdx, 32);
            e.store(guest_mem(Gp::rax), Gp::rdx);
            return;
        case StoreOpKind::Sw:
        case StoreOpKind::Swc1:
            e.load(Gp::rdx, value, Width::W32);
            e.store(guest_mem(Gp::rax), Gp::rdx, Width::W32);
            return;
        case StoreOpKind::Sh:
            e.load(Gp::rdx, value, Width::W32);
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(2));
            e.store(guest_mem(Gp::rax), Gp::rdx, Width::W16);
            return;
        case StoreOpKind::Sb:
            e.load(Gp::rdx, value, Width::W32);
            e.alu(Alu::Xor, Gp::rax, Operand::immediate(3));
            e.store(guest_mem(Gp::rax), Gp::rdx, Width::W8);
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

// rax holds the guest address; the aligned word or doubleword around it is
// read, merged with the value's bytes and written back.
void LiveGenerator::gen_unaligned_store(StoreOpKind kind, const Operand& value) {
    X64Emitter& e = *compiler;
    const bool is_double = kind == StoreOpKind::Sdl || kind == StoreOpKind::Sdr;
    const bool is_left = kind == StoreOpKind::Swl || kind == StoreOpKind::Sdl;
    const int32_t low_mask = is_double ? 7 : 3;
    e.load(Gp::rdi, value);
    cache_.drop(Gp::rdi);  // scratch from here on
    cache_.drop(Gp::rsi);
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
    e.shift_cl(direction, Gp::rdi);  // the value's bytes in place
    if (is_double) {
        e.load(Gp::rsi, Operand::immediate(-1));
        e.shift_cl(direction, Gp::rsi);
    } else {
        e.load(Gp::rsi, Operand::immediate(0xFFFFFFFFll));
        e.shift_cl(direction, Gp::rsi, Width::W32);
    }
    // (value & mask) | (old & ~mask)
    e.alu(Alu::And, Gp::rdi, Operand::reg_of(Gp::rsi));
    e.not_(Gp::rsi);
    e.alu(Alu::And, Gp::rdx, Operand::reg_of(Gp::rsi));
    e.alu(Alu::Or, Gp::rdi, Operand::reg_of(Gp::rdx));
    if (is_double) {
        e.shift(ShiftOp::Rol, Gp::rdi, 32);
        e.store(guest_mem(Gp::rax), Gp::rdi);
    } else {
        e.store(guest_mem(Gp::rax), Gp::rdi, Width::W32);
    }
}

}  // namespace Vrc
