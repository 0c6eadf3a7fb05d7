#include "Vrc/src/cgenerator.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Vrc/src/recompilation.h"

namespace Vrc {
namespace {

[[noreturn]] void table_assertion(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

std::vector<BinaryOpText> build_binary_op_texts() {
    constexpr size_t count = static_cast<size_t>(BinaryOpKind::Count);
    std::vector<BinaryOpText> texts(count);
    std::vector<bool> set(count, false);
    const auto put = [&](BinaryOpKind kind, const char* function, const char* infix) {
        const auto i = static_cast<size_t>(kind);
        if (set[i]) table_assertion("Operation already setup!");
        texts[i] = BinaryOpText{function, infix};
        set[i] = true;
    };
    using B = BinaryOpKind;
    put(B::Add32, "ADD32", "");
    put(B::Sub32, "SUB32", "");
    put(B::Add64, "", "+");
    put(B::Sub64, "", "-");
    put(B::AddFloat, "", "+");
    put(B::AddDouble, "", "+");
    put(B::SubFloat, "", "-");
    put(B::SubDouble, "", "-");
    put(B::MulFloat, "MUL_S", "");
    put(B::MulDouble, "MUL_D", "");
    put(B::DivFloat, "DIV_S", "");
    put(B::DivDouble, "DIV_D", "");
    put(B::And, "", "&");
    put(B::Or, "", "|");
    put(B::Nor, "~", "|");
    put(B::Xor, "", "^");
    put(B::Sll32, "S32", "<<");
    put(B::Sll64, "", "<<");
    put(B::Srl32, "S32", ">>");
    put(B::Srl64, "", ">>");
    put(B::Sra32, "S32", ">>");
    put(B::Sra64, "", ">>");
    put(B::Equal, "", "==");
    put(B::NotEqual, "", "!=");
    put(B::Less, "", "<");
    put(B::LessEq, "", "<=");
    put(B::Greater, "", ">");
    put(B::GreaterEq, "", ">=");
    put(B::EqualFloat, "", "==");
    put(B::LessFloat, "", "<");
    put(B::LessEqFloat, "", "<=");
    put(B::EqualDouble, "", "==");
    put(B::LessDouble, "", "<");
    put(B::LessEqDouble, "", "<=");
    put(B::LoadDoubleword, "LD", "");
    put(B::LoadWord, "MEM_W", "");
    put(B::LoadWordUnsigned, "MEM_WU", "");
    put(B::LoadHalf, "MEM_H", "");
    put(B::LoadHalfUnsigned, "MEM_HU", "");
    put(B::LoadByte, "MEM_B", "");
    put(B::LoadByteUnsigned, "MEM_BU", "");
    put(B::LoadDoublewordLeft, "do_ldl", "");
    put(B::LoadDoublewordRight, "do_ldr", "");
    put(B::LoadWordLeft, "do_lwl", "");
    put(B::LoadWordRight, "do_lwr", "");
    put(B::True, "", "");
    put(B::False, "", "");
    for (bool done : set) {
        if (!done) table_assertion("Operation has not been setup!");
    }
    return texts;
}

std::string gpr_text(int gpr) {
    return gpr == 0 ? std::string("0") : fmt::format("ctx->r{}", gpr);
}

bool is_zero_operand(const BinaryOperands& inputs) {
    return inputs.operands[1] == OperandKind::Zero && inputs.conversions[1] == UnaryOpKind::None;
}

}  // namespace

const std::vector<BinaryOpText> binary_op_texts = build_binary_op_texts();

std::string CGenerator::reloc_text(const InstructionOperands& operands) {
    const char* prefix = operands.reloc_tag_as_reference ? "REF_" : "";
    switch (operands.reloc_type) {
        case 5:
            return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, operands.reloc_section_index,
                               operands.reloc_target_section_offset);
        case 6:
            return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, operands.reloc_section_index,
                               operands.reloc_target_section_offset);
        default: throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", operands.reloc_type));
    }
}

