// The abstract code emitter that the function recompiler drives, and the
// operand and operation model through which it learns what each instruction
// reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Vrc/src/decoder.h"
#include "Vrc/src/jump_tables.h"
#include "Vrc/src/symbol_context.h"

namespace Vrc {

// The numeric order matters: the helpers below classify by value and pick the register by
// remainder. FPR kinds must start at 3 and stay in fd, fs, ft triples. A kind inserted before Fd,
// or a triple in another order, would silently select the wrong register.
enum class OperandKind : uint32_t {
    Rd, Rs, Rt,
    Fd, Fs, Ft,
    FdDouble, FsDouble, FtDouble,
    FdU32L, FsU32L, FtU32L,
    FdU32H, FsU32H, FtU32H,  // reserved
    FdU64, FsU64, FtU64,
    ImmU16, ImmS16, Sa, Sa32, Cop1cs, Hi, Lo, Zero,
};

// In the conversion names the destination format comes before the source, as in the MIPS
// mnemonics: CvtDS is cvt.d.s, single to double. Trunc, Round, Ceil and Floor fix the rounding
// direction, so -1.5 becomes -1, -2, -1 and -2.
enum class UnaryOpKind : uint32_t {
    None, ToS32, ToU32, ToS64, ToU64, Lui, Mask5, Mask6, ToInt32,
    NegateFloat, NegateDouble, AbsFloat, AbsDouble, SqrtFloat, SqrtDouble,
    CvtSW, CvtWS, CvtDW, CvtWD, CvtDS, CvtSD, CvtDL, CvtLD, CvtSL, CvtLS,
    TruncWS, TruncWD, TruncLS, TruncLD,
    RoundWS, RoundWD, RoundLS, RoundLD,
    CeilWS, CeilWD, CeilLS, CeilLD,
    FloorWS, FloorWD, FloorLS, FloorLD,
};

// The integer comparisons have no signed and unsigned variants, so the operand conversions decide.
// All ones is below zero after ToS64 but is the largest value after ToU64. Count must stay last to
// equal the number of kinds.
enum class BinaryOpKind : uint32_t {
    Add32, Sub32, Add64, Sub64,
    AddFloat, AddDouble, SubFloat, SubDouble, MulFloat, MulDouble, DivFloat, DivDouble,
    And, Or, Nor, Xor,
    Sll32, Sll64, Srl32, Srl64, Sra32, Sra64,
    Equal, NotEqual, Less, LessEq, Greater, GreaterEq,
    EqualFloat, LessFloat, LessEqFloat, EqualDouble, LessDouble, LessEqDouble,
    LoadDoubleword, LoadWord, LoadWordUnsigned, LoadHalf, LoadHalfUnsigned, LoadByte, LoadByteUnsigned,
    LoadDoublewordLeft, LoadDoublewordRight, LoadWordLeft, LoadWordRight,
    True, False,
    Count,
};

enum class StoreOpKind : uint32_t { Sd, Sdl, Sdr, Sw, Swl, Swr, Sh, Sb, Sdc1, Swc1 };

// FPR operand kinds are 3 to 17; the kind's value modulo 3 selects fd, fs or ft.
constexpr bool is_fpr_kind(OperandKind kind) {
    const auto v = static_cast<uint32_t>(kind);
    return v >= 3 && v <= 17;
}
// Single or double views (3 to 8), the inputs a NaN check applies to.
constexpr bool is_float_kind(OperandKind kind) {
    const auto v = static_cast<uint32_t>(kind);
    return v >= 3 && v <= 8;
}
// True only for 6 to 8. FdU64, FsU64 and FtU64 are 64 bits wide too, but they are raw views and
// give false.
constexpr bool is_double_kind(OperandKind kind) {
    const auto v = static_cast<uint32_t>(kind);
    return v >= 6 && v <= 8;
}

// Holds raw field values; an OperandKind decides which one is read and how. An imm16 of 0xFFFC is
// 65532 as ImmU16 and -4 as ImmS16.
struct InstructionOperands {
    uint32_t rd = 0;
    uint32_t rs = 0;
    uint32_t rt = 0;
    uint32_t sa = 0;
    uint32_t fd = 0;
    uint32_t fs = 0;
    uint32_t ft = 0;
    uint32_t cop1_control_register = 0;
    uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;
    uint8_t reloc_type = 0;
    uint32_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;
};

// The FPR number an FPR operand kind names.
constexpr uint32_t fpr_of(OperandKind kind, const InstructionOperands& operands) {
    // FsDouble is 7, and 7 % 3 = 1 gives fs. The kind is not checked: ImmU16 is 18 and would
    // return fd, so test with is_fpr_kind first.
    switch (static_cast<uint32_t>(kind) % 3) {
        case 0: return operands.fd;
        case 1: return operands.fs;
        default: return operands.ft;
    }
}

struct UnaryOperation {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr;
    bool check_nan;
};

// conversions[i] applies to operands[i], before the two values are combined. The order counts for
// subtraction, shifts and comparisons.
struct BinaryOperands {
    UnaryOpKind conversions[2];
    OperandKind operands[2];
};

struct BinaryOperation {
    BinaryOpKind kind;
    OperandKind output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
};

struct BranchCondition {
    BinaryOpKind comparison;
    BinaryOperands operands;
    bool link;
    bool likely;
};

// Names only the value to store; the address has to come from the InstructionOperands passed with
// it.
struct StoreOperation {
    StoreOpKind kind;
    OperandKind value;
};

// Closing calls carry no arguments, so a generator relies on strict nesting: each open is matched
// by its close, within one function begin and end.
class Generator {
public:
    virtual void gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) = 0;
    virtual void gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) = 0;
    virtual void gen_store_op(const StoreOperation& op, const InstructionOperands& operands) = 0;
    virtual void gen_function_begin(const std::string& function_name, size_t function_index) = 0;
    virtual void gen_function_end() = 0;
    virtual void gen_call_by_address(uint32_t target_vram) = 0;
    // Only the register number is known here; the destination is whatever the register holds when
    // the generated code runs.
    virtual void gen_call_by_register(int gpr) = 0;
    // section_index is 16 bits wide while reloc_section_index has 32, so a larger index would be
    // truncated.
    virtual void gen_call_reference_symbol(const SymbolContext& context, uint16_t section_index, size_t symbol_index,
                                           uint32_t target_section_offset) = 0;
    virtual void gen_call_function(const SymbolContext& context, size_t function_index) = 0;
    virtual void gen_call_named(const std::string& name) = 0;
    virtual void gen_goto(const std::string& label) = 0;
    virtual void gen_label(const std::string& label) = 0;
    virtual void gen_jump_addend(const JumpTable& table, int gpr) = 0;
    virtual void gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) = 0;
    virtual void gen_branch_close() = 0;
    virtual void gen_switch_open(const SymbolContext& context, const JumpTable& table, int gpr) = 0;
    virtual void gen_switch_case(int case_index, const std::string& target_label) = 0;
    virtual void gen_switch_error(uint32_t instruction_vram, uint32_t table_vram) = 0;
    virtual void gen_switch_close() = 0;
    virtual void gen_return(const SymbolContext& context, size_t function_index) = 0;
    virtual void gen_check_fpu_mode(int fpr) = 0;
    // The register number alone does not tell single from double, hence the separate flag.
    virtual void gen_check_nan(int fpr, bool is_double) = 0;
    virtual void gen_cop0_status_read(int gpr) = 0;
    virtual void gen_cop0_status_write(int gpr) = 0;
    virtual void gen_fpu_control_read(int gpr) = 0;
    virtual void gen_fpu_control_write(int gpr) = 0;
    // Takes the instruction id because a BinaryOperation has one output, while these instructions
    // write both HI and LO. The id also carries width and signedness.
    virtual void gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) = 0;
    virtual void gen_syscall(uint32_t instruction_vram) = 0;
    virtual void gen_break(uint32_t instruction_vram) = 0;
    virtual void gen_pause_self() = 0;
    virtual void gen_trigger_event(uint32_t event_index) = 0;
    virtual void gen_comment(const std::string& text) = 0;

    // Whether the generator turns the front end's text into output: the
    // disassembly comment of every instruction and the layout text written
    // between operations. A native-code generator answers false, and the
    // front end then skips formatting them.
    virtual bool wants_comments() const { return true; }

protected:
    // Emitters are created and destroyed through their own type.
    ~Generator() = default;
};

}  // namespace Vrc
