/*
 * Translates the MIPS words of one function into calls on a Generator, with hook text and layout
 * going straight to the output stream. recompile_function_body decodes the words, gathers jump
 * tables and label addresses, and then runs an InstructionTranslator on each instruction in
 * address order. Control transfers emit their delay slot ahead of the jump by translating the next
 * instruction recursively, and the main loop later emits that same instruction again in its own
 * place. InstrFlags tell the loop which labels and gotos are needed to step over this second copy.
 * find_call_target decides how a call address is reached, and a failure anywhere is passed up as
 * false.
 */
#include "Vrc/src/recompilation.h"

#include <fmt/compile.h>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Vrc/src/operation_tables.h"

namespace Vrc {
namespace {

// An internal invariant broke: stop, in every build type.
[[noreturn]] void internal_assertion_failed(const char* condition) {
    std::fprintf(stderr, "Assertion failed: %s\n", condition);
    std::abort();
}

// "L_" and eight upper-case hexadecimal digits: made for every branch target,
// so written digit by digit rather than formatted.
std::string label_name(uint32_t address) {
    std::string name(10, '_');
    name[0] = 'L';
    // Fills the digits from the last position to the third; the underscore at index 1 is left over
    // from the constructor. Address 0x80001234 gives "L_80001234", and higher digits that are zero
    // are kept.
    for (size_t i = 9; i >= 2; --i) {
        name[i] = "0123456789ABCDEF"[address & 15];
        address >>= 4;
    }
    return name;
}

// Everything one function's translation shares between its instructions.
struct FunctionState {
    Generator& generator;
    const SymbolContext& context;
    const Function& function;
    size_t function_index;
    // Refers to the caller's buffer. It must be filled before translation starts, because each
    // translator holds a reference to an element.
    std::vector<Instruction>& instructions;
    std::vector<JumpTable> jump_tables;
    std::ostream& output;
    std::span<std::vector<uint32_t>> static_functions_out;
    bool tag_reference_relocs;
    bool text;  // the generator wants the layout text and comments
    // Number of the next "after_" label. The goto behind a call and the label behind the delay
    // slot both read it, so it may only change once that label has been written.
    size_t link_branch_index = 0;

