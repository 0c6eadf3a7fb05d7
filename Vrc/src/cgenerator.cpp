/*
 * Turns decoded MIPS operations into C source text and sends it to the stream held by the
 * generator. Operand printing is layered: a register, immediate or relocation becomes bare text, a
 * conversion wraps that text, and an expression joins two operands in the shape given by the
 * operation table. Statements are put together in reused per-thread buffers, so a buffer's text
 * has to be written or copied before the next statement starts. The caller sets the order: the
 * function opening declares locals that later statements name, a jump addend must precede the
 * switch that reads it, and opened blocks need their closing call.
 */
#include "Vrc/src/cgenerator.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "Vrc/src/recompilation.h"

namespace Vrc {
namespace {

// Ends the process instead of throwing, because the table is built during static initialization,
// where no handler in main could catch an exception.
[[noreturn]] void table_assertion(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Builds the table that put_expression indexes by kind. A kind entered twice or left out stops the
// program at startup, so a new BinaryOpKind needs its own line here before anything can run.
std::vector<BinaryOpText> build_binary_op_texts() {
    // Count sizes both vectors, so real operations must have smaller values than it.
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
    // With both texts set, the function part wraps the infix expression, which gives ~(a | b).
    put(B::Nor, "~", "|");
    put(B::Xor, "", "^");
    // The 32-bit shifts use the same combined shape: S32(a << b) cuts the result of the shift,
    // while the 64-bit forms print the bare operator. Signed and logical right shifts share the
    // operator >>, so the difference between them has to come from the operand conversions.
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
    // Both texts stay empty, but the entries still count as set and pass the check below.
    // put_expression prints these two kinds as 1 and 0.
    put(B::True, "", "");
    put(B::False, "", "");
    for (bool done : set) {
        if (!done) table_assertion("Operation has not been setup!");
    }
    return texts;
}

// Texts are assembled in per-thread buffers that keep their capacity, so a
// statement costs no allocation; each statement then goes to the stream in
// one write.
class Text {
public:
    // Drops the contents but keeps the storage. Views taken earlier then show whatever is appended
    // next.
    void clear() { size_ = 0; }
    // Inlined, so that the copy of a literal is a few moves.
    [[gnu::always_inline]] void append(std::string_view part) {
        // size_ never exceeds chars_.size(), so the subtraction cannot wrap. The part must not
        // point into this same buffer, since growing may move the storage before the copy.
        if (part.size() > chars_.size() - size_) grow(part.size());
        std::memcpy(chars_.data() + size_, part.data(), part.size());
        size_ += part.size();
    }
    // The view is good until the next append that grows the buffer or the next clear.
    std::string_view view() const { return {chars_.data(), size_}; }

private:
    // Doubles the storage, or goes straight to the needed size if that is larger. With 250 of 256
    // characters used, a part of 10 gives max(512, 260) = 512, and a part of 600 gives 850.
    [[gnu::noinline]] void grow(size_t more) { chars_.resize(std::max(2 * chars_.size(), size_ + more)); }

    // Starts with real elements, not just reserved capacity, because append copies into the
    // vector's existing elements.
    std::vector<char> chars_ = std::vector<char>(256);
    size_t size_ = 0;
};

[[gnu::always_inline]] inline void put(Text& text, std::string_view part) {
    text.append(part);
}

void put_decimal(Text& text, int64_t value) {
    const fmt::format_int digits(value);
    text.append({digits.data(), digits.size()});
}

// Upper-case hexadecimal digits of value, at least min_digits of them.
void put_hex_digits(Text& text, uint64_t value, int min_digits) {
    // Sixteen digits hold any 64-bit value; min_digits must not exceed 16 either.
    char digits[16];
    int count = 0;
    do {
        // Digits are filled from the end of the array, lowest first, so no reversal is needed. For
        // 0x1A with min_digits 8 the loop runs eight times and yields 0000001A; the do-while makes
        // a zero value print at least one digit.
        digits[15 - count++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0 || count < min_digits);
    text.append({digits + 16 - count, static_cast<size_t>(count)});
}

// "{:#X}": upper-case hexadecimal with the prefix 0X, a minus sign before it.
void put_prefixed_hex(Text& text, int64_t value) {
    if (value < 0) put(text, "-");
    put(text, "0X");
    // The negation is done on the unsigned value, so the smallest int64_t does not overflow. An
    // input of -4 prints as -0X4.
    put_hex_digits(text, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), 1);
}

// "0x{:08X}"
void put_address(Text& text, uint32_t value) {
    put(text, "0x");
    put_hex_digits(text, value, 8);
}

constexpr std::string_view gpr_texts[32] = {
    "0",       "ctx->r1",  "ctx->r2",  "ctx->r3",  "ctx->r4",  "ctx->r5",  "ctx->r6",  "ctx->r7",
    "ctx->r8",  "ctx->r9",  "ctx->r10", "ctx->r11", "ctx->r12", "ctx->r13", "ctx->r14", "ctx->r15",
    "ctx->r16", "ctx->r17", "ctx->r18", "ctx->r19", "ctx->r20", "ctx->r21", "ctx->r22", "ctx->r23",
    "ctx->r24", "ctx->r25", "ctx->r26", "ctx->r27", "ctx->r28", "ctx->r29", "ctx->r30", "ctx->r31",
};

// "0" for register 0, else "ctx->r{}".
void put_gpr(Text& text, uint32_t gpr) {
    // The literal 0 cannot be assigned to, so statements that write a register have to sort out
    // register 0 beforehand, as writes_gpr_zero does.
    if (gpr < 32) return put(text, gpr_texts[gpr]);
    put(text, "ctx->r");
    put_decimal(text, gpr);
}

std::string to_string(const Text& text) {
    return std::string(text.view());
}

// True just for the unconverted Zero kind as second operand. A register operand that happens to be
// register 0 does not count, so such a comparison keeps its operator and prints a plain 0 on the
// right.
bool is_zero_operand(const BinaryOperands& inputs) {
    return inputs.operands[1] == OperandKind::Zero && inputs.conversions[1] == UnaryOpKind::None;
}

void put_reloc(Text& text, const InstructionOperands& operands) {
    // Types 5 and 6 are the MIPS high and low 16-bit halves. Others throw before anything of the
    // relocation is appended.
    if (operands.reloc_type != 5 && operands.reloc_type != 6) {
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", operands.reloc_type));
    }
    // The prefix selects the REF_ variant of the macro, for example REF_RELOC_HI16(3, 0X1230) in
    // place of RELOC_HI16(3, 0X1230).
    if (operands.reloc_tag_as_reference) put(text, "REF_");
    put(text, operands.reloc_type == 5 ? "RELOC_HI16(" : "RELOC_LO16(");
    put_decimal(text, operands.reloc_section_index);
    put(text, ", ");
    put_prefixed_hex(text, operands.reloc_target_section_offset);
    put(text, ")");
}

// Prints an operand without its conversion. Register 0 becomes 0, and a relocated immediate
// becomes a macro call instead of the number in the instruction.
void put_bare_operand(Text& text, OperandKind kind, const InstructionOperands& o) {
    using K = OperandKind;
    switch (kind) {
        case K::Rd: return put_gpr(text, o.rd);
        case K::Rs: return put_gpr(text, o.rs);
        case K::Rt: return put_gpr(text, o.rt);
        case K::Fd:
        case K::Fs:
        case K::Ft:
        case K::FdDouble:
        case K::FsDouble:
        case K::FtDouble:
        case K::FdU64:
        case K::FsU64:
        case K::FtU64:
            put(text, "ctx->f");
            put_decimal(text, fpr_of(kind, o));
            // The member suffix picks how the register's bits are read: as double, as float, or as
            // raw 64-bit integer.
            put(text, is_double_kind(kind) ? ".d" : is_float_kind(kind) ? ".fl" : ".u64");
            return;
        case K::FdU32L:
        case K::FsU32L:
        case K::FtU32L: {
            const uint32_t n = fpr_of(kind, o);
            // Odd registers are reached through the f_odd pointer in the context: register 4 gives
            // ctx->f4.u32l, while register 5 gives ctx->f_odd[(5 - 1) * 2]. The index arithmetic
            // is left in the emitted text.
            if (n % 2 == 0) {
                put(text, "ctx->f");
                put_decimal(text, n);
                put(text, ".u32l");
            } else {
                put(text, "ctx->f_odd[(");
                put_decimal(text, n);
                put(text, " - 1) * 2]");
            }
            return;
        }
        case K::ImmU16:
            if (o.reloc_type != 0) return put_reloc(text, o);
            return put_prefixed_hex(text, o.imm16);
        case K::ImmS16:
            if (o.reloc_type != 0) {
                // The cast gives the relocated half the same sign extension as the constant case
                // below.
                put(text, "(int16_t)");
                return put_reloc(text, o);
            }
            // The cast to int16_t makes the sign visible: an immediate of 0xFFFC prints as -0X4.
            return put_prefixed_hex(text, static_cast<int16_t>(o.imm16));
        case K::Sa: return put_decimal(text, o.sa);
        // Shifts of 32 to 63 are encoded as the amount minus 32, so a field of 5 prints as (5 +
        // 32).
        case K::Sa32:
            put(text, "(");
            put_decimal(text, o.sa);
            put(text, " + 32)");
            return;
        case K::Cop1cs: return put(text, "c1cs");
        case K::Hi: return put(text, "hi");
        case K::Lo: return put(text, "lo");
        case K::Zero: return put(text, "0");
        // These kinds have no C text; they leave the switch and reach the throw below.
        case K::FdU32H:
        case K::FsU32H:
        case K::FtU32H: break;
    }
    throw std::logic_error("reserved operand kind");
}

// The text before and after the operand for each conversion.
struct Wrapper {
    std::string_view before;
    std::string_view after;
};

// Finds the text around an operand: common kinds in the switch, the two long runs by their
// distance from the first enumerator. Both arrays must keep the order of the enum, or a conversion
// silently prints another one's macro.
Wrapper conversion_wrapper(UnaryOpKind conversion) {
    using U = UnaryOpKind;
    static constexpr std::string_view cvt[] = {"CVT_S_W(", "CVT_W_S(", "CVT_D_W(", "CVT_W_D(", "CVT_D_S(",
                                               "CVT_S_D(", "CVT_D_L(", "CVT_L_D(", "CVT_S_L(", "CVT_L_S("};
    static constexpr std::string_view to_integer[] = {
        "TRUNC_W_S(", "TRUNC_W_D(", "TRUNC_L_S(", "TRUNC_L_D(", "ROUND_W_S(", "ROUND_W_D(", "ROUND_L_S(", "ROUND_L_D(",
        "CEIL_W_S(",  "CEIL_W_D(",  "CEIL_L_S(",  "CEIL_L_D(",  "FLOOR_W_S(", "FLOOR_W_D(", "FLOOR_L_S(", "FLOOR_L_D("};
    switch (conversion) {
        // ToU64 adds no text; put_operand handles the one operand that needs a cast for it.
        case U::None:
        case U::ToU64: return {"", ""};
        case U::ToS32: return {"S32(", ")"};
        case U::ToU32: return {"U32(", ")"};
        case U::ToS64: return {"SIGNED(", ")"};
        // The shift stands inside S32, so the upper half is placed first and the 32-bit result is
        // converted afterwards: 0X8012 becomes S32(0X8012 << 16).
        case U::Lui: return {"S32(", " << 16)"};
        case U::Mask5: return {"(", " & 31)"};
        case U::Mask6: return {"(", " & 63)"};
        case U::ToInt32: return {"(int32_t)", ""};
        case U::NegateFloat:
        case U::NegateDouble: return {"-", ""};
        case U::AbsFloat: return {"fabsf(", ")"};
        case U::AbsDouble: return {"fabs(", ")"};
        case U::SqrtFloat: return {"sqrtf(", ")"};
        case U::SqrtDouble: return {"sqrt(", ")"};
        default: break;
    }
    const auto c = static_cast<uint32_t>(conversion);
    if (c >= static_cast<uint32_t>(U::CvtSW) && c <= static_cast<uint32_t>(U::CvtLS)) {
        return {cvt[c - static_cast<uint32_t>(U::CvtSW)], ")"};
    }
    // Kinds that get here must lie in the sixteen that start at TruncWS. The index counts four per
    // rounding mode, so TruncWS + 4 selects ROUND_W_S.
    return {to_integer[c - static_cast<uint32_t>(U::TruncWS)], ")"};
}

bool is_register_zero(OperandKind kind, const InstructionOperands& o) {
    using K = OperandKind;
    return (kind == K::Rd && o.rd == 0) || (kind == K::Rs && o.rs == 0) || (kind == K::Rt && o.rt == 0);
}

void put_operand(Text& text, OperandKind kind, const InstructionOperands& operands, UnaryOpKind conversion) {
    // Register 0 prints as the literal 0, an int: an unsigned comparison with
    // a negative immediate (sltiu rt, $zero, -1) would otherwise be signed.
    if (conversion == UnaryOpKind::ToU64 && is_register_zero(kind, operands)) {
        return put(text, "(uint64_t)0");
    }
    const Wrapper wrapper = conversion_wrapper(conversion);
    put(text, wrapper.before);
    put_bare_operand(text, kind, operands);
    put(text, wrapper.after);
}

// Chooses the C shape of an operation. The special cases come first because they override the
// table's shape; after them come the function form, the infix form and the two constants. The
// output text matters just for the partial loads.
void put_expression(Text& text, BinaryOpKind kind, const BinaryOperands& inputs, const InstructionOperands& operands,
                    std::string_view output) {
    const BinaryOpText& op = binary_op_texts[static_cast<size_t>(kind)];
    const auto a = [&] { put_operand(text, inputs.operands[0], operands, inputs.conversions[0]); };
    const auto b = [&] { put_operand(text, inputs.operands[1], operands, inputs.conversions[1]); };
    const auto infix = [&] {
        put(text, " ");
        put(text, op.infix);
        put(text, " ");
    };
    using B = BinaryOpKind;
    // Adds an explicit 1 or 0 to the comparison. Against a literal zero this is skipped and the
    // plain a < 0 form further down is used.
    if (kind == B::Less && !is_zero_operand(inputs)) {
        a();
        infix();
        b();
        return put(text, " ? 1 : 0");
    }
    // A test against literal zero shortens to the operand itself: !a for equality here, and a for
    // inequality below.
    if (kind == B::Equal && is_zero_operand(inputs)) {
        put(text, "!");
        return a();
    }
    if (kind == B::NotEqual && is_zero_operand(inputs)) return a();
    // The left and right loads replace part of a register and keep the rest, so the destination is
    // also passed as an input: do_lwl(rdram, ctx->r2, a, b).
    if (kind == B::LoadDoublewordLeft || kind == B::LoadDoublewordRight || kind == B::LoadWordLeft ||
        kind == B::LoadWordRight) {
        put(text, op.function);
        put(text, "(rdram, ");
        put(text, output);
        put(text, ", ");
        a();
        put(text, ", ");
        b();
        return put(text, ")");
    }
    if (!op.function.empty()) {
        put(text, op.function);
        put(text, "(");
        a();
        // Without an infix the operands become two arguments, as in ADD32(a, b). With one they
        // form a single argument, as in S32(a << b).
        if (op.infix.empty()) {
            put(text, ", ");
        } else {
            infix();
        }
        b();
        return put(text, ")");
    }
    if (!op.infix.empty()) {
        a();
        infix();
        return b();
    }
    // The operands are not printed, but an operand without a text is the
    // same internal error here as elsewhere.
    thread_local Text unused;
    unused.clear();
    put_operand(unused, inputs.operands[0], operands, inputs.conversions[0]);
    put_operand(unused, inputs.operands[1], operands, inputs.conversions[1]);
    if (kind == B::True) return put(text, "1");
    if (kind == B::False) return put(text, "0");
    throw std::logic_error("binary kind without text");
}

// Hands out one buffer per thread and clears it on each call. A second call while a statement is
// being built would wipe that statement, so helpers receive the Text as a parameter instead of
// fetching it.
Text& statement_text() {
    thread_local Text text;
    text.clear();
    return text;
}

// A second buffer for the destination operand, separate from statement_text, so that its view
// survives while the statement is assembled.
Text& output_operand_text() {
    thread_local Text text;
    text.clear();
    return text;
}

void write(std::ostream& output, const Text& text) {
    output.write(text.view().data(), static_cast<std::streamsize>(text.view().size()));
}

// The rarer statements: formatted into one buffer, written at once.
template <typename Format, typename... Args>
void print(std::ostream& output, const Format& format, const Args&... args) {
    thread_local fmt::memory_buffer text;
    text.clear();
    fmt::format_to(std::back_inserter(text), format, args...);
    output.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Register 0 is hardwired to zero in MIPS, so a write to it has no effect, and its text 0 could
// not stand left of an assignment. Floating-point outputs are not tested, since f0 is an ordinary
// register.
bool writes_gpr_zero(OperandKind output, const InstructionOperands& operands) {
    return (output == OperandKind::Rd && operands.rd == 0) || (output == OperandKind::Rt && operands.rt == 0) ||
           (output == OperandKind::Rs && operands.rs == 0);
}

}  // namespace

// Initialized at program startup, so static initializers in other source files cannot rely on it
// being filled.
const std::vector<BinaryOpText> binary_op_texts = build_binary_op_texts();

std::string CGenerator::reloc_text(const InstructionOperands& operands) {
    Text& text = statement_text();
    put_reloc(text, operands);
    // Copies the text out, because the shared buffer is cleared by the next statement.
    return to_string(text);
}

std::string CGenerator::operand_text(OperandKind kind, const InstructionOperands& o, UnaryOpKind conversion) {
    Text& text = statement_text();
    put_operand(text, kind, o, conversion);
    return to_string(text);
}

std::string CGenerator::expression_text(BinaryOpKind kind, const BinaryOperands& inputs,
                                        const InstructionOperands& operands, const std::string& output) {
    Text& text = statement_text();
    put_expression(text, kind, inputs, operands, output);
    return to_string(text);
}

void CGenerator::gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) {
    // Drops the whole statement, loads included, when the destination is register 0.
    if (writes_gpr_zero(op.output, operands)) return;
    Text& output = output_operand_text();
    put_operand(output, op.output, operands, UnaryOpKind::None);
    // The view points into the output buffer, which must not change until the statement is
    // written. It is used twice: as the assignment's left side and, for partial loads, as an
    // argument.
    const std::string_view output_view = output.view();
    Text& text = statement_text();
    put(text, output_view);
    put(text, " = ");
    put_expression(text, op.kind, op.operands, operands, output_view);
    put(text, ";\n");
    write(output_, text);
}

void CGenerator::gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) {
    if (writes_gpr_zero(op.output, operands)) return;
    Text& text = statement_text();
    put_operand(text, op.output, operands, UnaryOpKind::None);
    put(text, " = ");
    // The operation itself is the conversion around the input; for ToS32 this prints a line such
    // as ctx->r2 = S32(ctx->r4);
    put_operand(text, op.input, operands, op.kind);
    put(text, ";\n");
    write(output_, text);
}

// The address comes from the instruction's signed immediate and its rs register, whatever the
// store kind. The lambdas append to the shared text, so the order in which they are called is the
// order of the printed arguments.
void CGenerator::gen_store_op(const StoreOperation& op, const InstructionOperands& operands) {
    Text& text = statement_text();
    const auto offset = [&] { put_operand(text, OperandKind::ImmS16, operands, UnaryOpKind::None); };
    const auto base = [&] { put_operand(text, OperandKind::Rs, operands, UnaryOpKind::None); };
    const auto value = [&] { put_operand(text, op.value, operands, UnaryOpKind::None); };
    // For the stores that replace part of a memory word: they take rdram and the value as
    // arguments.
    const auto merging = [&](std::string_view function) {
        put(text, function);
        put(text, "(rdram, ");
        offset();
        put(text, ", ");
        base();
        put(text, ", ");
        value();
        put(text, ");\n");
    };
    // For stores where the macro is the target of an assignment: MEM_W(offset, base) = value;
    const auto plain = [&](std::string_view macro) {
        put(text, macro);
        put(text, "(");
        offset();
        put(text, ", ");
        base();
        put(text, ") = ");
        value();
        put(text, ";\n");
    };
    using S = StoreOpKind;
    switch (op.kind) {
        case S::Sd:
        case S::Sdc1:
            // SD takes the value first, unlike the other forms, and is called instead of assigned
            // to.
            put(text, "SD(");
            value();
            put(text, ", ");
            offset();
            put(text, ", ");
            base();
            put(text, ");\n");
            break;
        case S::Sw:
        case S::Swc1: plain("MEM_W"); break;
        case S::Sh: plain("MEM_H"); break;
        case S::Sb: plain("MEM_B"); break;
        case S::Sdl: merging("do_sdl"); break;
        case S::Sdr: merging("do_sdr"); break;
        case S::Swl: merging("do_swl"); break;
        case S::Swr: merging("do_swr"); break;
        // Throws before the write below, so a failed store leaves nothing in the stream.
        default: throw std::runtime_error("Unhandled store op");
    }
    write(output_, text);
}

void CGenerator::gen_function_begin(const std::string& function_name, size_t) {
    // The locals declared here are the names used later: hi, lo and c1cs by the operand printer,
    // result by the multiplications. They start at zero in each emitted function and are not
    // handed on to callees.
    print(output_,
          FMT_COMPILE("VRT_FUNC void {}(uint8_t* rdram, vrt_context* ctx) {{\n"
                      "    uint64_t hi = 0, lo = 0, result = 0;\n    int c1cs = 0;\n"),
          function_name);
}

void CGenerator::gen_function_end() {
    // The empty statement before the brace gives a label at the very end something to label, as C
    // requires before C23.
    output_ << ";}\n";
}

// The callee is looked up when the generated program runs, by its eight-digit address, as in
// LOOKUP_FUNC(0x80001234)(rdram, ctx);
void CGenerator::gen_call_by_address(uint32_t target_vram) {
    Text& text = statement_text();
    put(text, "LOOKUP_FUNC(");
    put_address(text, target_vram);
    put(text, ")(rdram, ctx);\n");
    write(output_, text);
}

void CGenerator::gen_call_by_register(int gpr) {
    Text& text = statement_text();
    put(text, "LOOKUP_FUNC(");
    put_gpr(text, static_cast<uint32_t>(gpr));
    put(text, ")(rdram, ctx);\n");
    write(output_, text);
}

void CGenerator::gen_call_reference_symbol(const SymbolContext& context, uint16_t section_index, size_t symbol_index,
                                           uint32_t) {
    gen_call_named(context.get_reference_symbol(section_index, symbol_index).name);
}

void CGenerator::gen_call_function(const SymbolContext& context, size_t function_index) {
    // An index past the end throws std::out_of_range before any text is written.
    gen_call_named(context.functions.at(function_index).name);
}

void CGenerator::gen_call_named(const std::string& name) {
    Text& text = statement_text();
    put(text, name);
    put(text, "(rdram, ctx);\n");
    write(output_, text);
}

void CGenerator::gen_goto(const std::string& label) {
    Text& text = statement_text();
    put(text, "    goto ");
    put(text, label);
    put(text, ";\n");
    write(output_, text);
}

void CGenerator::gen_label(const std::string& label) {
    Text& text = statement_text();
    put(text, label);
    put(text, ":\n");
    write(output_, text);
}

void CGenerator::gen_jump_addend(const JumpTable& table, int gpr) {
    // The leading empty statement keeps the declaration from directly
    // following a label, which C17 does not allow.
    Text& text = statement_text();
    // Copies the register into a local, so that the switch still sees this value if later
    // statements overwrite the register. The name carries the jump's address and must match what
    // gen_switch_open prints: both use eight upper-case digits.
    put(text, "; gpr jr_addend_");
    put_hex_digits(text, table.jr_vram, 8);
    put(text, " = ");
    put_gpr(text, static_cast<uint32_t>(gpr));
    put(text, ";\n");
    write(output_, text);
}

void CGenerator::gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) {
    Text& text = statement_text();
    put(text, "if (");
    // A branch has no destination register, hence the empty output. Equality with literal zero
    // gives, for example, if (!ctx->r4) {
    put_expression(text, condition.comparison, condition.operands, operands, "");
    put(text, ") {\n");
    write(output_, text);
}

