/*
 * Walks a function's MIPS instructions in order, recognises the register pattern that ends in a
 * jump through a table of code addresses, and reads that table's entries from the ROM.
 * track_register_state keeps a state for each register and for stack slots, so an address built
 * from lui, addiu, addu and lw can be followed through copies and spills until a jr uses it.
 * analyze_jump_tables runs that pass, completes addresses that go through the GOT, sorts the
 * tables by address and then sizes them. The pass is linear and does not follow branches.
 */
#include "Vrc/src/jump_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace Vrc {
namespace {

constexpr uint32_t reg_gp = 28;
constexpr uint32_t reg_sp = 29;
constexpr uint32_t reg_ra = 31;

// The big-endian word at offset in rom, if all four bytes lie inside it.
std::optional<uint32_t> rom_word(const std::vector<uint8_t>& rom, uint64_t offset) {
    // Testing offset first keeps the subtraction from wrapping. With a 10-byte rom, offset 6
    // leaves four bytes and is read, while offset 7 leaves three and gives nullopt.
    if (offset > rom.size() || rom.size() - offset < 4) return std::nullopt;
    return static_cast<uint32_t>(rom[offset]) << 24 | static_cast<uint32_t>(rom[offset + 1]) << 16 |
           static_cast<uint32_t>(rom[offset + 2]) << 8 | rom[offset + 3];
}

// The stack slot of an $sp-relative access, after the offset checks.
RegisterState* stack_slot(std::vector<RegisterState>& stack_states, int32_t offset, bool is_store) {
    if (offset % 4 != 0) {
        if (is_store) fmt::print(stderr, "Invalid alignment on offset for sw to stack: {}\n", offset);
        else fmt::print(stderr, "Invalid alignment on offset for lw from stack: {}\n", offset);
        return nullptr;
    }
    if (offset < 0) {
        if (is_store) fmt::print(stderr, "Negative offset for sw to stack: {}\n", offset);
        else fmt::print(stderr, "Negative offset for lw from stack: {}\n", offset);
        return nullptr;
    }
    const size_t slot = static_cast<size_t>(offset / 4);
    // A slot covers four bytes, so offset 0x14 is slot 5 and grows the vector to six. New slots
    // start cleared, so loading one that was not stored before yields no known value. Growing can
    // move the vector, so a returned pointer holds only until the next call.
    if (stack_states.size() <= slot) stack_states.resize(slot + 1);
    return &stack_states[slot];
}

// Keeps the operand that carries part of a table address and treats the other as the index. The
// cases are tried in order; if none picks an operand, as when both hold a lui value, rd ends up
// cleared.
void track_addu(const Instruction& instruction, RegisterState (&registers)[32]) {
    const uint32_t rd = instruction.rd(), rs = instruction.rs(), rt = instruction.rt();
    const RegisterState& a = registers[rs];
    const RegisterState& b = registers[rt];
    const auto added = [&](const RegisterState& state, uint32_t other_reg) {
        // Copying the state lets the lui, addiu or GOT values survive the addition. The register
        // on the other side is the index and later becomes the table's addend_reg.
        RegisterState result = state;
        result.add_vram = instruction.vram();
        result.add_reg = static_cast<uint8_t>(other_reg);
        result.has_add = true;
        return result;
    };
    RegisterState result;
    if (a.has_got_load != b.has_got_load) {
        result = a.has_got_load ? added(a, rt) : added(b, rs);
    } else if ((rs == reg_gp || rt == reg_gp) && a.is_got_table_entry != b.is_got_table_entry) {
        // An entry loaded from a GOT table is an offset that gets $gp added before the jump, so
        // the sum still counts as the table entry.
        result = a.is_got_table_entry ? a : b;
    } else if (a.has_lui != b.has_lui) {
        result = a.has_lui ? added(a, rt) : added(b, rs);
    } else if (rs == 0) {
        result = b;
    } else if (rt == 0) {
        result = a;
    }
    // Stored last because a and b refer into registers, and rd may be the same register as rs or
    // rt.
    registers[rd] = result;
}

void track_lw(const Instruction& instruction, RegisterState (&registers)[32], bool section_has_got) {
    const uint32_t rs = instruction.rs(), rt = instruction.rt();
    const RegisterState base = registers[rs];
    const int32_t imm = instruction.simm16();
    RegisterState result;
    if (base.has_lui && base.has_add) {
        // The low half of the address may come from an addiu or from the load's own offset, not
        // from both. lui 0x8010 with addiu 0x1230 and offset 0 gives 0x80101230; lui 0x8010 with
        // offset -0x10 and no addiu gives 0x800FFFF0.
        if (imm == 0 || !base.has_addiu) {
            result.load_vram = instruction.vram();
            result.load_add_vram = base.add_vram;
            result.load_address =
                base.lui_value + static_cast<uint32_t>(imm == 0 ? base.addiu_value : imm);
            result.load_add_reg = base.add_reg;
            result.is_table_entry = true;
        }
    } else if (base.has_got_load && base.has_add) {
        result.got_offset = base.got_offset;
        result.load_vram = instruction.vram();
        result.load_add_vram = base.add_vram;
        // Just the low part of the address is known here; analyze_jump_tables adds the section
        // address and the GOT word.
        result.load_address = instruction.imm16();
        result.load_add_reg = base.add_reg;
        result.is_got_table_entry = true;
    } else if (rs == reg_gp && section_has_got) {
        result.got_offset = instruction.imm16();
        result.has_got_load = true;
    }
    registers[rt] = result;
}

// Most functions have no jump through a register other than $ra and no stack
// access the tracking would refuse: then the tracking can find no table and
// cannot fail, and is skipped.
bool needs_tracking(const std::vector<Instruction>& instructions) {
    for (const Instruction& instruction : instructions) {
        switch (instruction.id()) {
            case InstrId::cpu_jr:
                if (instruction.rs() != reg_ra) return true;
                break;
            case InstrId::cpu_lw:
            case InstrId::cpu_sw:
                // Has to match the offsets that stack_slot refuses, or a function would skip the
                // failure that tracking reports.
                if (instruction.rs() == reg_sp && (instruction.simm16() < 0 || instruction.simm16() % 4 != 0)) {
                    return true;
                }
                break;
            default: break;
        }
    }
    return false;
}

}  // namespace