std::string CGenerator::operand_text(OperandKind kind, const InstructionOperands& o, UnaryOpKind conversion) {
    std::string x;
    using K = OperandKind;
    switch (kind) {
        case K::Rd: x = gpr_text(static_cast<int>(o.rd)); break;
        case K::Rs: x = gpr_text(static_cast<int>(o.rs)); break;
        case K::Rt: x = gpr_text(static_cast<int>(o.rt)); break;
        case K::Fd:
        case K::Fs:
        case K::Ft: x = fmt::format("ctx->f{}.fl", fpr_of(kind, o)); break;
        case K::FdDouble:
        case K::FsDouble:
        case K::FtDouble: x = fmt::format("ctx->f{}.d", fpr_of(kind, o)); break;
        case K::FdU32L:
        case K::FsU32L:
        case K::FtU32L: {
            const uint32_t n = fpr_of(kind, o);
            x = n % 2 == 0 ? fmt::format("ctx->f{}.u32l", n) : fmt::format("ctx->f_odd[({} - 1) * 2]", n);
            break;
        }
        case K::FdU64:
        case K::FsU64:
        case K::FtU64: x = fmt::format("ctx->f{}.u64", fpr_of(kind, o)); break;
        case K::ImmU16:
            x = o.reloc_type != 0 ? reloc_text(o) : fmt::format("{:#X}", o.imm16);
            break;
        case K::ImmS16:
            x = o.reloc_type != 0 ? "(int16_t)" + reloc_text(o) : fmt::format("{:#X}", static_cast<int16_t>(o.imm16));
            break;
        case K::Sa: x = fmt::format("{}", o.sa); break;
        case K::Sa32: x = fmt::format("({} + 32)", o.sa); break;
        case K::Cop1cs: x = "c1cs"; break;
        case K::Hi: x = "hi"; break;
        case K::Lo: x = "lo"; break;
        case K::Zero: x = "0"; break;
        case K::FdU32H:
        case K::FsU32H:
        case K::FtU32H: throw std::logic_error("reserved operand kind");
    }
    using U = UnaryOpKind;
    static constexpr const char* cvt[] = {"CVT_S_W(", "CVT_W_S(", "CVT_D_W(", "CVT_W_D(", "CVT_D_S(",
                                          "CVT_S_D(", "CVT_D_L(", "CVT_L_D(", "CVT_S_L(", "CVT_L_S("};
    static constexpr const char* wrapped[] = {
        "TRUNC_W_S(", "TRUNC_W_D(", "TRUNC_L_S(", "TRUNC_L_D(", "lroundf(", "lround(", "llroundf(", "llround("};
    static constexpr const char* double_wrapped[] = {"S32(ceilf(",  "S32(ceil(",  "S64(ceilf(",  "S64(ceil(",
                                                     "S32(floorf(", "S32(floor(", "S64(floorf(", "S64(floor("};
    const auto c = static_cast<uint32_t>(conversion);
    switch (conversion) {
        case U::None:
        case U::ToU64: return x;
        case U::ToS32: return "S32(" + x + ")";
        case U::ToU32: return "U32(" + x + ")";
        case U::ToS64: return "SIGNED(" + x + ")";
        case U::Lui: return "S32(" + x + " << 16)";
        case U::Mask5: return "(" + x + " & 31)";
        case U::Mask6: return "(" + x + " & 63)";
        case U::ToInt32: return "(int32_t)" + x;
        case U::NegateFloat:
        case U::NegateDouble: return "-" + x;
        case U::AbsFloat: return "fabsf(" + x + ")";
        case U::AbsDouble: return "fabs(" + x + ")";
        case U::SqrtFloat: return "sqrtf(" + x + ")";
        case U::SqrtDouble: return "sqrt(" + x + ")";
        default: break;
    }
    if (c >= static_cast<uint32_t>(U::CvtSW) && c <= static_cast<uint32_t>(U::CvtLS)) {
        return cvt[c - static_cast<uint32_t>(U::CvtSW)] + x + ")";
    }
    if (c >= static_cast<uint32_t>(U::TruncWS) && c <= static_cast<uint32_t>(U::RoundLD)) {
        return wrapped[c - static_cast<uint32_t>(U::TruncWS)] + x + ")";
    }
    return double_wrapped[c - static_cast<uint32_t>(U::CeilWS)] + x + "))";
}