void CGenerator::gen_branch_close() {
    // Also ends a switch, by way of gen_switch_close.
    output_ << "}\n";
}

void CGenerator::gen_switch_open(const SymbolContext&, const JumpTable& table, int) {
    // The addend is a byte offset into a table of four-byte entries, so shifting by 2 gives the
    // case number: offset 12 selects case 3.
    print(output_, FMT_COMPILE("switch (jr_addend_{:08X} >> 2) {{\n"), table.jr_vram);
}

void CGenerator::gen_switch_case(int case_index, const std::string& target_label) {
    print(output_, FMT_COMPILE("case {}: goto {}; break;\n"), case_index, target_label);
}

void CGenerator::gen_switch_error(uint32_t instruction_vram, uint32_t table_vram) {
    // Catches an index outside the emitted cases and reports the jump and the table by address. It
    // belongs inside the switch, before the closing brace.
    print(output_, FMT_COMPILE("default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n"), instruction_vram, table_vram);
}

void CGenerator::gen_switch_close() {
    gen_branch_close();
}

void CGenerator::gen_return(const SymbolContext& context, size_t) {
    // TRACE_RETURN() is printed without a semicolon, so the macro has to expand to something
    // complete, or to nothing.
    if (context.trace_mode) output_ << "TRACE_RETURN()\n    ";
    output_ << "return;\n";
}