// Must be called in instruction order with the same registers, stack_states and tables, since a
// step builds on the states left by earlier ones.
bool track_register_state(const Instruction& instruction, const Function& function, std::vector<JumpTable>& tables,
                          RegisterState (&registers)[32], std::vector<RegisterState>& stack_states,
                          bool section_has_got) {
    (void)function;
    const uint32_t rd = instruction.rd(), rs = instruction.rs(), rt = instruction.rt();
    switch (instruction.id()) {
        case InstrId::cpu_lui:
            registers[rt] = RegisterState{};
            registers[rt].lui_value = static_cast<uint32_t>(instruction.imm16()) << 16;
            registers[rt].has_lui = true;
            break;
        case InstrId::cpu_addiu: {
            RegisterState state = registers[rs];
            // Works on a copy, so rs and rt may be the same register. addiu_value has room for one
            // low half, so a second addiu on the same value clears the state.
            if (state.has_addiu) {
                state = RegisterState{};
            } else {
                state.addiu_value = instruction.simm16();
                state.has_addiu = true;
            }
            registers[rt] = state;
            break;
        }
        case InstrId::cpu_addu: track_addu(instruction, registers); break;
        case InstrId::cpu_or_:
        case InstrId::cpu_daddu:
        case InstrId::cpu_move:
            // With $zero as one operand these instructions are plain copies, so the state moves
            // along.
            if (rs == 0) registers[rd] = registers[rt];
            else if (rt == 0) registers[rd] = registers[rs];
            else registers[rd] = RegisterState{};
            break;
        case InstrId::cpu_lw:
            if (rs == reg_sp) {
                RegisterState* slot = stack_slot(stack_states, instruction.simm16(), false);
                if (slot == nullptr) return false;
                registers[rt] = *slot;
            } else {
                track_lw(instruction, registers, section_has_got);
            }
            break;
        case InstrId::cpu_sw:
            if (rs == reg_sp) {
                RegisterState* slot = stack_slot(stack_states, instruction.simm16(), true);
                if (slot == nullptr) return false;
                *slot = registers[rt];
            }
            break;
        case InstrId::cpu_jr: {
            if (rs == reg_ra) break;
            const RegisterState& state = registers[rs];
            if (!state.is_table_entry && !state.is_got_table_entry) break;
            JumpTable table{};
            table.vram = state.load_address;
            table.addend_reg = state.load_add_reg;
            table.lw_vram = state.load_vram;
            table.addu_vram = state.load_add_vram;
            table.jr_vram = instruction.vram();
            // A set got_offset tells analyze_jump_tables that vram is still incomplete.
            if (!state.is_table_entry) table.got_offset = state.got_offset;
            tables.push_back(std::move(table));
            break;
        }
        default:
            // An untracked instruction that overwrites a register must clear its state, or a later
            // jr could be matched to a stale address.
            if (instruction.writes_rd()) registers[rd] = RegisterState{};
            if (instruction.writes_rt()) registers[rt] = RegisterState{};
            break;
    }
    // $zero reads as zero whatever was written to it, and its state has to stay empty to match.
    registers[0] = RegisterState{};
    return true;
}

