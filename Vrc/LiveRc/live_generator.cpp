// Function shape, control flow, calls and runtime operations of the live
// generator. The data operations are in live_data_ops.cpp, the module and
// its binding in live_module.cpp.
#include "Vrc/LiveRc/live_generator.h"

#include <array>
#include <limits>
#include <string_view>

#include "Vrc/LiveRc/live_registers.h"
#include "Vrc/src/recompilation.h"

namespace Vrc {

LiveGeneratorState::~LiveGeneratorState() {
    for (void** table : function_tables) delete[] table;
    for (PendingTable& pending : pending_tables) delete[] pending.table;
}

LiveGenerator::LiveGenerator(size_t function_count, const LiveRuntimeBindings& runtime_bindings)
    : compiler(std::make_unique<X64Emitter>()),
      bindings(runtime_bindings),
      state(std::make_unique<LiveGeneratorState>()) {
    state->function_labels.assign(function_count, no_label);
    set_register_plan(RegisterPlan{});
}

LiveGenerator::~LiveGenerator() = default;

bool live_recompile_one_function(LiveGenerator& generator, const SymbolContext& context, size_t function_index,
                                 std::ostream& output, std::span<std::vector<uint32_t>> static_functions_out,
                                 bool tag_reference_relocs) {
    if (function_index < context.functions.size()) {
        const Function& function = context.functions[function_index];
        generator.set_register_plan(plan_registers(function.words, function.vram, generator.plan_scratch()));
        generator.find_sign_extended(function.words, function.vram);
        generator.state->labels.start(function.vram, function.words.size());
    }
    const bool ok = recompile_function_body(generator, context, function_index, output, static_functions_out,
                                            tag_reference_relocs);
    // A module with a function that did not recompile must not come out good.
    if (!ok) generator.mark_failed();
    return ok;
}

void LiveGenerator::load_rdram(Gp dst) {
    compiler->lea(dst, Mem{reg::guest_base, std::numeric_limits<int32_t>::min()});
}

void LiveGenerator::reload_pin(int i) {
    compiler->load(plan_.host[i], Operand::mem_of(gpr_slot(plan_.guest[i])));
    pins_loaded_ |= uint32_t{1} << i;
    pins_sign_extended_ &= ~(uint32_t{1} << i);
}

void LiveGenerator::find_sign_extended(std::span<const uint32_t> words, uint32_t vram) {
    function_vram_ = vram;
    // Without pins nothing would ask. It pays in loops that keep their pins
    // across the back edge: a call reloads every pin (and costs far more).
    if (plan_.count == 0 || !plan_.has_loop || plan_.call_in_loop) sign_analysis_.clear();
    else sign_analysis_.run(words, vram);
}

uint32_t LiveGenerator::narrow_pins_at(uint64_t key) const {
    if (key >> 32 != 0 || plan_.count == 0) return 0;  // not a guest address
    const uint32_t offset = static_cast<uint32_t>(key) - function_vram_;
    if (offset % 4 != 0) return 0;
    uint32_t registers = sign_analysis_.sign_extended(offset / 4) & pinned_registers_;
    uint32_t pins = 0;
    while (registers != 0) {
        pins |= uint32_t{1} << plan_.pin_of[__builtin_ctz(registers)];
        registers &= registers - 1;
    }
    return pins;
}

void LiveGenerator::prepare_jump(uint64_t key) { load_and_widen_pins(narrow_pins_at(key)); }

// Only the pins that need work are visited, in order: usually few or none,
// which a test per pin would keep mispredicting.
void LiveGenerator::load_and_widen_pins(uint32_t may_stay_narrow) {
    uint32_t pins = (~pins_loaded_ | (pins_narrow_ & ~may_stay_narrow)) & all_pins();
    while (pins != 0) {
        const int i = __builtin_ctz(pins);
        load_pin(i);
        if ((may_stay_narrow >> i & 1) == 0) widen_pin(i);
        pins &= pins - 1;
    }
}

bool LiveGenerator::known_sign_extended(OperandKind kind, const InstructionOperands& operands) const {
    if (kind == OperandKind::Zero || kind == OperandKind::ImmU16 || kind == OperandKind::ImmS16) return true;
    if (kind != OperandKind::Rd && kind != OperandKind::Rs && kind != OperandKind::Rt) return false;
    const uint32_t n = kind == OperandKind::Rd ? operands.rd : kind == OperandKind::Rs ? operands.rs : operands.rt;
    if (n == 0) return true;
    const int8_t pin = plan_.pin_of[n];
    return pin >= 0 && (pins_sign_extended_ >> pin & 1) != 0;
}

void LiveGenerator::sign_extend_pin(int i) {
    compiler->sign_extend_32(plan_.host[i], plan_.host[i]);
    pins_narrow_ &= ~(uint32_t{1} << i);
}

void LiveGenerator::load_all_pins() { load_and_widen_pins(0); }

void LiveGenerator::pinned_register_written(int pin, bool also_read, bool reads_all) {
    if (also_read) load_pin(pin);
    if (reads_all) widen_pin(pin);
    // The operation writes the whole register (or marks it narrow again).
    pins_narrow_ &= ~(uint32_t{1} << pin);
    pins_sign_extended_ &= ~(uint32_t{1} << pin);
    pins_loaded_ |= uint32_t{1} << pin;
    pins_dirty_ |= uint32_t{1} << pin;
}

void LiveGenerator::write_back_pins() {
    for (uint32_t dirty = pins_dirty_ & pins_loaded_ & all_pins(); dirty != 0; dirty &= dirty - 1) {
        const int i = __builtin_ctz(dirty);
        widen_pin(i);
        compiler->store(gpr_slot(plan_.guest[i]), plan_.host[i]);
    }
    pins_dirty_ = 0;
}

void LiveGenerator::call_hook(size_t slot) {
    if (!bindings.trigger_hook) {
        failed = true;
        return;
    }
    forget_cache();
    load_rdram(Gp::rdi);
    compiler->load(Gp::rsi, Operand::reg_of(reg::ctx));
    compiler->load_u64(Gp::rdx, slot);
    compiler->call_absolute(reinterpret_cast<const void*>(bindings.trigger_hook));
}

void LiveGenerator::gen_function_begin(const std::string& function_name, size_t function_index) {
    before_other_op();
    state->current_function_name = function_name;
    state->current_name_recorded = false;
    if (function_index >= state->function_labels.size()) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    forget_cache();
    state->function_labels[function_index] = e.bind_new_label();
    e.frame_enter(plan_.saves_r15);
    // guest_base = rdram + 0x80000000, so a sign-extended guest address indexes it.
    e.load(Gp::rax, Operand::immediate(0x80000000ll));
    e.lea(reg::guest_base, Mem{Gp::rdi, 0, true, Gp::rax});
    e.load(reg::ctx, Operand::reg_of(Gp::rsi));
    const auto hook = bindings.entry_hooks.find(function_index);
    if (hook != bindings.entry_hooks.end()) call_hook(hook->second);  // before any pin holds a value
    // hi, lo and the FPU condition start at zero in every function, as in C
    // (unless the function never uses them and a pin has their register).
    if (!plan_.cop1cs_lent) e.load(reg::cop1cs, Operand::immediate(0));
    if (!plan_.hi_lo_lent) {
        e.load(reg::hi, Operand::immediate(0));
        e.load(reg::lo, Operand::immediate(0));
    }
    unload_pins();  // each pin is loaded where it is first needed
}

void LiveGenerator::gen_function_end() {
    before_other_op();
    LiveGeneratorState& s = *state;
    if (!s.pending_gotos.empty()) failed = true;
    // Every path must end in a return: a stubbed function, or one whose last
    // instruction is not a return, returns here instead of running into the
    // next function (as the C function's closing brace does).
    write_back_pins();
    compiler->frame_return(plan_.saves_r15);
    set_register_plan(RegisterPlan{});
    sign_analysis_.clear();
    for (size_t i = 0; i < s.switch_case_labels.size(); ++i) {
        PendingTable pending{{}, s.function_tables[i]};
        s.function_tables[i] = nullptr;
        for (const uint64_t key : s.switch_case_labels[i]) {
            const LabelId found = s.labels.find(key);
            if (found == no_label) failed = true;
            pending.labels.push_back(found);
        }
        s.pending_tables.push_back(std::move(pending));
    }
    s.switch_case_labels.clear();
    for (void** table : s.function_tables) delete[] table;
    s.function_tables.clear();
    s.labels.clear();
    s.pending_gotos.clear();
    s.other_label_keys.clear();
    s.has_open_branch = false;
}

// Looks the guest address up through get_function and calls what it answers.
void LiveGenerator::call_through_lookup(const Operand& address, Width width) {
    if (!bindings.get_function) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    around_call([&] {
        e.load(Gp::rdi, address, width);  // a pinned address is still in its register
        e.call_absolute(reinterpret_cast<const void*>(bindings.get_function));
        e.load(Gp::r8, Operand::reg_of(Gp::rax));
        load_rdram(Gp::rdi);
        e.load(Gp::rsi, Operand::reg_of(reg::ctx));
        e.call_register(Gp::r8);
    });
}

void LiveGenerator::gen_call_by_address(uint32_t target_vram) {
    before_other_op();
    call_through_lookup(Operand::immediate(target_vram), Width::W64);
}

void LiveGenerator::gen_call_by_register(int gpr) {
    before_other_op();
    call_through_lookup(gpr_operand(gpr), Width::W32);
}

void LiveGenerator::gen_call_reference_symbol(const SymbolContext&, uint16_t section_index, size_t symbol_index,
                                              uint32_t target_section_offset) {
    before_other_op();
    size_t patch = 0;
    around_call([&] {
        load_rdram(Gp::rdi);
        compiler->load(Gp::rsi, Operand::reg_of(reg::ctx));
        // The placeholder is replaced at finish by the address of a block that
        // reports the missing binding, and by the real target when bound.
        patch = compiler->patchable_call(0);
    });
    if (section_index == section_import) {
        state->import_jumps.emplace(symbol_index, patch);
    } else {
        state->reference_jumps.push_back({section_index, target_section_offset, patch});
    }
}

void LiveGenerator::gen_call_function(const SymbolContext&, size_t function_index) {
    before_other_op();
    around_call([&] {
        load_rdram(Gp::rdi);
        compiler->load(Gp::rsi, Operand::reg_of(reg::ctx));
        state->inner_calls.push_back({function_index, compiler->call_direct()});
    });
}

void LiveGenerator::gen_call_named(const std::string&) {
    before_other_op();
    failed = true;
}

namespace {

constexpr uint64_t address_label_key(uint32_t address) { return address; }
// The ranges of keys above guest addresses, each 2^32 wide.
constexpr uint64_t first_other_key = uint64_t{1} << 32;
constexpr uint64_t first_after_key = uint64_t{2} << 32;
constexpr uint64_t first_skip_key = uint64_t{3} << 32;

// The value of each upper-case hexadecimal digit; -1 for any other character.
constexpr std::array<int8_t, 256> hex_digit_values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) values['A' + i] = static_cast<int8_t>(10 + i);
    return values;
}();

