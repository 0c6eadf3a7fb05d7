// Conditional branches, gotos and the shape of a branch with its delay slot.
//
// The front end gives a plain conditional branch as
//     if (condition) { delay slot; goto target; } delay slot
// which costs a jump over the block and a jump to the target. When the delay
// slot writes no register the condition reads, the condition has the same
// value after the slot as before it, so the slot can run first, followed by
// one conditional jump to the target; the second copy of the slot, which the
// front end sends right after the block, is then dropped.
#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/LiveRc/live_registers.h"

namespace Vrc {
namespace {

// The jump condition under which the branch is taken; false when the
// comparison is not a branch condition.
bool taken_condition(BinaryOpKind comparison, bool is_signed, Cond& taken) {
    switch (comparison) {
        case BinaryOpKind::Equal: taken = Cond::Eq; return true;
        case BinaryOpKind::NotEqual: taken = Cond::Ne; return true;
        case BinaryOpKind::Less: taken = is_signed ? Cond::Lt : Cond::Below; return true;
        case BinaryOpKind::LessEq: taken = is_signed ? Cond::Le : Cond::BelowEq; return true;
        case BinaryOpKind::Greater: taken = is_signed ? Cond::Gt : Cond::Above; return true;
        case BinaryOpKind::GreaterEq: taken = is_signed ? Cond::Ge : Cond::AboveEq; return true;
        default: return false;
    }
}

Cond negated(Cond cond) {
    switch (cond) {
        case Cond::Eq: return Cond::Ne;
        case Cond::Ne: return Cond::Eq;
        case Cond::Lt: return Cond::Ge;
        case Cond::Ge: return Cond::Lt;
        case Cond::Le: return Cond::Gt;
        case Cond::Gt: return Cond::Le;
        case Cond::Below: return Cond::AboveEq;
        case Cond::AboveEq: return Cond::Below;
        case Cond::BelowEq: return Cond::Above;
        case Cond::Above: return Cond::BelowEq;
    }
    return cond;
}

// A condition that only compares GPRs (or zero) can be held.
bool can_hold(const BranchCondition& condition, const InstructionOperands& operands) {
    if (condition.link || condition.likely || operands.reloc_type != 0) return false;
    for (const OperandKind kind : condition.operands.operands) {
        if (!is_gpr_kind(kind) && kind != OperandKind::Zero) return false;
    }
    return true;
}

// The GPR a held operation writes, or 0.
int written_gpr(const HeldOperation& held) {
    switch (held.kind) {
        case HeldOperation::Kind::Binary:
            return is_gpr_kind(held.binary.output) ? static_cast<int>(gpr_number(held.binary.output, held.operands)) : 0;
        case HeldOperation::Kind::Unary:
            return is_gpr_kind(held.unary.output) ? static_cast<int>(gpr_number(held.unary.output, held.operands)) : 0;
        case HeldOperation::Kind::Store: return 0;
    }
    return 0;
}

bool same_operands(const InstructionOperands& a, const InstructionOperands& b) {
    return a.rd == b.rd && a.rs == b.rs && a.rt == b.rt && a.sa == b.sa && a.fd == b.fd && a.fs == b.fs &&
           a.ft == b.ft && a.cop1_control_register == b.cop1_control_register && a.imm16 == b.imm16 &&
           a.reloc_tag_as_reference == b.reloc_tag_as_reference && a.reloc_type == b.reloc_type &&
           a.reloc_section_index == b.reloc_section_index &&
           a.reloc_target_section_offset == b.reloc_target_section_offset;
}

// The second copy of a delay slot must be the operation held from the first.
bool same_operation(const HeldOperation& a, const HeldOperation& b) {
    if (a.kind != b.kind || !same_operands(a.operands, b.operands)) return false;
    switch (a.kind) {
        case HeldOperation::Kind::Binary:
            return a.binary.kind == b.binary.kind && a.binary.output == b.binary.output &&
                   a.binary.operands.operands[0] == b.binary.operands.operands[0] &&
                   a.binary.operands.operands[1] == b.binary.operands.operands[1] &&
                   a.binary.operands.conversions[0] == b.binary.operands.conversions[0] &&
                   a.binary.operands.conversions[1] == b.binary.operands.conversions[1];
        case HeldOperation::Kind::Unary:
            return a.unary.kind == b.unary.kind && a.unary.output == b.unary.output && a.unary.input == b.unary.input;
        case HeldOperation::Kind::Store: return a.store.kind == b.store.kind && a.store.value == b.store.value;
    }
    return false;
}

}  // namespace

// The dead copy after a held goto is skipped; an operation of a branch being
// reshaped is held or dropped. True when nothing is left to emit.
bool LiveGenerator::consumed_by_branch_shape(const HeldOperation& held) {
    if (holding_goto_) return true;
    return (holding_branch_ || copy_to_drop_ != 0) && hold_or_drop(held);
}

void LiveGenerator::gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) {
    if (branch_shape_pending() && consumed_by_branch_shape({HeldOperation::Kind::Binary, op, {}, {}, operands})) return;
    emit_binary_op(op, operands);
    if (jumping_over_copy_) after_data_op();
}