void CGenerator::gen_check_fpu_mode(int fpr) {
    // The trailing spaces indent the statement that follows the check.
    print(output_, FMT_COMPILE("CHECK_FR(ctx, {});\n    "), fpr);
}

void CGenerator::gen_check_nan(int fpr, bool is_double) {
    // No newline follows, so the checked statement continues on the same line.
    print(output_, FMT_COMPILE("NAN_CHECK(ctx->f{}.{}); "), fpr, is_double ? "d" : "fl");
}

void CGenerator::gen_cop0_status_read(int gpr) {
    // A read into register 0 has no effect and emits nothing. Here the register is printed
    // directly, because put_gpr's special case cannot arise.
    if (gpr != 0) print(output_, FMT_COMPILE("ctx->r{} = cop0_status_read(ctx);\n"), gpr);
}

void CGenerator::gen_cop0_status_write(int gpr) {
    Text& text = statement_text();
    put(text, "cop0_status_write(ctx, ");
    put_gpr(text, static_cast<uint32_t>(gpr));
    put(text, ");");
    write(output_, text);
}

void CGenerator::gen_fpu_control_read(int gpr) {
    if (gpr != 0) print(output_, FMT_COMPILE("ctx->r{} = get_cop1_cs();\n"), gpr);
}

void CGenerator::gen_fpu_control_write(int gpr) {
    Text& text = statement_text();
    put(text, "set_cop1_cs(");
    // Register 0 is allowed as a source and prints as 0, which writes zero to the control
    // register.
    put_gpr(text, static_cast<uint32_t>(gpr));
    put(text, ");\n");
    write(output_, text);
}