// A canonical decimal number (no sign, no leading zero) of up to nine
// digits at the end of name, after prefix; -1 otherwise.
int64_t numbered_label(const std::string& name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.size() - prefix.size() > 9 || !name.starts_with(prefix)) return -1;
    const size_t digits = name.size() - prefix.size();
    if (digits > 1 && name[prefix.size()] == '0') return -1;
    int64_t value = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Nearly every label is "L_" plus eight upper-case hexadecimal digits: those
// are keyed by their address, without hashing text. The front end's
// numbered "after_" and "skip_" labels get a key of their own above 32 bits
// each. Any other name gets a key above 32 bits too, the same one for every
// use within the function.
uint64_t LiveGenerator::label_key(const std::string& name) {
    if (name.size() == 10 && name[0] == 'L' && name[1] == '_') {
        // Without a branch per digit: the digits of addresses are as good as
        // random, and a branch on each would be mispredicted half the time.
        uint32_t address = 0;
        int invalid = 0;
        for (size_t i = 2; i < 10; ++i) {
            const int digit = hex_digit_values[static_cast<uint8_t>(name[i])];
            invalid |= digit;
            address = address << 4 | static_cast<uint32_t>(digit & 15);
        }
        if (invalid >= 0) return address_label_key(address);
    }
    if (const int64_t n = numbered_label(name, "after_"); n >= 0) return first_after_key + static_cast<uint64_t>(n);
    if (const int64_t n = numbered_label(name, "skip_"); n >= 0) return first_skip_key + static_cast<uint64_t>(n);
    auto& others = state->other_label_keys;
    if (const auto found = others.find(name); found != others.end()) return found->second;
    const uint64_t next = first_other_key + others.size();
    others.emplace(name, next);
    return next;
}