    uint32_t end_vram() const { return function.vram + 4 * static_cast<uint32_t>(function.words.size()); }
    // The end is exclusive: four words at 0x80001000 cover 0x80001000 to 0x8000100F.
    bool inside(uint32_t address) const { return address >= function.vram && address < end_vram(); }
    // These are the relocations of the whole section, so the list may begin with entries that
    // belong to earlier functions.
    const std::vector<Reloc>& relocs() const { return context.sections[function.section_index].relocs; }
    // The lw that loads a jump table entry (few functions have tables at all).
    bool is_jump_table_load(uint32_t address) const {
        for (const JumpTable& table : jump_tables) {
            if (table.lw_vram == address) return true;
        }
        return false;
    }
};

// What the main loop must do around the instruction after this one. needs_link_branch asks for an
// "after_" label behind it, where the return from a call continues; is_branch_likely asks for a
// goto over it, taken when the branch is not.
struct InstrFlags {
    bool needs_link_branch = false;
    bool is_branch_likely = false;
};

// The relocation of one instruction, as the operations see it.
struct ResolvedReloc {
    // Type 0 means that the operands use the immediate as encoded. `relocated` can still be true
    // then, because a call needs the section even where no value has to be relocated.
    uint8_t type = 0;
    uint32_t section = 0;
    uint32_t offset = 0;
    bool has_symbol = false;
    uint32_t symbol_index = 0;
    bool relocated = false;  // counts as relocated against `section` for the call lookup
};

// reloc_index is only a candidate: unless its address equals the instruction's, the default result
// says that there is no relocation. This also covers an empty list and an index that has stopped
// at the last entry.
ResolvedReloc resolve_reloc(const FunctionState& state, size_t reloc_index, uint32_t address) {
    ResolvedReloc result;
    const auto& relocs = state.relocs();
    if (reloc_index >= relocs.size() || relocs[reloc_index].address != address) return result;
    const Reloc& reloc = relocs[reloc_index];
    const SymbolContext& context = state.context;
    result.relocated = true;
    result.section = reloc.target_section;
    if (!reloc.reference_symbol) {
        const bool absolute = reloc.target_section == section_absolute;
        // A target that does not move at run time needs no relocation, so the type stays 0 and the
        // encoded immediate stands. The section is already recorded for the call lookup, and this
        // return bypasses the remapping below.
        if (absolute || reloc.target_section >= context.sections.size() ||
            !context.sections[reloc.target_section].relocatable) {
            return result;
        }
        result.type = reloc.type;
        result.offset = reloc.target_section_offset;
    } else {
        result.type = reloc.type;
        result.offset = reloc.target_section_offset;
        if (reloc.type == 4 || reloc.type == 5 || reloc.type == 6) {
            result.has_symbol = true;
            result.symbol_index = reloc.symbol_index;
        }
        // Import and event numbers are markers, not indices into reference_sections, so they are
        // kept out of the test for a fixed section.
        const bool special = reloc.target_section == section_import || reloc.target_section == section_event;
        if (!special && !context.all_reference_sections_relocatable) {
            const bool fixed = reloc.target_section == section_absolute ||
                               reloc.target_section >= context.reference_sections.size() ||
                               !context.reference_sections[reloc.target_section].relocatable;
            // For types 5 and 6 against a fixed section the encoded immediate is already final, so
            // the relocation is dropped. Type 4 keeps its symbol, which translate_call uses to
            // name the callee.
            if (fixed && (reloc.type == 5 || reloc.type == 6)) {
                result.type = 0;
                result.has_symbol = false;
            }
        }
    }
    if (!context.reloc_section_remap.empty()) {
        const auto remap = context.reloc_section_remap.find(static_cast<uint16_t>(result.section));
        if (remap != context.reloc_section_remap.end()) result.section = remap->second;
    }
    return result;
}

// Built whole, in place: an instruction's operands are made once per
// translated instruction.
InstructionOperands operands_of(const Instruction& instr, const ResolvedReloc& reloc, bool tag_reference_relocs) {
    // Section and offset are zeroed along with a type of 0, so the operands of an instruction
    // without an effective relocation do not carry a stale target.
    const bool relocated = reloc.type != 0;
    return InstructionOperands{
        .rd = instr.rd(),
        .rs = instr.rs(),
        .rt = instr.rt(),
        .sa = instr.sa(),
        .fd = instr.fd(),
        .fs = instr.fs(),
        .ft = instr.ft(),
        .cop1_control_register = instr.rd(),
        .imm16 = instr.imm16(),
        .reloc_tag_as_reference = reloc.has_symbol && tag_reference_relocs,
        .reloc_type = reloc.type,
        .reloc_section_index = relocated ? reloc.section : 0,
        .reloc_target_section_offset = relocated ? reloc.offset : 0,
    };
}

// Translates a single instruction and is then discarded. Members are initialized in the order of
// their declaration, and reloc_ reads instr_ while ops_ reads both, so these three must keep their
// relative order.
class InstructionTranslator {
public:
    InstructionTranslator(FunctionState& state, size_t index, bool indent, bool emit_link_branch,
                          size_t reloc_index, InstrFlags& flags)
        : s_(state),
          g_(state.generator),
          out_(state.output),
          index_(index),
          instr_(state.instructions[index]),
          indent_(indent),
          emit_link_branch_(emit_link_branch),
          reloc_index_(reloc_index),
          flags_(flags),
          text_(state.text),
          reloc_(resolve_reloc(state, reloc_index, instr_.vram())),
          ops_(operands_of(instr_, reloc_, state.tag_reference_relocs)) {}

    bool translate();

private:
    // For indentation and line breaks only, which are left out when the generator wants no layout
    // text. Anything that matters to the generated program must not go through here.
    void write(const char* text) {
        if (text_) out_ << text;
    }
    std::string_view name() const { return s_.function.name; }
    // Continues behind the in-place copy of the delay slot after a call. The slot has already run
    // before the call, and falling through would run it a second time.
    void link_goto() {
        if (flags_.needs_link_branch) {
            write("    ");
            g_.gen_goto(fmt::format(FMT_COMPILE("after_{}"), s_.link_branch_index));
        }
    }
    bool process_delay_slot(bool indent);
    bool translate_call(uint32_t target, bool tail_call, bool indent);
    bool translate_special(bool& handled);
    bool translate_tables(bool& handled);
    void fpr_checks(std::initializer_list<OperandKind> kinds);
    void nan_checks(std::initializer_list<OperandKind> kinds);
    bool delay_slot_writes(uint32_t reg) const;