// Results go to the emitted locals hi and lo, not to a general register, so register 0 needs no
// test: as an input it simply prints 0.
void CGenerator::gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) {
    Text& text = statement_text();
    const auto a = [&] { put_gpr(text, static_cast<uint32_t>(gpr_a)); };
    const auto b = [&] { put_gpr(text, static_cast<uint32_t>(gpr_b)); };
    // prefix a middle b suffix
    const auto call = [&](std::string_view prefix, std::string_view middle, std::string_view suffix) {
        put(text, prefix);
        a();
        put(text, middle);
        b();
        put(text, suffix);
    };
    switch (instruction) {
        case InstrId::cpu_mult:
            // Both factors are widened to 64 bits before the multiplication, so the full product
            // lands in result. 0x10000 times 0x10000 is 0x100000000, which leaves lo = 0 and hi =
            // 1.
            call("result = S64(S32(", ")) * S64(S32(", ")); lo = S32(result >> 0); hi = S32(result >> 32);\n");
            break;
        case InstrId::cpu_multu:
            call("result = U64(U32(", ")) * U64(U32(", ")); lo = S32(result >> 0); hi = S32(result >> 32);\n");
            break;
        // A 64-bit product needs 128 bits, more than result holds, so the macro receives the
        // addresses of lo and hi.
        case InstrId::cpu_dmult: call("DMULT(S64(", "), S64(", "), &lo, &hi);\n"); break;
        case InstrId::cpu_dmultu: call("DMULTU(U64(", "), U64(", "), &lo, &hi);\n"); break;
        // The division macros give the defined results for a zero divisor
        // (and for the most negative value divided by -1) instead of a trap.
        case InstrId::cpu_div: call("DIV32(S32(", "), S32(", "), &lo, &hi);\n"); break;
        case InstrId::cpu_divu: call("DIVU32(U32(", "), U32(", "), &lo, &hi);\n"); break;
        case InstrId::cpu_ddiv: call("DDIV(S64(", "), S64(", "), &lo, &hi);\n"); break;
        case InstrId::cpu_ddivu: call("DDIVU(U64(", "), U64(", "), &lo, &hi);\n"); break;
        default: throw std::logic_error("not a multiplication or division");
    }
    write(output_, text);
}