void LiveGenerator::gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) {
    if (branch_shape_pending() && consumed_by_branch_shape({HeldOperation::Kind::Unary, {}, op, {}, operands})) return;
    emit_unary_op(op, operands);
    if (jumping_over_copy_) after_data_op();
}

void LiveGenerator::gen_store_op(const StoreOperation& op, const InstructionOperands& operands) {
    if (branch_shape_pending() && consumed_by_branch_shape({HeldOperation::Kind::Store, {}, {}, op, operands})) return;
    emit_store_op(op, operands);
    if (jumping_over_copy_) after_data_op();
}

bool LiveGenerator::hold_or_drop(const HeldOperation& held) {
    if (holding_branch_) {
        held_ops_.push_back(held);
        return true;
    }
    if (copy_position_ >= held_ops_.size() || !same_operation(held, held_ops_[copy_position_])) {
        failed = true;  // not the copy the front end always sends
        copy_to_drop_ = 0;
        return false;
    }
    ++copy_position_;
    if (jumping_over_copy_) return false;  // emitted: other paths reach it through a label
    --copy_to_drop_;
    return true;
}

// While the copy is emitted for a label inside it, the jump over it lands
// after its last operation.
void LiveGenerator::after_data_op() {
    if (--copy_to_drop_ != 0) return;
    jumping_over_copy_ = false;
    forget_cache();
    load_all_pins();
    pins_dirty_ = all_pins();
    pins_sign_extended_ = 0;  // not known for the path that jumped over the copy
    compiler->set_target(copy_jump_, compiler->bind_new_label());
    unconditional_end_ = static_cast<size_t>(-1);
}

void LiveGenerator::replay_held_ops() {
    for (const HeldOperation& held : held_ops_) {
        switch (held.kind) {
            case HeldOperation::Kind::Binary: emit_binary_op(held.binary, held.operands); break;
            case HeldOperation::Kind::Unary: emit_unary_op(held.unary, held.operands); break;
            case HeldOperation::Kind::Store: emit_store_op(held.store, held.operands); break;
        }
    }
}

void LiveGenerator::flush_held_branch() {
    holding_branch_ = false;
    emit_branch_open(held_condition_, held_operands_);
    replay_held_ops();
    held_ops_.clear();
}

void LiveGenerator::release_held_goto() {
    holding_goto_ = false;
    load_all_pins();
    jump_to_label(compiler->jump(), held_goto_key_);
    unconditional_end_ = compiler->offset();
}

void LiveGenerator::before_other_op() {
    if (holding_goto_) release_held_goto();
    if (holding_branch_) flush_held_branch();
    if (copy_to_drop_ != 0) {
        failed = true;  // the delay slot's copy never came
        copy_to_drop_ = 0;
        jumping_over_copy_ = false;
    }
}

void LiveGenerator::before_label() {
    if (holding_goto_) release_held_goto();
    if (holding_branch_) flush_held_branch();
    // The place is reached by other jumps now.
    closed_at_ = static_cast<size_t>(-2);
    unconditional_end_ = static_cast<size_t>(-1);
    if (copy_to_drop_ == 0 || jumping_over_copy_) return;
    if (copy_position_ != 0) {
        failed = true;
        copy_to_drop_ = 0;
        return;
    }
    // The delay slot is a branch target too: its copy is emitted for the
    // paths that jump to it, and the fall-through jumps over it.
    load_all_pins();
    copy_jump_ = compiler->jump();
    jumping_over_copy_ = true;
}

void LiveGenerator::gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) {
    before_other_op();
    if (!state->has_open_branch && can_hold(condition, operands)) {
        holding_branch_ = true;
        held_condition_ = condition;
        held_operands_ = operands;
        held_ops_.clear();
        return;
    }
    emit_branch_open(condition, operands);
}

JumpId LiveGenerator::compare_and_jump(const BinaryOperands& in, const InstructionOperands& operands, Cond cond) {
    // Two sign-extended values compare alike in their low halves.
    const bool low32 = known_sign_extended(in.operands[0], operands) && known_sign_extended(in.operands[1], operands);
    Operand a;
    Operand b;
    if (!input_operand(in.operands[0], operands, a, Gp::rcx, low32) ||
        !input_operand(in.operands[1], operands, b, Gp::rcx, low32)) {
        failed = true;
    }
    Gp left = Gp::rax;
    if (a.is_reg()) left = a.reg;
    else compiler->load(Gp::rax, a);
    return compiler->compare_and_jump(cond, left, b, low32 ? Width::W32 : Width::W64);
}