    FunctionState& s_;
    Generator& g_;
    std::ostream& out_;
    size_t index_;
    const Instruction& instr_;
    bool indent_;
    bool emit_link_branch_;
    size_t reloc_index_;
    InstrFlags& flags_;
    bool text_;
    ResolvedReloc reloc_;
    InstructionOperands ops_;
};

bool translate_instruction(FunctionState& state, size_t index, bool indent, bool emit_link_branch,
                           size_t reloc_index, InstrFlags& flags) {
    return InstructionTranslator(state, index, indent, emit_link_branch, reloc_index, flags).translate();
}

// Emits the next instruction ahead of the transfer, as the delay slot takes effect before the jump
// does. For the last instruction of the function there is none, and this succeeds without output.
bool InstructionTranslator::process_delay_slot(bool indent) {
    if (index_ + 1 >= s_.instructions.size()) return true;
    size_t slot_reloc = reloc_index_;
    const auto& relocs = s_.relocs();
    // The index may still point at the jump's own relocation. With a jal at 0x1000, an entry for
    // 0x1000 is stepped over to reach one for 0x1004, while an entry already at 0x1004 or beyond
    // is left alone.
    if (slot_reloc + 1 < relocs.size() && relocs[slot_reloc].address < instr_.vram() + 4) ++slot_reloc;
    // The slot's flags are dropped, since the main loop must act on those of the jump itself.
    InstrFlags discarded;
    return translate_instruction(s_, index_ + 1, indent, false, slot_reloc, discarded);
}

// The hardware reads the jump register before the slot runs, but the slot is emitted first here. A
// slot that writes the register would therefore change the destination, and callers refuse it.
// Register 0 always reads as zero, so writes to it do not count.
bool InstructionTranslator::delay_slot_writes(uint32_t reg) const {
    if (index_ + 1 >= s_.instructions.size() || reg == 0) return false;
    const Instruction& slot = s_.instructions[index_ + 1];
    return (slot.writes_rd() && slot.rd() == reg) || (slot.writes_rt() && slot.rt() == reg);
}

// Chooses the kind of callee first, then emits the delay slot, the call and, unless it is a tail
// call, the goto past the slot's second copy. For a tail call the caller must emit the return
// afterwards. `indent` adds one level for the slot when the call sits inside a branch block.
bool InstructionTranslator::translate_call(uint32_t target, bool tail_call, bool indent) {
    const SymbolContext& context = s_.context;
    enum class Kind { Function, Named, Address, Reference } kind = Kind::Address;
    size_t function_index = 0;
    std::string static_name;
    // Events are handled ahead of the address lookup: their target is a symbol index, and the
    // address encoded in the instruction is not used.
    if (reloc_.relocated && reloc_.section == section_event) {
        flags_.needs_link_branch = !tail_call;
        if (indent) write("    ");
        if (!process_delay_slot(false)) return false;
        write("    ");
        g_.gen_trigger_event(reloc_.symbol_index);
        link_goto();
        return true;
    }
    if (!reloc_.has_symbol) {
        uint16_t lookup_section = s_.function.section_index;
        // The same address can belong to several sections, so a relocation's section is preferred
        // to the function's own. Numbers from 0xFFDC up are not used for the lookup, which then
        // stays in the function's section.
        if (reloc_.relocated && reloc_.section < 0xFFDC) lookup_section = static_cast<uint16_t>(reloc_.section);
        switch (find_call_target(context, lookup_section, target, function_index)) {
            case CallTargetResult::Found: kind = Kind::Function; break;
            case CallTargetResult::Static: {
                const uint16_t own = s_.function.section_index;
                // The target lies in a section but has no known function. It is called under a
                // made-up name, for example "static_3_80001234", and its address is reported to
                // the caller. Repeated calls report the same address again.
                static_name = fmt::format(FMT_COMPILE("static_{}_{:08X}"), own, target);
                if (own < s_.static_functions_out.size()) s_.static_functions_out[own].push_back(target);
                kind = Kind::Named;
                break;
            }
            case CallTargetResult::Ambiguous:
                // With lookup_all_calls every lookup ends up here on purpose, so the message would
                // only be noise.
                if (!context.lookup_all_calls) {
                    fmt::print(stderr,
                               "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function "
                               "lookup\n",
                               target, name());
                }
                kind = Kind::Address;
                break;
            case CallTargetResult::NotFound:
                fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
                return false;
        }
    } else {
        if (reloc_.type != 4) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc_.type, name());
            return false;
        }
        if (!context.skip_reference_symbol_validation) {
            const auto section = static_cast<uint16_t>(reloc_.section);
            const size_t count =
                section == section_import ? context.import_symbols.size() : context.reference_symbols.size();
            // The index is tested first, as the symbol is fetched only if it exists. The offsets
            // must then agree: a symbol at 0x100 with a relocation to 0x108 means an addend of 8,
            // which a call by symbol cannot express.
            if (reloc_.symbol_index >= count ||
                context.get_reference_symbol(section, reloc_.symbol_index).section_offset != reloc_.offset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", name());
                return false;
            }
        }
        kind = Kind::Reference;
    }
    flags_.needs_link_branch = !tail_call;
    if (indent) write("    ");
    if (!process_delay_slot(false)) return false;
    write("    ");
    switch (kind) {
        case Kind::Function: g_.gen_call_function(context, function_index); break;
        case Kind::Named: g_.gen_call_named(static_name); break;
        case Kind::Address: g_.gen_call_by_address(target); break;
        case Kind::Reference:
            g_.gen_call_reference_symbol(context, static_cast<uint16_t>(reloc_.section), reloc_.symbol_index,
                                         reloc_.offset);
            break;
    }
    link_goto();
    return true;
}