void CGenerator::gen_syscall(uint32_t instruction_vram) {
    print(output_, FMT_COMPILE("vrt_syscall_handler(rdram, ctx, 0x{:08X});\n"), instruction_vram);
}

void CGenerator::gen_break(uint32_t instruction_vram) {
    // The address is printed in decimal here: 0x80000400 appears as 2147484672.
    print(output_, FMT_COMPILE("do_break({});\n"), instruction_vram);
}

void CGenerator::gen_pause_self() {
    output_ << "pause_self(rdram);\n";
}

void CGenerator::gen_trigger_event(uint32_t event_index) {
    // base_event_index is not among the locals declared at the function's start, so the
    // surrounding generated source must provide it.
    print(output_, FMT_COMPILE("vrt_trigger_event(rdram, ctx, base_event_index + {});\n"), event_index);
}

void CGenerator::gen_comment(const std::string& text) {
    Text& line = statement_text();
    // The text must be a single line; after a newline the rest would be read as code.
    put(line, "// ");
    put(line, text);
    put(line, "\n");
    write(output_, line);
}

bool recompile_function_to_c(const SymbolContext& context, size_t function_index, std::ostream& output,
                             std::span<std::vector<uint32_t>> static_functions_out, bool tag_reference_relocs) {
    CGenerator generator(output);
    // The same stream goes to the generator and to the translation routine. CGenerator holds back
    // no text between calls, so direct writes by that routine fall in the right place among the
    // statements.
    return recompile_function_body(generator, context, function_index, output, static_functions_out,
                                   tag_reference_relocs);
}

}  // namespace Vrc