void LiveGenerator::gen_label(const std::string& label) {
    if (holding_goto_ && label_key(label) == held_goto_key_) {
        // Only the held goto reaches this label, and it would jump here from
        // where the code now is: nothing to emit, nothing forgotten.
        holding_goto_ = false;
        return;
    }
    before_label();
    forget_cache();  // other paths arrive here with other values in the registers
    const uint64_t key = label_key(label);
    prepare_jump(key);
    pins_dirty_ = all_pins();  // not known for the paths that jump here
    // Other paths may bring these in their low halves only.
    pins_narrow_ = narrow_pins_at(key);
    pins_sign_extended_ = pins_narrow_;
    const LabelId placed = compiler->bind_new_label();
    auto& pending = state->pending_gotos;
    // Forward gotos still waiting are few: resolve this label's and keep the rest.
    size_t kept = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].first == key) compiler->set_target(pending[i].second, placed);
        else pending[kept++] = pending[i];
    }
    pending.resize(kept);
    state->labels.add(key, placed);
}

void LiveGenerator::gen_jump_addend(const JumpTable&, int) {}

void LiveGenerator::gen_switch_open(const SymbolContext& context, const JumpTable& table, int gpr) {
    before_other_op();
    LiveGeneratorState& s = *state;
    if (table.section_index >= context.sections.size() || table.entries.empty() || !bindings.switch_error) {
        failed = true;
        return;
    }
    const Section& section = context.sections[table.section_index];
    std::vector<uint64_t> keys;
    keys.reserve(table.entries.size());
    for (uint32_t target : table.entries) keys.push_back(address_label_key(target));
    s.switch_case_labels.push_back(std::move(keys));
    void** native_table = new void*[table.entries.size()]();
    s.function_tables.push_back(native_table);

    X64Emitter& e = *compiler;
    load_all_pins();  // the state every case label expects
    e.load(Gp::rax, gpr_operand(gpr));
    if (section.relocatable) {
        size_t index = table.section_index;
        if (!bindings.section_index_map.empty()) {
            if (index >= bindings.section_index_map.size()) {
                failed = true;
                return;
            }
            index = bindings.section_index_map[index] & 0xFFFF;
        }
        if (!bindings.section_addresses) {
            failed = true;
            return;
        }
        e.load_u64(Gp::rcx, reinterpret_cast<uint64_t>(&bindings.section_addresses[index]));
        e.load(Gp::rcx, Operand::mem_of(Mem{Gp::rcx}), Width::W32, true);
        if (table.vram != section.ram_addr) {
            e.alu(Alu::Add, Gp::rcx, Operand::immediate(static_cast<int32_t>(table.vram - section.ram_addr)));
        }
        e.alu(Alu::Sub, Gp::rax, Operand::reg_of(Gp::rcx));
    } else {
        e.alu(Alu::Sub, Gp::rax, Operand::immediate(static_cast<int32_t>(table.vram)));
    }
    const JumpId exit = e.compare_and_jump(Cond::AboveEq, Gp::rax,
                                           Operand::immediate(static_cast<int64_t>(4 * table.entries.size())));
    if (!s.current_name_recorded) {
        s.function_names.push_back(s.current_function_name);
        s.current_name_recorded = true;
    }
    s.switch_errors.push_back({table.jr_vram, table.vram, exit, s.function_names.size() - 1, plan_.saves_r15});
    // An offset inside an entry would read half of one native address and
    // half of the next: use the whole entry it falls in.
    e.alu(Alu::And, Gp::rax, Operand::immediate(-4));
    e.alu(Alu::Add, Gp::rax, Operand::reg_of(Gp::rax));
    e.jump_through_table(Gp::rax, native_table, Gp::rcx);
}