std::string CGenerator::expression_text(BinaryOpKind kind, const BinaryOperands& inputs,
                                        const InstructionOperands& operands, const std::string& output) {
    const BinaryOpText& text = binary_op_texts[static_cast<size_t>(kind)];
    const std::string a = operand_text(inputs.operands[0], operands, inputs.conversions[0]);
    const std::string b = operand_text(inputs.operands[1], operands, inputs.conversions[1]);
    using B = BinaryOpKind;
    if (kind == B::Less && !is_zero_operand(inputs)) return fmt::format("{} {} {} ? 1 : 0", a, text.infix, b);
    if (kind == B::Equal && is_zero_operand(inputs)) return "!" + a;
    if (kind == B::NotEqual && is_zero_operand(inputs)) return a;
    if (kind == B::LoadDoublewordLeft || kind == B::LoadDoublewordRight || kind == B::LoadWordLeft ||
        kind == B::LoadWordRight) {
        return fmt::format("{}(rdram, {}, {}, {})", text.function, output, a, b);
    }
    if (!text.function.empty() && !text.infix.empty()) return fmt::format("{}({} {} {})", text.function, a, text.infix, b);
    if (!text.function.empty()) return fmt::format("{}({}, {})", text.function, a, b);
    if (!text.infix.empty()) return fmt::format("{} {} {}", a, text.infix, b);
    if (kind == B::True) return "1";
    if (kind == B::False) return "0";
    throw std::logic_error("binary kind without text");
}

void CGenerator::gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) {
    if (op.output == OperandKind::Rd && operands.rd == 0) return;
    if (op.output == OperandKind::Rt && operands.rt == 0) return;
    if (op.output == OperandKind::Rs && operands.rs == 0) return;
    const std::string output = operand_text(op.output, operands, UnaryOpKind::None);
    fmt::print(output_, "{} = {};\n", output, expression_text(op.kind, op.operands, operands, output));
}

void CGenerator::gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) {
    if (op.output == OperandKind::Rd && operands.rd == 0) return;
    if (op.output == OperandKind::Rt && operands.rt == 0) return;
    if (op.output == OperandKind::Rs && operands.rs == 0) return;
    fmt::print(output_, "{} = {};\n", operand_text(op.output, operands, UnaryOpKind::None),
               operand_text(op.input, operands, op.kind));
}

void CGenerator::gen_store_op(const StoreOperation& op, const InstructionOperands& operands) {
    const std::string base = operand_text(OperandKind::Rs, operands, UnaryOpKind::None);
    const std::string offset = operand_text(OperandKind::ImmS16, operands, UnaryOpKind::None);
    const std::string value = operand_text(op.value, operands, UnaryOpKind::None);
    using S = StoreOpKind;
    switch (op.kind) {
        case S::Sd:
        case S::Sdc1: fmt::print(output_, "SD({}, {}, {});\n", value, offset, base); return;
        case S::Sw:
        case S::Swc1: fmt::print(output_, "MEM_W({}, {}) = {};\n", offset, base, value); return;
        case S::Sh: fmt::print(output_, "MEM_H({}, {}) = {};\n", offset, base, value); return;
        case S::Sb: fmt::print(output_, "MEM_B({}, {}) = {};\n", offset, base, value); return;
        case S::Sdl: fmt::print(output_, "do_sdl(rdram, {}, {}, {});\n", offset, base, value); return;
        case S::Sdr: fmt::print(output_, "do_sdr(rdram, {}, {}, {});\n", offset, base, value); return;
        case S::Swl: fmt::print(output_, "do_swl(rdram, {}, {}, {});\n", offset, base, value); return;
        case S::Swr: fmt::print(output_, "do_swr(rdram, {}, {}, {});\n", offset, base, value); return;
    }
    throw std::runtime_error("Unhandled store op");
}

void CGenerator::gen_function_begin(const std::string& function_name, size_t) {
    fmt::print(output_,
               "VRT_FUNC void {}(uint8_t* rdram, vrt_context* ctx) {{\n    uint64_t hi = 0, lo = 0, result = 0;\n    "
               "int c1cs = 0;\n",
               function_name);
}

void CGenerator::gen_function_end() {
    output_ << ";}\n";
}

void CGenerator::gen_call_by_address(uint32_t target_vram) {
    fmt::print(output_, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", target_vram);
}

void CGenerator::gen_call_by_register(int gpr) {
    fmt::print(output_, "LOOKUP_FUNC({})(rdram, ctx);\n", gpr_text(gpr));
}

void CGenerator::gen_call_reference_symbol(const SymbolContext& context, uint16_t section_index, size_t symbol_index,
                                           uint32_t) {
    fmt::print(output_, "{}(rdram, ctx);\n", context.get_reference_symbol(section_index, symbol_index).name);
}

void CGenerator::gen_call_function(const SymbolContext& context, size_t function_index) {
    fmt::print(output_, "{}(rdram, ctx);\n", context.functions.at(function_index).name);
}

void CGenerator::gen_call_named(const std::string& name) {
    fmt::print(output_, "{}(rdram, ctx);\n", name);
}

void CGenerator::gen_goto(const std::string& label) {
    fmt::print(output_, "    goto {};\n", label);
}

void CGenerator::gen_label(const std::string& label) {
    fmt::print(output_, "{}:\n", label);
}

void CGenerator::gen_jump_addend(const JumpTable& table, int gpr) {
    // The leading empty statement keeps the declaration from directly
    // following a label, which C17 does not allow.
    fmt::print(output_, "; gpr jr_addend_{:08X} = {};\n", table.jr_vram, gpr_text(gpr));
}

void CGenerator::gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) {
    fmt::print(output_, "if ({}) {{\n", expression_text(condition.comparison, condition.operands, operands, ""));
}

