/*
 * Decodes 32-bit MIPS instruction words to instruction ids and prints them as assembly. Decoding
 * picks a table by the primary opcode, indexes it with another field of the word, rejects words
 * with bits set that the operand format requires to be zero, and then may swap the id for a pseudo
 * form such as move. Printing follows the operand format of the final id, so the pseudo choice
 * also decides which operands appear. A process-wide switch controls part of the pseudo forms; it
 * takes effect at construction, and existing instructions keep their id.
 */
#include "Vrc/src/decoder.h"

#include <fmt/format.h>

#include <array>
#include <atomic>

namespace Vrc {

// The id argument is dropped here, so an entry's position in the list is what ties it to an
// InstrId.
#define VRC_INSTR_DESC(id, mnemonic, format, flags) InstrDescription{mnemonic, OperandFormat::format, flags},
constexpr InstrDescription instr_descriptions[] = {VRC_INSTR_LIST(VRC_INSTR_DESC)};
#undef VRC_INSTR_DESC
// Catches a list whose length differs from the enum, but not one in a different order.
static_assert(std::size(instr_descriptions) == static_cast<size_t>(InstrId::count));

namespace {

using I = InstrId;
using Table64 = std::array<InstrId, 64>;
using Table32 = std::array<InstrId, 32>;

// Fills a table from (index, id) pairs, with gaps set to cpu_invalid. The tables here are
// constexpr, so an index outside the array fails to compile; for an index listed twice the later
// pair wins.
template <size_t N>
constexpr std::array<InstrId, N> make_table(std::initializer_list<std::pair<int, InstrId>> entries) {
    std::array<InstrId, N> table{};
    // Needed because value-initialized entries would otherwise be the enumerator with value 0.
    table.fill(I::cpu_invalid);
    for (const auto& [index, id] : entries) table[index] = id;
    return table;
}

// Primary opcode (bits 26-31); SPECIAL, REGIMM, COP0 and COP1 go to sub-tables.
constexpr Table64 primary = make_table<64>({
    {2, I::cpu_j}, {3, I::cpu_jal}, {4, I::cpu_beq}, {5, I::cpu_bne}, {6, I::cpu_blez},
    {7, I::cpu_bgtz}, {8, I::cpu_addi}, {9, I::cpu_addiu}, {10, I::cpu_slti}, {11, I::cpu_sltiu},
    {12, I::cpu_andi}, {13, I::cpu_ori}, {14, I::cpu_xori}, {15, I::cpu_lui}, {20, I::cpu_beql},
    {21, I::cpu_bnel}, {22, I::cpu_blezl}, {23, I::cpu_bgtzl}, {24, I::cpu_daddi},
    {25, I::cpu_daddiu}, {26, I::cpu_ldl}, {27, I::cpu_ldr}, {32, I::cpu_lb}, {33, I::cpu_lh},
    {34, I::cpu_lwl}, {35, I::cpu_lw}, {36, I::cpu_lbu}, {37, I::cpu_lhu}, {38, I::cpu_lwr},
    {39, I::cpu_lwu}, {40, I::cpu_sb}, {41, I::cpu_sh}, {42, I::cpu_swl}, {43, I::cpu_sw},
    {44, I::cpu_sdl}, {45, I::cpu_sdr}, {46, I::cpu_swr}, {47, I::cpu_cache}, {48, I::cpu_ll},
    {49, I::cpu_lwc1}, {50, I::cpu_lwc2}, {52, I::cpu_lld}, {53, I::cpu_ldc1}, {54, I::cpu_ldc2},
    {55, I::cpu_ld}, {56, I::cpu_sc}, {57, I::cpu_swc1}, {58, I::cpu_swc2}, {60, I::cpu_scd},
    {61, I::cpu_sdc1}, {62, I::cpu_sdc2}, {63, I::cpu_sd},
});

// SPECIAL function field (bits 0-5).
constexpr Table64 special = make_table<64>({
    {0, I::cpu_sll}, {2, I::cpu_srl}, {3, I::cpu_sra}, {4, I::cpu_sllv}, {6, I::cpu_srlv},
    {7, I::cpu_srav}, {8, I::cpu_jr}, {9, I::cpu_jalr}, {12, I::cpu_syscall}, {13, I::cpu_break_},
    {15, I::cpu_sync}, {16, I::cpu_mfhi}, {17, I::cpu_mthi}, {18, I::cpu_mflo}, {19, I::cpu_mtlo},
    {20, I::cpu_dsllv}, {22, I::cpu_dsrlv}, {23, I::cpu_dsrav}, {24, I::cpu_mult},
    {25, I::cpu_multu}, {26, I::cpu_div}, {27, I::cpu_divu}, {28, I::cpu_dmult},
    {29, I::cpu_dmultu}, {30, I::cpu_ddiv}, {31, I::cpu_ddivu}, {32, I::cpu_add}, {33, I::cpu_addu},
    {34, I::cpu_sub}, {35, I::cpu_subu}, {36, I::cpu_and_}, {37, I::cpu_or_}, {38, I::cpu_xor_},
    {39, I::cpu_nor}, {42, I::cpu_slt}, {43, I::cpu_sltu}, {44, I::cpu_dadd}, {45, I::cpu_daddu},
    {46, I::cpu_dsub}, {47, I::cpu_dsubu}, {48, I::cpu_tge}, {49, I::cpu_tgeu}, {50, I::cpu_tlt},
    {51, I::cpu_tltu}, {52, I::cpu_teq}, {54, I::cpu_tne}, {56, I::cpu_dsll}, {58, I::cpu_dsrl},
    {59, I::cpu_dsra}, {60, I::cpu_dsll32}, {62, I::cpu_dsrl32}, {63, I::cpu_dsra32},
});

// REGIMM rt field (bits 16-20).
constexpr Table32 regimm = make_table<32>({
    {0, I::cpu_bltz}, {1, I::cpu_bgez}, {2, I::cpu_bltzl}, {3, I::cpu_bgezl}, {8, I::cpu_tgei},
    {9, I::cpu_tgeiu}, {10, I::cpu_tlti}, {11, I::cpu_tltiu}, {12, I::cpu_teqi}, {14, I::cpu_tnei},
    {16, I::cpu_bltzal}, {17, I::cpu_bgezal}, {18, I::cpu_bltzall}, {19, I::cpu_bgezall},
});

// COP0 rs field; rs = 16 selects the function table.
constexpr Table32 cop0 = make_table<32>({
    {0, I::cpu_mfc0}, {1, I::cpu_dmfc0}, {4, I::cpu_mtc0}, {5, I::cpu_dmtc0},
});
// Reached when rs is 16, where the low six bits choose the operation.
constexpr Table64 cop0_function = make_table<64>({
    {1, I::cpu_tlbr}, {2, I::cpu_tlbwi}, {6, I::cpu_tlbwr}, {8, I::cpu_tlbp}, {24, I::cpu_eret},
});

// COP1 rs field; 8 selects the branches (by rt), 16/17/20/21 the formats.
constexpr Table32 cop1 = make_table<32>({
    {0, I::cpu_mfc1}, {1, I::cpu_dmfc1}, {2, I::cpu_cfc1}, {4, I::cpu_mtc1}, {5, I::cpu_dmtc1},
    {6, I::cpu_ctc1},
});
// Indexed by the full five-bit rt field, so a branch on a condition code other than 0 has rt of 4
// or more and decodes as invalid.
constexpr Table32 cop1_branch = make_table<32>({
    {0, I::cpu_bc1f}, {1, I::cpu_bc1t}, {2, I::cpu_bc1fl}, {3, I::cpu_bc1tl},
});

// Entries common to single and double precision; the suffix f is pasted onto each id. Indices 32
// and 33, the conversions to single and to double, are left out because a format has no conversion
// to itself.
#define VRC_FP_TABLE(f)                                                                            \
    make_table<64>({                                                                               \
        {0, I::cpu_add_##f}, {1, I::cpu_sub_##f}, {2, I::cpu_mul_##f}, {3, I::cpu_div_##f},        \
        {4, I::cpu_sqrt_##f}, {5, I::cpu_abs_##f}, {6, I::cpu_mov_##f}, {7, I::cpu_neg_##f},       \
        {8, I::cpu_round_l_##f}, {9, I::cpu_trunc_l_##f}, {10, I::cpu_ceil_l_##f},                 \
        {11, I::cpu_floor_l_##f}, {12, I::cpu_round_w_##f}, {13, I::cpu_trunc_w_##f},              \
        {14, I::cpu_ceil_w_##f}, {15, I::cpu_floor_w_##f}, {36, I::cpu_cvt_w_##f},                 \
        {37, I::cpu_cvt_l_##f}, {48, I::cpu_c_f_##f}, {49, I::cpu_c_un_##f}, {50, I::cpu_c_eq_##f}, \
        {51, I::cpu_c_ueq_##f}, {52, I::cpu_c_olt_##f}, {53, I::cpu_c_ult_##f},                    \
        {54, I::cpu_c_ole_##f}, {55, I::cpu_c_ule_##f}, {56, I::cpu_c_sf_##f},                     \
        {57, I::cpu_c_ngle_##f}, {58, I::cpu_c_seq_##f}, {59, I::cpu_c_ngl_##f},                   \
        {60, I::cpu_c_lt_##f}, {61, I::cpu_c_nge_##f}, {62, I::cpu_c_le_##f},                      \
        {63, I::cpu_c_ngt_##f},                                                                    \
    })

constexpr Table64 cop1_single = [] {
    Table64 table = VRC_FP_TABLE(s);
    // 33 converts to double, so it belongs to the single table; the double table gets 32 instead.
    table[33] = I::cpu_cvt_d_s;
    return table;
}();
constexpr Table64 cop1_double = [] {
    Table64 table = VRC_FP_TABLE(d);
    table[32] = I::cpu_cvt_s_d;
    return table;
}();
#undef VRC_FP_TABLE
// The integer formats support nothing but conversion to the two floating-point formats.
constexpr Table64 cop1_word = make_table<64>({{32, I::cpu_cvt_s_w}, {33, I::cpu_cvt_d_w}});
constexpr Table64 cop1_long = make_table<64>({{32, I::cpu_cvt_s_l}, {33, I::cpu_cvt_d_l}});

// Bits an operand format requires to be zero.
constexpr uint32_t zero_bits(OperandFormat format, InstrId id) {
    switch (format) {
        case OperandFormat::R3:
        case OperandFormat::ShiftV: return 0x000007C0;
        case OperandFormat::Shift: return 0x03E00000;
        case OperandFormat::MulDiv:
        case OperandFormat::Div: return 0x0000FFC0;
        case OperandFormat::Rd: return 0x03FF07C0;
        case OperandFormat::Rs: return 0x001FFFC0;
        case OperandFormat::Jalr: return 0x001F07C0;
        case OperandFormat::Lui: return 0x03E00000;
        case OperandFormat::BranchRs: return 0x001F0000;
        case OperandFormat::Cop0Move:
        case OperandFormat::Cop1Move:
        case OperandFormat::Cop1Ctl: return 0x000007FF;
        case OperandFormat::Fp2: return 0x001F0000;
        case OperandFormat::FpCmp: return 0x000007C0;
        case OperandFormat::None:
            if (id == I::cpu_sync) return 0x03FFFFC0;
            // The range test relies on the TLB instructions and eret being neighbours in the enum.
            // Bit 25 is left out of the mask, unlike for sync, because rs = 16 sets it in these
            // words.
            if (id >= I::cpu_tlbr && id <= I::cpu_eret) return 0x01FFFFC0;
            return 0;
        default: return 0;
    }
}

// zero_bits of every instruction id, looked up once per decode.
constexpr auto zero_masks = [] {
    std::array<uint32_t, static_cast<size_t>(I::count)> masks{};
    for (size_t i = 0; i < masks.size(); ++i) masks[i] = zero_bits(instr_descriptions[i].format, static_cast<I>(i));
    return masks;
}();

// Shared by all threads. Being atomic makes a change during decoding well defined, but threads may
// notice it at different moments.
std::atomic<bool> pseudo_enabled{true};

// Finds the base instruction from the fields alone. The shifts and masks keep six-bit values below
// 64 and five-bit values below 32, which are the table sizes, so no bounds checks are needed. For
// 0x27BDFFE0 the opcode is 9, and primary[9] gives cpu_addiu.
InstrId lookup(uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const uint32_t funct = word & 63;
    switch (op) {
        case 0: return special[funct];
        case 1: return regimm[rt];
        // For COP0 the value rs = 16 means that the function field decides; other values are moves
        // or invalid.
        case 16: return rs == 16 ? cop0_function[funct] : cop0[rs];
        case 17:
            switch (rs) {
                case 8: return cop1_branch[rt];
                case 16: return cop1_single[funct];
                case 17: return cop1_double[funct];
                case 20: return cop1_word[funct];
                case 21: return cop1_long[funct];
                // The remaining rs values are register moves, or invalid where the table has no
                // entry.
                default: return cop1[rs];
            }
        default: return primary[op];
    }
}

// Applies the pseudo forms to a decoded base instruction.
InstrId pseudo_form(InstrId id, uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    // The all-zero word decodes as sll with zero operands, so it has to be caught by its value.
    // This test and the next two apply even when the pseudo forms are switched off.
    if (word == 0) return I::cpu_nop;
    // Comparing register 0 with itself holds in every case, so the branch is unconditional. It
    // must be tested before the beqz case below, which would also match rt = 0.
    if (id == I::cpu_beq && rs == 0 && rt == 0) return I::cpu_b;
    // Subtracting from register 0 negates rt.
    if (id == I::cpu_subu && rs == 0) return I::cpu_negu;
    // Relaxed order is enough, since no other data depends on the flag.
    if (!pseudo_enabled.load(std::memory_order_relaxed)) return id;
    switch (id) {
        case I::cpu_addu:
        case I::cpu_or_:
        // Adding zero or OR-ing with zero copies rs. Only rt is examined, so a copy written with
        // rs = 0 and a nonzero rt keeps its base id.
        case I::cpu_daddu: return rt == 0 ? I::cpu_move : id;
        case I::cpu_nor: return rt == 0 ? I::cpu_not_ : id;
        case I::cpu_beq: return rt == 0 ? I::cpu_beqz : id;
        case I::cpu_bne: return rt == 0 ? I::cpu_bnez : id;
        // Register 0 is always at least zero, so this branch and link is taken every time.
        case I::cpu_bgezal: return rs == 0 ? I::cpu_bal : id;
        default: return id;
    }
}

constexpr std::string_view gpr_names[32] = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2",
    "$t3",   "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5",
    "$s6",   "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra",
};

}  // namespace

std::string_view gpr_name(uint32_t reg) {
    // The mask keeps the index in range, so 33 gives the same name as 1. The view refers to static
    // storage and stays valid.
    return gpr_names[reg & 31];
}

void disable_pseudo_instructions() {
    pseudo_enabled.store(false);
}
bool pseudo_instructions_enabled() {
    return pseudo_enabled.load();
}
// Together with pseudo_instructions_enabled this lets a caller save the setting, change it and put
// it back.
void set_pseudo_instructions(bool enabled) {
    pseudo_enabled.store(enabled);
}

// Decoding happens once, here. The word is kept even if it turns out invalid, because the
// disassembly then prints it.
Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram) {
    InstrId id = lookup(word);
    // Uses the mask of the base id, so it has to run before the pseudo step, which can change the
    // format. For an R3 word ending in 0x061, 0x061 & 0x7C0 is 0x40, so the id becomes invalid.
    if ((word & zero_masks[static_cast<size_t>(id)]) != 0) id = I::cpu_invalid;
    id_ = id == I::cpu_invalid ? id : pseudo_form(id, word);
}

std::string Instruction::disassemble() const {
    return disassemble_impl(false);
}
std::string Instruction::disassemble_with_labels() const {
    return disassemble_impl(true);
}

namespace {

// Works like a plain hexadecimal formatter with zero padding. The caller passes the digit set to
// choose the case, and min_digits must not exceed the eight characters of the buffer.
void append_hex(std::string& text, uint32_t value, int min_digits, const char* digits) {
    char chars[8];
    int count = 0;
    do {
        chars[7 - count++] = digits[value & 15];
        value >>= 4;
    } while (value != 0 || count < min_digits);
    text.append(chars + 8 - count, static_cast<size_t>(count));
}

}  // namespace

// Built by appending to one string: the disassembly is printed for every
// instruction the C generator translates.
std::string Instruction::disassemble_impl(bool labels) const {
    const InstrDescription& desc = describe(id_);
    std::string text;
    text.reserve(48);
    text.append(desc.mnemonic);
    text.push_back(' ');
    // Remembered so that the end of the function can tell whether an operand was printed.
    const size_t operands_start = text.size();
    const auto put = [&](std::string_view part) { text.append(part); };
    const auto g = [&](uint32_t reg) { text.append(gpr_name(reg)); };
    const auto dec = [&](int64_t value) {
        const fmt::format_int digits(value);
        text.append(digits.data(), digits.size());
    };
    const auto hex = [&](uint32_t value) {  // 0x{:x}
        put("0x");
        append_hex(text, value, 1, "0123456789abcdef");
    };
    const auto address = [&](uint32_t value) {  // 0x{:08X}
        put("0x");
        append_hex(text, value, 8, "0123456789ABCDEF");
    };
    // With labels the target prints as L_80001234, otherwise as 0x80001234. Both use eight
    // upper-case digits, so equal targets give equal text.
    const auto branch_target = [&] {
        if (!labels) return address(target());
        put("L_");
        append_hex(text, target(), 8, "0123456789ABCDEF");
    };
    const auto memory = [&] {  // offset(base)
        dec(simm16());
        put("(");
        g(rs());
        put(")");
    };
    const auto fpr = [&](uint32_t reg) {
        put("$f");
        dec(reg);
    };
    switch (desc.format) {
        case OperandFormat::None:
            // An undecodable word is shown as its raw value, so no information is lost; the other
            // instructions of this format print no operands.
            if (id_ == I::cpu_invalid) address(word_);
            break;
        case OperandFormat::R3:
            g(rd()), put(", "), g(rs()), put(", "), g(rt());
            break;
        case OperandFormat::Shift:
            g(rd()), put(", "), g(rt()), put(", "), hex(sa());
            break;
        case OperandFormat::ShiftV:
            g(rd()), put(", "), g(rt()), put(", "), g(rs());
            break;
        case OperandFormat::MulDiv: g(rs()), put(", "), g(rt()); break;
        // The leading $zero is fixed text and does not come from a field of the word.
        case OperandFormat::Div: put("$zero, "), g(rs()), put(", "), g(rt()); break;
        case OperandFormat::Rd: g(rd()); break;
        case OperandFormat::Rs: g(rs()); break;
        case OperandFormat::Jalr:
            // Register 31 is the usual link register and is left out; another one is printed
            // before the target register.
            if (rd() != 31) g(rd()), put(", ");
            g(rs());
            break;
        case OperandFormat::Syscall: {
            // The code takes bits 6 to 25 and is omitted when zero.
            const uint32_t code = (word_ >> 6) & 0xFFFFF;
            if (code != 0) hex(code);
            break;
        }
        case OperandFormat::Break: {
            const uint32_t code1 = (word_ >> 16) & 0x3FF;
            const uint32_t code2 = (word_ >> 6) & 0x3FF;
            // The second code cannot stand alone, so the first is printed with it even when zero.
            // The word 0x000001CD has code1 = 0 and code2 = 7 and prints 0x0, 0x7.
            if (code2 != 0) hex(code1), put(", "), hex(code2);
            else if (code1 != 0) hex(code1);
            break;
        }
        case OperandFormat::Trap: {
            const uint32_t code = (word_ >> 6) & 0x3FF;
            g(rs()), put(", "), g(rt());
            if (code != 0) put(", "), hex(code);
            break;
        }
        case OperandFormat::TrapImm: g(rs()), put(", "), dec(simm16()); break;
        case OperandFormat::ImmS: g(rt()), put(", "), g(rs()), put(", "), dec(simm16()); break;
        case OperandFormat::ImmU: g(rt()), put(", "), g(rs()), put(", "), hex(imm16()); break;
        case OperandFormat::Lui: g(rt()), put(", "), hex(imm16()); break;
        case OperandFormat::Mem: g(rt()), put(", "), memory(); break;
        case OperandFormat::FpMem: fpr(ft()), put(", "), memory(); break;
        case OperandFormat::Cop2Mem: put("$"), dec(rt()), put(", "), memory(); break;
        // The rt field holds the cache operation here, not a register, so it is printed as a
        // number.
        case OperandFormat::Cache: hex(rt()), put(", "), memory(); break;
        case OperandFormat::Branch2: g(rs()), put(", "), g(rt()), put(", "), branch_target(); break;
        case OperandFormat::BranchRs:
        case OperandFormat::Regimm: g(rs()), put(", "), branch_target(); break;
        case OperandFormat::Jump:
            // A jal shows its callee's address; a j is a branch within the function.
            if (id_ == I::cpu_j) branch_target();
            else address(target());
            break;
        case OperandFormat::Target:
        case OperandFormat::Bc1: branch_target(); break;
        case OperandFormat::Cop0Move: g(rt()), put(", $"), dec(rd()); break;
        case OperandFormat::Cop1Move: g(rt()), put(", "), fpr(fs()); break;
        case OperandFormat::Cop1Ctl: g(rt()), put(", $"), dec(fs()); break;
        case OperandFormat::Fp3: fpr(fd()), put(", "), fpr(fs()), put(", "), fpr(ft()); break;
        case OperandFormat::Fp2: fpr(fd()), put(", "), fpr(fs()); break;
        case OperandFormat::FpCmp: fpr(fs()), put(", "), fpr(ft()); break;
        // Leaves out rt, which is register 0 in this form; Negu likewise leaves out rs.
        case OperandFormat::Move: g(rd()), put(", "), g(rs()); break;
        case OperandFormat::Negu: g(rd()), put(", "), g(rt()); break;
    }
    // Removes the space after the mnemonic when no operand followed, as for a syscall with code 0.
    if (text.size() == operands_start) text.pop_back();
    return text;
}

}  // namespace Vrc