void LiveGenerator::gen_switch_case(int, const std::string&) {}
void LiveGenerator::gen_switch_error(uint32_t, uint32_t) {}
void LiveGenerator::gen_switch_close() {}

void LiveGenerator::gen_return(const SymbolContext&, size_t function_index) {
    before_other_op();
    write_back_pins();  // the caller and the return hook see the whole context
    const auto hook = bindings.return_hooks.find(function_index);
    if (hook != bindings.return_hooks.end()) call_hook(hook->second);
    compiler->frame_return(plan_.saves_r15);
    unconditional_end_ = compiler->offset();
}

void LiveGenerator::gen_check_fpu_mode(int) {}
void LiveGenerator::gen_check_nan(int, bool) {}

void LiveGenerator::gen_cop0_status_read(int gpr) {
    before_other_op();
    if (gpr == 0) return;
    if (!bindings.cop0_status_read) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    // The result goes to the slot between the write-back and the reload.
    around_call([&] {
        e.load(Gp::rdi, Operand::reg_of(reg::ctx));
        e.call_absolute(reinterpret_cast<const void*>(bindings.cop0_status_read));
        e.load(Gp::rax, Operand::reg_of(Gp::rax), Width::W32);  // zero-extend the 32-bit result
        e.store(gpr_slot(gpr), Gp::rax);
    });
}