// The return value reports failure, while `handled` tells whether the instruction was dealt with
// here. True with `handled` false passes it on to translate_tables.
bool InstructionTranslator::translate_special(bool& handled) {
    handled = true;
    const uint32_t a = instr_.vram();
    const auto target = instr_.target();
    switch (instr_.id()) {
        case InstrId::cpu_j:
        case InstrId::cpu_b:
            // A jump to itself can never leave, so it becomes a pause instead of a goto that would
            // spin. Its delay slot is not emitted ahead of it.
            if (target == a) {
                write("    ");
                g_.gen_pause_self();
            } else if (s_.inside(target)) {
                if (process_delay_slot(false)) {
                    write("    ");
                    g_.gen_goto(label_name(target));
                    link_goto();
                }
            } else if (s_.context.functions_by_vram.contains(target)) {
                fmt::print("[Info] Tail call in {} to 0x{:08X}\n", name(), target);
                if (!translate_call(target, true, false)) return false;
                write("    ");
                // A tail call does not come back to this function's code, so the callee's return
                // is followed directly by this function's own.
                g_.gen_return(s_.context, s_.function_index);
            } else {
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", name(), a, target);
                return false;
            }
            return true;
        case InstrId::cpu_jal: return translate_call(target, false, false);
        case InstrId::cpu_jr: {
            // Register 31 holds the return address, so this is an ordinary function return.
            if (instr_.rs() == 31) {
                if (process_delay_slot(false)) {
                    write("    ");
                    g_.gen_return(s_.context, s_.function_index);
                }
                return true;
            }
            for (const JumpTable& table : s_.jump_tables) {
                // A jr that ends a recognized jump table becomes a switch. Case k goes to the
                // label of entry k, and recompile_function_body has put every entry into the label
                // list, so the gotos rely on that list. Values outside the table reach the error
                // case.
                if (table.jr_vram != a) continue;
                if (!process_delay_slot(false)) return false;
                write("    ");
                g_.gen_switch_open(s_.context, table, static_cast<int>(instr_.rs()));
                for (size_t k = 0; k < table.entries.size(); ++k) {
                    write("        ");
                    g_.gen_switch_case(static_cast<int>(k), label_name(table.entries[k]));
                }
                write("        ");
                g_.gen_switch_error(a, table.vram);
                write("    ");
                g_.gen_switch_close();
                return true;
            }
            if (delay_slot_writes(instr_.rs())) {
                fmt::print(stderr, "Unhandled delay slot in {} at 0x{:08X}: it writes the jump register\n", name(),
                           a);
                return false;
            }
            // With neither a return address nor a table, the register is taken to hold a function
            // address: call it, then return.
            fmt::print("[Info] Indirect tail call in {}\n", name());
            if (process_delay_slot(false)) {
                write("    ");
                g_.gen_call_by_register(static_cast<int>(instr_.rs()));
            }
            write("    ");
            g_.gen_return(s_.context, s_.function_index);
            return true;
        }
        case InstrId::cpu_jalr:
            // The return path relies on register 31 being the link register, so any other choice
            // is refused.
            if (instr_.rd() != 31) {
                fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", instr_.rd());
                return false;
            }
            if (delay_slot_writes(instr_.rs())) {
                fmt::print(stderr, "Unhandled delay slot in {} at 0x{:08X}: it writes the jump register\n", name(),
                           a);
                return false;
            }
            flags_.needs_link_branch = true;
            if (process_delay_slot(false)) {
                write("    ");
                g_.gen_call_by_register(static_cast<int>(instr_.rs()));
                link_goto();
            }
            return true;
        case InstrId::cpu_mult:
        case InstrId::cpu_multu:
        case InstrId::cpu_dmult:
        case InstrId::cpu_dmultu:
        case InstrId::cpu_div:
        case InstrId::cpu_divu:
        case InstrId::cpu_ddiv:
        case InstrId::cpu_ddivu:
            write("    ");
            g_.gen_mul_div(instr_.id(), static_cast<int>(instr_.rs()), static_cast<int>(instr_.rt()));
            return true;
        case InstrId::cpu_add:
        case InstrId::cpu_addu:
            for (const JumpTable& table : s_.jump_tables) {
                // Emitted ahead of the addition, which may overwrite the register that holds the
                // addend.
                if (table.addu_vram != a) continue;
                write("    ");
                g_.gen_jump_addend(table, static_cast<int>(table.addend_reg));
                break;
            }
            handled = false;  // the binary table translates the addition itself
            return true;
        case InstrId::cpu_syscall:
            write("    ");
            g_.gen_syscall(a);
            write("    ");
            g_.gen_return(s_.context, s_.function_index);
            return true;
        case InstrId::cpu_break_:
            write("    ");
            g_.gen_break(a);
            return true;
        case InstrId::cpu_nop: write("\n"); return true;
        case InstrId::cpu_mfc0:
        case InstrId::cpu_mtc0: {
            const bool read = instr_.id() == InstrId::cpu_mfc0;
            // Only register 12, the Status register, is supported; the others stop the
            // translation.
            if (instr_.rd() != 12) {
                fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", read ? "mfc0" : "mtc0", instr_.rd());
                return false;
            }
            write("    ");
            if (read) g_.gen_cop0_status_read(static_cast<int>(instr_.rt()));
            else g_.gen_cop0_status_write(static_cast<int>(instr_.rt()));
            return true;
        }
        case InstrId::cpu_cfc1:
        case InstrId::cpu_ctc1: {
            const bool read = instr_.id() == InstrId::cpu_cfc1;
            // Register 31 is the floating-point control and status register, the only one
            // supported here.
            if (instr_.rd() != 31) {
                fmt::print(stderr, "Invalid FP control register for {}: {}\n", read ? "cfc1" : "ctc1", instr_.rd());
                return false;
            }
            write("    ");
            if (read) g_.gen_fpu_control_read(static_cast<int>(instr_.rt()));
            else g_.gen_fpu_control_write(static_cast<int>(instr_.rt()));
            return true;
        }
        default: handled = false; return true;
    }
}