bool analyze_jump_tables(const SymbolContext& context, const Function& function,
                         const std::vector<Instruction>& instructions, std::vector<JumpTable>& out_tables) {
    const Section& section = context.sections.at(function.section_index);
    if (!needs_tracking(instructions)) return true;
    const bool section_has_got = section.got_ram_addr.has_value();
    RegisterState registers[32]{};
    std::vector<RegisterState> stack_states;
    std::vector<JumpTable> tables;
    // Hands over what has been found even on failure, so a false result can come with tables that
    // lack entries. It holds tables by reference and therefore sees the sorted list later.
    const auto finish = [&](bool result) {
        for (auto& table : tables) out_tables.push_back(std::move(table));
        return result;
    };

    for (const Instruction& instruction : instructions) {
        if (!track_register_state(instruction, function, tables, registers, stack_states, section_has_got)) {
            return finish(false);
        }
    }

    // Offset of a function address in the context's rom (32-bit wrap as the
    // addresses themselves wrap).
    const auto rom_offset = [&](uint32_t vram) { return uint64_t{function.rom - function.vram + vram}; };
    std::vector<bool> unresolved(tables.size(), false);
    if (section_has_got) {
        for (size_t i = 0; i < tables.size(); ++i) {
            JumpTable& table = tables[i];
            if (!table.got_offset) continue;
            const auto got_word = rom_word(context.rom, rom_offset(*section.got_ram_addr + *table.got_offset));
            if (!got_word) {
                // The table keeps its incomplete address and gets no entries, so the last loop
                // reports it and fails.
                unresolved[i] = true;
                continue;
            }
            // With the section at 0x80100000, a load offset of 0x40 and a GOT word of 0x2000, the
            // table is at 0x80102040.
            table.vram = section.ram_addr + table.vram + *got_word;
        }
    }
    std::vector<size_t> order(tables.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices rather than tables lets the unresolved flags follow their tables into the
    // new order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tables[a].vram < tables[b].vram; });
    std::vector<JumpTable> sorted;
    std::vector<bool> sorted_unresolved;
    for (size_t i : order) {
        sorted.push_back(std::move(tables[i]));
        sorted_unresolved.push_back(unresolved[i]);
    }
    tables = std::move(sorted);

    const uint64_t function_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    for (size_t i = 0; i < tables.size(); ++i) {
        JumpTable& table = tables[i];
        // A table may not run into the next one. The last has no neighbour and ends where the rom
        // or its valid targets end.
        const uint64_t end = i + 1 < tables.size() ? tables[i + 1].vram : 0xFFFFFFFFull;
        table.rom = function.rom + table.vram - function.vram;
        table.section_index = function.section_index;
        if (!sorted_unresolved[i]) {
            for (uint64_t a = table.vram; a < end; a += 4) {
                const auto word = rom_word(context.rom, rom_offset(static_cast<uint32_t>(a)));
                if (!word) break;
                uint32_t target = *word;
                // Entries of a GOT table are relative to the GOT address, so it is added before
                // the range check.
                if (table.got_offset && section_has_got) target += *section.got_ram_addr;
                // The first word that is no address inside the function ends the table. A function
                // at 0x80000400 with 0x40 words ends at 0x80000500, so a word of 0x80000500 stops
                // the scan.
                if (target < function.vram || target >= function_end) break;
                table.entries.push_back(target);
            }
        }
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", table.vram,
                       table.jr_vram);
            return finish(false);
        }
    }
    return finish(true);
}

}  // namespace Vrc