void LiveGenerator::emit_branch_open(const BranchCondition& condition, const InstructionOperands& operands) {
    const BinaryOperands& in = condition.operands;
    if (state->has_open_branch || operands.reloc_type != 0 ||
        (in.conversions[0] != UnaryOpKind::None && in.conversions[0] != UnaryOpKind::ToS64) ||
        in.conversions[1] != UnaryOpKind::None || is_raw32_kind(in.operands[0]) || is_raw32_kind(in.operands[1])) {
        failed = true;
        return;
    }
    Cond taken;
    if (!taken_condition(condition.comparison, in.conversions[0] == UnaryOpKind::ToS64, taken)) {
        failed = true;
        return;
    }
    // The state both paths start from. The block ends in a jump (to the
    // target, or past the delay slot's copy after a linking branch's call),
    // so the jump over it is the only way to its end and pins may stay
    // narrow across it (checked where the block closes).
    for (int i = 0; i < plan_.count; ++i) load_pin(i);
    branch_dirty_ = pins_dirty_;
    branch_narrow_ = pins_narrow_;
    branch_sign_extended_ = pins_sign_extended_;
    state->open_branch = compare_and_jump(in, operands, negated(taken));
    state->has_open_branch = true;
}

void LiveGenerator::gen_branch_close() {
    if (holding_goto_) release_held_goto();
    if (holding_branch_) flush_held_branch();  // no goto came
    if (hoisted_branch_) {
        // The slot ran before the jump: its copy is the fall-through's, and
        // nothing joins here.
        hoisted_branch_ = false;
        copy_to_drop_ = held_ops_.size();
        copy_position_ = 0;
        return;
    }
    emit_branch_close();
}

void LiveGenerator::emit_branch_close() {
    if (!state->has_open_branch) {
        failed = true;
        return;
    }
    forget_cache();
    if (compiler->offset() == unconditional_end_) {
        // Only the jump over the block arrives here, with the state it left with.
        pins_loaded_ = all_pins();
        pins_narrow_ = branch_narrow_;
        pins_sign_extended_ = branch_sign_extended_;
        pins_dirty_ = branch_dirty_;
    } else {
        // The block runs on to here: a narrow pin the jump over it carries
        // could not be told from a whole value the block left.
        if (branch_narrow_ != 0) failed = true;
        load_all_pins();
        pins_dirty_ |= branch_dirty_;
        pins_sign_extended_ &= branch_sign_extended_;
    }
    compiler->set_target(state->open_branch, compiler->bind_new_label());
    state->has_open_branch = false;
    if (compiler->offset() == unconditional_end_) {
        closed_at_ = compiler->offset();
        closed_jump_ = state->open_branch;
    }
}

void LiveGenerator::jump_to_label(JumpId jump, uint64_t key) {
    if (const LabelId found = state->labels.find(key); found != no_label) {
        compiler->set_target(jump, found);
    } else {
        state->pending_gotos.emplace_back(key, jump);
    }
}

void LiveGenerator::gen_goto(const std::string& label) {
    const uint64_t key = label_key(label);
    if (holding_goto_) release_held_goto();
    if (!holding_branch_ && copy_to_drop_ == 0 && (label.starts_with("after_") || label.starts_with("skip_"))) {
        holding_goto_ = true;
        held_goto_key_ = key;
        return;
    }
    if (holding_branch_) {
        holding_branch_ = false;
        bool slot_keeps_condition = true;
        for (const HeldOperation& held : held_ops_) {
            const int written = written_gpr(held);
            for (const OperandKind kind : held_condition_.operands.operands) {
                if (written != 0 && is_gpr_kind(kind) &&
                    static_cast<int>(gpr_number(kind, held_operands_)) == written) {
                    slot_keeps_condition = false;
                }
            }
        }
        if (!slot_keeps_condition) {
            emit_branch_open(held_condition_, held_operands_);
            replay_held_ops();
            held_ops_.clear();
        } else {
            const BinaryOperands& in = held_condition_.operands;
            Cond taken;
            if ((in.conversions[0] != UnaryOpKind::None && in.conversions[0] != UnaryOpKind::ToS64) ||
                in.conversions[1] != UnaryOpKind::None ||
                !taken_condition(held_condition_.comparison, in.conversions[0] == UnaryOpKind::ToS64, taken)) {
                failed = true;
                return;
            }
            replay_held_ops();
            prepare_jump(key);
            jump_to_label(compare_and_jump(in, held_operands_, taken), key);
            hoisted_branch_ = true;
            return;
        }
    }
    prepare_jump(key);
    if (compiler->offset() == closed_at_) {
        // Right after a block that ended in a jump: only the block's own
        // conditional jump reaches here, so it goes to the label itself.
        closed_at_ = static_cast<size_t>(-2);
        jump_to_label(closed_jump_, key);
        return;
    }
    jump_to_label(compiler->jump(), key);
    unconditional_end_ = compiler->offset();
}

}  // namespace Vrc
