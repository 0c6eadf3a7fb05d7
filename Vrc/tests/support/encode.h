// Encoders for the few instructions hand-written test code uses, and a
// one-function context built from them.
#pragma once

#include <cstdint>
#include <vector>

#include "Vrc/src/symbol_context.h"

namespace vrc_test::mips {

constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
constexpr uint32_t nop() { return 0; }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, static_cast<int32_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, imm); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 33); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 37); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0); }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(35, base, rt, offset); }
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(43, base, rt, offset); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rs) { return r_type(rs, 0, 31, 0, 9); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset_words) { return i_type(4, rs, rt, offset_words); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset_words) { return i_type(5, rs, rt, offset_words); }
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t offset_words) { return i_type(20, rs, rt, offset_words); }
constexpr uint32_t bgezal(uint32_t rs, int32_t offset_words) { return i_type(1, rs, 17, offset_words); }
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t syscall() { return 12; }

// A context with one section at vram holding one function made of code,
// followed in rom (not in the function) by data words.
Vrc::SymbolContext one_function_context(uint32_t vram, const std::vector<uint32_t>& code,
                                        const std::vector<uint32_t>& data = {});

// Appends a function to section 0 of a context (its words placed in rom).
size_t add_function(Vrc::SymbolContext& context, uint32_t vram, const std::vector<uint32_t>& code,
                    const std::string& name);

}  // namespace vrc_test::mips
