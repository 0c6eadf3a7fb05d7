// Finds the jump tables of a function: a dense switch compiled into a table
// of code addresses, loaded with lw and jumped through with jr.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Vrc/src/decoder.h"
#include "Vrc/src/symbol_context.h"

namespace Vrc {

struct JumpTable {
    uint32_t vram;
    uint32_t addend_reg;
    uint32_t rom;
    uint32_t lw_vram;
    uint32_t addu_vram;
    uint32_t jr_vram;
    uint16_t section_index;
    std::optional<uint32_t> got_offset;
    std::vector<uint32_t> entries;
};

// Tracked state of one register or stack slot; a cleared state is all zero.
struct RegisterState {
    uint32_t lui_value = 0;
    int32_t addiu_value = 0;
    uint32_t add_vram = 0;
    uint8_t add_reg = 0;
    uint32_t got_offset = 0;
    bool has_lui = false;
    bool has_addiu = false;
    bool has_add = false;
    bool has_got_load = false;
    uint32_t load_vram = 0;
    uint32_t load_add_vram = 0;
    uint32_t load_address = 0;
    uint8_t load_add_reg = 0;
    bool is_table_entry = false;
    bool is_got_table_entry = false;
};

// Appends the function's tables to tables, sorted by vram. False when the
// function cannot be recompiled (a message was printed).
bool analyze_jump_tables(const SymbolContext& context, const Function& function,
                         const std::vector<Instruction>& instructions, std::vector<JumpTable>& tables);

// One step of the analysis; false only for a bad stack offset.
bool track_register_state(const Instruction& instruction, const Function& function, std::vector<JumpTable>& tables,
                          RegisterState (&registers)[32], std::vector<RegisterState>& stack_states,
                          bool section_has_got);

}  // namespace Vrc