void InstructionTranslator::fpr_checks(std::initializer_list<OperandKind> kinds) {
    for (OperandKind kind : kinds) {
        // Operands that are not floating-point registers are skipped, so callers can pass all
        // operand kinds of an operation without sorting them first.
        if (is_fpr_kind(kind)) g_.gen_check_fpu_mode(static_cast<int>(fpr_of(kind, ops_)));
    }
}

void InstructionTranslator::nan_checks(std::initializer_list<OperandKind> kinds) {
    for (OperandKind kind : kinds) {
        if (is_float_kind(kind)) g_.gen_check_nan(static_cast<int>(fpr_of(kind, ops_)), is_double_kind(kind));
    }
    // The caller has already written the indentation, which the checks have used up; this starts a
    // fresh line for the operation itself.
    write("\n");
    write("    ");
}

bool InstructionTranslator::translate_tables(bool& handled) {
    handled = true;
    InstrId id = instr_.id();
    // The load from a jump table is turned into an addition of the same operands, so the register
    // receives the address of the entry and not the code address stored in it. The jr that follows
    // is emitted as a switch.
    if (s_.is_jump_table_load(instr_.vram())) id = InstrId::cpu_addiu;
    const TableOperation& entry = table_operation(id);
    if (entry.binary != nullptr) {
        const BinaryOperation& op = *entry.binary;
        write("    ");
        if (op.check_fr) fpr_checks({op.output, op.operands.operands[0], op.operands.operands[1]});
        if (op.check_nan) nan_checks({op.operands.operands[0], op.operands.operands[1]});
        g_.gen_binary_op(op, ops_);
        return true;
    }
    if (entry.unary != nullptr) {
        const UnaryOperation& op = *entry.unary;
        write("    ");
        if (op.check_fr) fpr_checks({op.output, op.input});
        if (op.check_nan) nan_checks({op.input});
        g_.gen_unary_op(op, ops_);
        return true;
    }
    if (entry.branch != nullptr) {
        const BranchCondition& condition = *entry.branch;
        const uint32_t target = instr_.target();
        write("    ");
        // The condition is opened before the delay slot is emitted, so it sees the register values
        // from before the slot. On the taken path the slot runs inside the block; otherwise
        // control falls through to the copy that the main loop emits next.
        g_.gen_branch_open(condition, ops_);
        write("    ");
        if (condition.link) {
            if (!translate_call(target, false, false)) return false;
        } else if (!s_.inside(target) && s_.context.functions_by_vram.contains(target)) {
            fmt::print("Tail call in {} to 0x{:08X}\n", name(), target);
            if (!translate_call(target, true, true)) return false;
            write("    ");
            g_.gen_return(s_.context, s_.function_index);
        } else {
            if (!s_.inside(target)) {
                // A goto to a label the function never defines would
                // miscompile; refuse the function instead.
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", name(), instr_.vram(), target);
                return false;
            }
            if (!process_delay_slot(true)) return false;
            write("        ");
            g_.gen_goto(label_name(target));
        }
        write("    ");
        g_.gen_branch_close();
        // A likely branch runs its slot only when taken. The main loop therefore adds a goto over
        // the in-place copy.
        flags_.is_branch_likely = condition.likely;
        return true;
    }
    if (entry.store != nullptr) {
        const StoreOperation& op = *entry.store;
        write("    ");
        // Among the stores, only the double-precision one gets the register mode check.
        if (op.kind == StoreOpKind::Sdc1) fpr_checks({op.value});
        g_.gen_store_op(op, ops_);
        return true;
    }
    handled = false;
    return true;
}

