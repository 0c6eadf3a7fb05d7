// The emitter that prints a recompiled MIPS function as C source text for
// the runtime header "vrt_recomp.h".
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "Vrc/src/generator.h"

namespace Vrc {

// The two texts together choose the printed shape. A function alone gives f(a, b), an infix alone
// gives a + b, and both give f(a << b). True and False leave both empty, and put_expression prints
// them as constants.
struct BinaryOpText {
    // Goes directly before an opening parenthesis, so an operator such as ~ works here as well as
    // a macro name.
    std::string function;
    // Printed with a space on either side; empty when the operands are separate arguments.
    std::string infix;
};

// Indexed by BinaryOpKind.
extern const std::vector<BinaryOpText> binary_op_texts;

// Keeps no record of open blocks, labels or the current function. Calls that open and close a
// block must therefore be paired by the caller, and statements appear in the order of the calls.
class CGenerator final : public Generator {
public:
    // Stores a reference, so the stream must outlive the generator.
    explicit CGenerator(std::ostream& output) : output_(output) {}

    void gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) override;
    void gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) override;
    void gen_store_op(const StoreOperation& op, const InstructionOperands& operands) override;
    void gen_function_begin(const std::string& function_name, size_t function_index) override;
    void gen_function_end() override;
    void gen_call_by_address(uint32_t target_vram) override;
    void gen_call_by_register(int gpr) override;
    void gen_call_reference_symbol(const SymbolContext& context, uint16_t section_index, size_t symbol_index,
                                   uint32_t target_section_offset) override;
    void gen_call_function(const SymbolContext& context, size_t function_index) override;
    void gen_call_named(const std::string& name) override;
    void gen_goto(const std::string& label) override;
    void gen_label(const std::string& label) override;
    void gen_jump_addend(const JumpTable& table, int gpr) override;
    void gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) override;
    void gen_branch_close() override;
    void gen_switch_open(const SymbolContext& context, const JumpTable& table, int gpr) override;
    void gen_switch_case(int case_index, const std::string& target_label) override;
    void gen_switch_error(uint32_t instruction_vram, uint32_t table_vram) override;
    void gen_switch_close() override;
    void gen_return(const SymbolContext& context, size_t function_index) override;
    void gen_check_fpu_mode(int fpr) override;
    void gen_check_nan(int fpr, bool is_double) override;
    void gen_cop0_status_read(int gpr) override;
    void gen_cop0_status_write(int gpr) override;
    void gen_fpu_control_read(int gpr) override;
    void gen_fpu_control_write(int gpr) override;
    void gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) override;
    void gen_syscall(uint32_t instruction_vram) override;
    void gen_break(uint32_t instruction_vram) override;
    void gen_pause_self() override;
    void gen_trigger_event(uint32_t event_index) override;
    void gen_comment(const std::string& text) override;

    // The three text functions need no generator or stream and return a copy that the caller owns.
    // They share the statement buffer of the calling thread, which is cleared at the start of each
    // call.
    static std::string operand_text(OperandKind kind, const InstructionOperands& operands, UnaryOpKind conversion);
    static std::string reloc_text(const InstructionOperands& operands);
    // The output text is used just by the left and right loads, which pass the destination as an
    // argument; other kinds ignore it.
    static std::string expression_text(BinaryOpKind kind, const BinaryOperands& inputs,
                                       const InstructionOperands& operands, const std::string& output);

private:
    // Not owned, and not flushed or checked for errors here.
    std::ostream& output_;
};

// Prints function function_index as C into output.
bool recompile_function_to_c(const SymbolContext& context, size_t function_index, std::ostream& output,
                             std::span<std::vector<uint32_t>> static_functions_out, bool tag_reference_relocs);

}  // namespace Vrc
