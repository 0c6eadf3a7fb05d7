// Table-driven decoder for the R4300 instruction set: MIPS III integer
// instructions, coprocessor-0 moves and the FPU in both register modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Vrc/src/instr_list.h"

namespace Vrc {

// Operand layout of an instruction, for disassembly and field checks.
enum class OperandFormat : uint8_t {
    None, R3, Shift, ShiftV, MulDiv, Div, Rd, Rs, Jalr, Syscall, Break, Trap, TrapImm,
    ImmS, ImmU, Lui, Mem, FpMem, Cop2Mem, Cache, Branch2, BranchRs, Regimm, Jump, Target,
    Cop0Move, Cop1Move, Cop1Ctl, Bc1, Fp3, Fp2, FpCmp, Move, Negu,
};

enum InstrFlag : uint8_t {
    kBranch = 1 << 0,    // conditional branch, b or bal: target = A + 4 + (imm << 2)
    kJump = 1 << 1,      // j, jal, jr, jalr
    kLikely = 1 << 2,    // the delay slot runs only when the branch is taken
    kWritesRd = 1 << 3,  // writes GPR rd
    kWritesRt = 1 << 4,  // writes GPR rt
};

#define VRC_INSTR_ENUM(id, mnemonic, format, flags) cpu_##id,
enum class InstrId : uint16_t { VRC_INSTR_LIST(VRC_INSTR_ENUM) count };
#undef VRC_INSTR_ENUM

struct InstrDescription {
    std::string_view mnemonic;
    OperandFormat format;
    uint8_t flags;
};

// Indexed by InstrId; read on every decode, so the look-up is inline.
extern const InstrDescription instr_descriptions[static_cast<size_t>(InstrId::count)];

inline const InstrDescription& describe(InstrId id) {
    return instr_descriptions[static_cast<size_t>(id)];
}

// One decoded instruction word at its address.
class Instruction {
public:
    Instruction() = default;
    Instruction(uint32_t word, uint32_t vram);

    InstrId id() const { return id_; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }
    std::string_view mnemonic() const { return describe(id_).mnemonic; }
    bool is_valid() const { return id_ != InstrId::cpu_invalid; }

    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return rd(); }
    uint32_t ft() const { return rt(); }
    uint32_t fd() const { return sa(); }
    uint16_t imm16() const { return static_cast<uint16_t>(word_); }
    int32_t simm16() const { return static_cast<int16_t>(word_); }

    bool is_branch() const { return describe(id_).flags & kBranch; }
    bool is_likely() const { return describe(id_).flags & kLikely; }
    bool writes_rd() const { return describe(id_).flags & kWritesRd; }
    bool writes_rt() const { return describe(id_).flags & kWritesRt; }
    // j and jal: the 26-bit index in the current 256 MiB region.
    bool is_jump_with_target() const { return id_ == InstrId::cpu_j || id_ == InstrId::cpu_jal; }
    // Target of a branch or of j/jal.
    uint32_t target() const {
        if (is_jump_with_target()) return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
        return vram_ + 4 + (static_cast<uint32_t>(simm16()) << 2);
    }

    // "mnemonic operands"; branch and jump targets as 0xXXXXXXXX.
    std::string disassemble() const;
    // The same with the target of a branch or j printed as a label "L_XXXXXXXX".
    std::string disassemble_with_labels() const;

private:
    std::string disassemble_impl(bool labels) const;
    uint32_t word_ = 0;
    uint32_t vram_ = 0;
    InstrId id_ = InstrId::cpu_invalid;
};

// Turns off the pseudo forms beqz, bnez, move, not and bal for every later
// decode in the process (b, negu and nop stay). Called once before any code
// is recompiled.
void disable_pseudo_instructions();
// The current setting (true until disable_pseudo_instructions is called).
bool pseudo_instructions_enabled();
// For tests: turn the optional pseudo forms back on or off.
void set_pseudo_instructions(bool enabled);

// ABI name of a general-purpose register, "$zero" to "$ra".
std::string_view gpr_name(uint32_t reg);

}  // namespace Vrc