bool InstructionTranslator::translate() {
    flags_ = InstrFlags{};
    if (const auto& hooks = s_.function.function_hooks; !hooks.empty()) {
        // Hooks are keyed by instruction index, with 0 for the first word; key -1 belongs to the
        // function entry. The text is part of the program and is written even when no layout is
        // wanted. A hook on a delay slot appears in both copies.
        if (const auto hook = hooks.find(static_cast<int32_t>(index_)); hook != hooks.end()) {
            fmt::print(out_, "    {}\n", hook->second);
            if (indent_) write("    ");
        }
    }
    write("    ");
    const bool labelled = instr_.is_branch() || instr_.id() == InstrId::cpu_j;
    if (text_) {
        // "0x{:08X}: " and the disassembly, without a second formatted copy.
        char prefix[12];
        // "0x", eight digits and ": " fill the twelve characters exactly. There is no terminator,
        // so the insert below has to pass the length.
        fmt::format_to(prefix, FMT_COMPILE("0x{:08X}: "), instr_.vram());
        std::string comment = labelled ? instr_.disassemble_with_labels() : instr_.disassemble();
        g_.gen_comment(comment.insert(0, prefix, sizeof prefix));
    }
    // translate_tables replaces whatever stands at this address with an addition, which is only
    // valid for an lw.
    if (instr_.id() != InstrId::cpu_lw && s_.is_jump_table_load(instr_.vram())) {
        internal_assertion_failed("instr_id == InstrId::cpu_lw");
    }
    if (indent_) write("    ");

    bool handled = false;
    if (!translate_special(handled)) return false;
    if (!handled && !translate_tables(handled)) return false;
    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instr_.mnemonic());
        return false;
    }
    // This instruction is the delay slot of the call before it. The label goes behind it, where
    // link_goto lands.
    if (emit_link_branch_) {
        write("    ");
        g_.gen_label(fmt::format(FMT_COMPILE("after_{}"), s_.link_branch_index));
    }
    return true;
}

}  // namespace