void LiveGenerator::gen_cop0_status_write(int gpr) {
    before_other_op();
    if (!bindings.cop0_status_write) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    around_call([&] {
        e.load(Gp::rsi, gpr_operand(gpr), Width::W32);  // before rdi, which may be its pin
        e.load(Gp::rdi, Operand::reg_of(reg::ctx));
        e.call_absolute(reinterpret_cast<const void*>(bindings.cop0_status_write));
    });
}

void LiveGenerator::gen_fpu_control_read(int gpr) {
    before_other_op();
    if (gpr == 0) return;
    X64Emitter& e = *compiler;
    around_call([&] {
        e.call_absolute(reinterpret_cast<const void*>(&read_host_rounding_mode));
        e.sign_extend_32(Gp::rax, Gp::rax);
        e.store(gpr_slot(gpr), Gp::rax);
    });
}

void LiveGenerator::gen_fpu_control_write(int gpr) {
    before_other_op();
    X64Emitter& e = *compiler;
    around_call([&] {
        e.load(Gp::rdi, gpr_operand(gpr), Width::W32);
        e.call_absolute(reinterpret_cast<const void*>(&write_host_rounding_mode));
    });
}

void LiveGenerator::gen_syscall(uint32_t instruction_vram) {
    before_other_op();
    X64Emitter& e = *compiler;
    around_call([&] {
        if (!bindings.syscall_handler) {
            // No handler: a call that names the syscall and ends the program.
            e.load(Gp::rdi, Operand::immediate(instruction_vram));
            e.call_absolute(reinterpret_cast<const void*>(&report_missing_syscall_handler));
            return;
        }
        load_rdram(Gp::rdi);
        e.load(Gp::rsi, Operand::reg_of(reg::ctx));
        e.load(Gp::rdx, Operand::immediate(instruction_vram));
        e.call_absolute(reinterpret_cast<const void*>(bindings.syscall_handler));
    });
}

void LiveGenerator::gen_break(uint32_t instruction_vram) {
    before_other_op();
    if (!bindings.do_break) {
        failed = true;
        return;
    }
    around_call([&] {
        compiler->load(Gp::rdi, Operand::immediate(instruction_vram));
        compiler->call_absolute(reinterpret_cast<const void*>(bindings.do_break));
    });
}

void LiveGenerator::gen_pause_self() {
    before_other_op();
    if (!bindings.pause_self) {
        failed = true;
        return;
    }
    around_call([&] {
        load_rdram(Gp::rdi);
        compiler->call_absolute(reinterpret_cast<const void*>(bindings.pause_self));
    });
}

void LiveGenerator::gen_trigger_event(uint32_t event_index) {
    before_other_op();
    if (!bindings.trigger_event) {
        failed = true;
        return;
    }
    X64Emitter& e = *compiler;
    around_call([&] {
        load_rdram(Gp::rdi);
        e.load(Gp::rsi, Operand::reg_of(reg::ctx));
        e.load(Gp::rdx, Operand::immediate(static_cast<uint32_t>(bindings.base_event_index + event_index)));
        e.call_absolute(reinterpret_cast<const void*>(bindings.trigger_event));
    });
}

void LiveGenerator::gen_comment(const std::string&) {}

}  // namespace Vrc