void CGenerator::gen_branch_close() {
    output_ << "}\n";
}

void CGenerator::gen_switch_open(const SymbolContext&, const JumpTable& table, int) {
    fmt::print(output_, "switch (jr_addend_{:08X} >> 2) {{\n", table.jr_vram);
}

void CGenerator::gen_switch_case(int case_index, const std::string& target_label) {
    fmt::print(output_, "case {}: goto {}; break;\n", case_index, target_label);
}

void CGenerator::gen_switch_error(uint32_t instruction_vram, uint32_t table_vram) {
    fmt::print(output_, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instruction_vram, table_vram);
}

void CGenerator::gen_switch_close() {
    gen_branch_close();
}

void CGenerator::gen_return(const SymbolContext& context, size_t) {
    if (context.trace_mode) output_ << "TRACE_RETURN()\n    ";
    output_ << "return;\n";
}

void CGenerator::gen_check_fpu_mode(int fpr) {
    fmt::print(output_, "CHECK_FR(ctx, {});\n    ", fpr);
}

void CGenerator::gen_check_nan(int fpr, bool is_double) {
    fmt::print(output_, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::gen_cop0_status_read(int gpr) {
    if (gpr != 0) fmt::print(output_, "{} = cop0_status_read(ctx);\n", gpr_text(gpr));
}

void CGenerator::gen_cop0_status_write(int gpr) {
    fmt::print(output_, "cop0_status_write(ctx, {});", gpr_text(gpr));
}

void CGenerator::gen_fpu_control_read(int gpr) {
    if (gpr != 0) fmt::print(output_, "{} = get_cop1_cs();\n", gpr_text(gpr));
}

void CGenerator::gen_fpu_control_write(int gpr) {
    fmt::print(output_, "set_cop1_cs({});\n", gpr_text(gpr));
}

void CGenerator::gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) {
    const std::string a = gpr_text(gpr_a);
    const std::string b = gpr_text(gpr_b);
    switch (instruction) {
        case InstrId::cpu_mult:
            fmt::print(output_, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                       a, b);
            return;
        case InstrId::cpu_multu:
            fmt::print(output_, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                       a, b);
            return;
        case InstrId::cpu_dmult: fmt::print(output_, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, b); return;
        case InstrId::cpu_dmultu: fmt::print(output_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b); return;
        // The division macros give the defined results for a zero divisor
        // (and for the most negative value divided by -1) instead of a trap.
        case InstrId::cpu_div: fmt::print(output_, "DIV32(S32({}), S32({}), &lo, &hi);\n", a, b); return;
        case InstrId::cpu_divu: fmt::print(output_, "DIVU32(U32({}), U32({}), &lo, &hi);\n", a, b); return;
        case InstrId::cpu_ddiv: fmt::print(output_, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, b); return;
        case InstrId::cpu_ddivu: fmt::print(output_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b); return;
        default: throw std::logic_error("not a multiplication or division");
    }
}

void CGenerator::gen_syscall(uint32_t instruction_vram) {
    fmt::print(output_, "vrt_syscall_handler(rdram, ctx, 0x{:08X});\n", instruction_vram);
}

void CGenerator::gen_break(uint32_t instruction_vram) {
    fmt::print(output_, "do_break({});\n", instruction_vram);
}

void CGenerator::gen_pause_self() {
    output_ << "pause_self(rdram);\n";
}

void CGenerator::gen_trigger_event(uint32_t event_index) {
    fmt::print(output_, "vrt_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}

void CGenerator::gen_comment(const std::string& text) {
    fmt::print(output_, "// {}\n", text);
}

bool recompile_function_to_c(const SymbolContext& context, size_t function_index, std::ostream& output,
                             std::span<std::vector<uint32_t>> static_functions_out, bool tag_reference_relocs) {
    CGenerator generator(output);
    return recompile_function_body(generator, context, function_index, output, static_functions_out,
                                   tag_reference_relocs);
}

}  // namespace Vrc