// Finds the function a call reaches, preferring one in current_section. function_index is written
// only when the result is Found. Static means that the address lies inside current_section without
// a usable function there, Ambiguous that the choice must wait until run time.
CallTargetResult find_call_target(const SymbolContext& context, uint16_t current_section, uint32_t target_vram,
                                  size_t& function_index) {
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (context.lookup_all_calls) return CallTargetResult::Ambiguous;
    // A section index outside the module (a reference section) has no
    // functions here: nothing lies in it.
    const bool known_section = current_section < context.sections.size();
    bool in_section = false;
    if (known_section) {
        const Section& section = context.sections[current_section];
        // The sum is made in 64 bits so that it cannot wrap: a section at 0xFFFFF000 of size
        // 0x2000 ends at 0x100001000, not at 0x1000.
        in_section = target_vram >= section.ram_addr && uint64_t{target_vram} < uint64_t{section.ram_addr} + section.size;
    }
    const auto found = context.functions_by_vram.find(target_vram);
    if (found == context.functions_by_vram.end()) {
        return in_section ? CallTargetResult::Static : CallTargetResult::NotFound;
    }
    for (size_t index : found->second) {
        const Function& function = context.functions[index];
        // Functions without words are not candidates, except in the address range 0x8F000000 to
        // 0x8FFFFFFF.
        if (function.words.empty() && (function.vram < 0x8F000000u || function.vram > 0x8FFFFFFFu)) continue;
        if (function.section_index == current_section) {
            function_index = index;
            return CallTargetResult::Found;
        }
        // A function in another section counts only if that section stays at its address; the
        // listed address of a relocatable section does not say what is there at run time.
        if (!context.sections[function.section_index].relocatable) candidates.push_back(index);
    }
    // An address within the current section takes precedence over candidates elsewhere. After
    // this, one candidate is Found, two or more are Ambiguous and none is NotFound.
    if (in_section) return CallTargetResult::Static;
    if (candidates.size() == 1) {
        function_index = candidates[0];
        return CallTargetResult::Found;
    }
    return candidates.empty() ? CallTargetResult::NotFound : CallTargetResult::Ambiguous;
}

// Translates the function at function_index and returns false as soon as any step fails. A stubbed
// function gets only its beginning, the trace line if enabled, and its end. The instruction and
// label buffers belong to the thread, so this must not be entered again while it is running.
bool recompile_function_body(Generator& generator, const SymbolContext& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions_out,
                             bool tag_reference_relocs) {
    const Function& function = context.functions[function_index];
    generator.gen_function_begin(function.name, function_index);
    if (context.trace_mode) output << "    TRACE_ENTRY()\n";
    if (function.stubbed) {
        generator.gen_function_end();
        return true;
    }
    if (const auto hook = function.function_hooks.find(-1); hook != function.function_hooks.end()) {
        fmt::print(output, "    {}\n", hook->second);
    }

    // The decoded instructions and the label addresses (sorted and unique
    // once all are in) keep their buffers from function to function.
    thread_local std::vector<Instruction> instructions;
    thread_local std::vector<uint32_t> labels;
    instructions.clear();
    labels.clear();
    FunctionState state{generator, context, function, function_index, instructions, {}, output,
                        static_functions_out, tag_reference_relocs, generator.wants_comments()};
    state.instructions.reserve(function.words.size());
    for (size_t k = 0; k < function.words.size(); ++k) {
        // The words are held in big-endian byte order and swapped for decoding: a stored
        // 0x0800E003 becomes 0x03E00008, which is "jr $ra".
        const Instruction instruction(__builtin_bswap32(function.words[k]), function.vram + 4 * static_cast<uint32_t>(k));
        // Targets outside the function are collected too; the label loop passes over them.
        if (instruction.is_branch() || instruction.id() == InstrId::cpu_j) labels.push_back(instruction.target());
        state.instructions.push_back(instruction);
    }
    // Has to come before the translation, which consults the tables for the lw, addu and jr that
    // belong to them.
    if (!analyze_jump_tables(context, function, state.instructions, state.jump_tables)) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        output.clear();
        return false;
    }
    for (const JumpTable& table : state.jump_tables) {
        for (uint32_t entry : table.entries) {
            // Labels exist only at multiples of four from the function start. An unaligned entry
            // would match no instruction, and the label cursor would wait on it and miss all later
            // labels.
            if (entry % 4 != 0) {
                fmt::print(stderr, "Failed to analyze {}: jump table entry 0x{:08X} is not aligned\n", function.name,
                           entry);
                output.clear();
                return false;
            }
            labels.push_back(entry);
        }
    }
    std::sort(labels.begin(), labels.end());
    // Duplicates must go, because the cursor moves one step per match. With 0x100, 0x100, 0x108 it
    // would stay on the second 0x100 and never define the label at 0x108.
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());

    // Labels are defined only at the instruction with their address; targets
    // outside the function are tail calls or were refused above.
    auto next_label = std::lower_bound(labels.begin(), labels.end(), function.vram);
    // Only moves forward, which relies on the section's relocations being sorted by address. It
    // stops at the last entry, so resolve_reloc still has to compare addresses.
    size_t reloc_index = 0;
    size_t skip_counter = 0;
    InstrFlags previous;
    const auto& relocs = state.relocs();
    for (size_t i = 0; i < state.instructions.size(); ++i) {
        const uint32_t address = function.vram + 4 * static_cast<uint32_t>(i);
        if (next_label != labels.end() && *next_label == address) {
            generator.gen_label(label_name(address));
            ++next_label;
        }
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < address) ++reloc_index;
        InstrFlags flags;
        // `previous` is true for needs_link_branch when this instruction is the delay slot of a
        // call, and the label behind it is then requested.
        if (!translate_instruction(state, i, false, previous.needs_link_branch, reloc_index, flags)) {
            fmt::print(stderr, "Error in recompiling {}, clearing output file\n", function.name);
            output.clear();
            return false;
        }
        // Closes the skip that the previous likely branch opened. The first one runs as follows:
        // branch block, "goto skip_0", the slot's in-place copy, then the label "skip_0". The
        // counter then moves to 1, before the goto further down can use it for this instruction.
        if (previous.is_branch_likely) {
            if (generator.wants_comments()) output << "    ";
            generator.gen_label(fmt::format(FMT_COMPILE("skip_{}"), skip_counter));
            ++skip_counter;
        }
        // Nothing follows the last instruction, so a goto written here would have no later label
        // to reach.
        if (i + 1 == state.instructions.size()) break;
        // The label behind the slot has been written by now, so the next call may take a new
        // number: "after_0" is followed by "after_1".
        if (previous.needs_link_branch) ++state.link_branch_index;
        if (flags.is_branch_likely) generator.gen_goto(fmt::format(FMT_COMPILE("skip_{}"), skip_counter));
        previous = flags;
    }
    generator.gen_function_end();
    return true;
}

}  // namespace Vrc
