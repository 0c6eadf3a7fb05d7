// The live generator: turns the MIPS functions of one code module into
// native x86-64 functions at load time, and the module they end up in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vrc/LiveRc/live_register_cache.h"
#include "Vrc/LiveRc/live_register_plan.h"
#include "Vrc/LiveRc/live_registers.h"
#include "Vrc/LiveRc/live_sign_analysis.h"
#include "Vrc/LiveRc/x64_emitter.h"
#include "Vrc/src/generator.h"
#include "libvrt/vrt.h"

namespace Vrc {

// Runtime entry points and tables that generated code calls or reads. The
// function addresses are baked into the code and must outlive it; so must
// the two address tables, which the code reads whenever it runs.
struct LiveRuntimeBindings {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(vrt_context*, uint32_t) = nullptr;
    uint32_t (*cop0_status_read)(vrt_context*) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t instruction_vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    vrt_func_t* (*get_function)(int32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, vrt_context*, int32_t vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, vrt_context*, uint32_t event) = nullptr;
    int32_t* reference_section_addresses = nullptr;
    int32_t* section_addresses = nullptr;
    void (*trigger_hook)(uint8_t* rdram, vrt_context*, size_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_hooks;   // function index -> hook slot
    std::unordered_map<size_t, size_t> return_hooks;  // function index -> hook slot
    std::vector<size_t> section_index_map;            // empty: identity
};

struct ReferenceJump {
    uint16_t section_index;
    uint32_t section_offset;
};

// One finished module: the executable block, its switch tables and the call
// sites into other modules that still have to be bound. Moves only.
struct LiveCodeModule {
    struct ReferenceSite {
        ReferenceJump target;
        void* patch_address;
    };

    bool good = false;
    std::vector<char*> string_literals;
    std::vector<void**> jump_tables;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<vrt_func_t*> functions;
    std::vector<ReferenceSite> reference_jumps;
    std::unordered_multimap<size_t, void*> import_jumps;
    intptr_t executable_offset = 0;  // always 0: call sites are rewritten in the block itself

    LiveCodeModule() = default;
    LiveCodeModule(LiveCodeModule&& other) noexcept;
    LiveCodeModule& operator=(LiveCodeModule&& other) noexcept;
    LiveCodeModule(const LiveCodeModule&) = delete;
    LiveCodeModule& operator=(const LiveCodeModule&) = delete;
    ~LiveCodeModule();

    // Good, and not refused by the host when the batch of protection changes
    // it was made in ended (code_arena::Batch): code that cannot run is
    // never called.
    bool can_run() const;
    size_t reference_jump_count() const { return reference_jumps.size(); }
    // i must be below reference_jump_count (checked: a bad index ends the program).
    ReferenceJump reference_jump_target(size_t i) const;
    void bind_reference_jump(size_t i, vrt_func_t* target);
    // Rewrites every call site of the import; nothing when it has none.
    void bind_import(size_t import_index, vrt_func_t* target);

private:
    void release();
};

// Generated vrt_func_t stubs, each calling fn(rdram, ctx, value) with a
// fixed value, packed many to a block of the code arena: a stub costs a few
// bytes, not a page. Each stays until the set is cleared or destroyed.
class BoundCallStubs {
public:
    BoundCallStubs() = default;
    ~BoundCallStubs();
    BoundCallStubs(const BoundCallStubs&) = delete;
    BoundCallStubs& operator=(const BoundCallStubs&) = delete;

    // The new stub's entry; null when the code arena cannot place it or the
    // host refuses to make it executable (the other stubs of its block may
    // then not run either: their owner must fail rather than call them).
    vrt_func_t* add(void (*fn)(uint8_t*, vrt_context*, uintptr_t), uintptr_t value);
    // Gives every block back.
    void clear();
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    vrt_func_t* entry(size_t i) const { return entries_[i]; }

private:
    std::vector<uint8_t*> blocks_;  // the last one is being filled
    size_t last_used_ = 0;          // bytes of the last block holding stubs
    std::vector<vrt_func_t*> entries_;
};

struct InnerCall {
    size_t function_index;
    JumpId jump;
};

struct PendingTable {
    std::vector<LabelId> labels;
    void** table;
};

struct SwitchErrorSite {
    uint32_t instruction_vram;
    uint32_t table_vram;
    JumpId jump;
    size_t name_index;  // into LiveGeneratorState::function_names
    bool saves_r15;     // the function's frame (see X64Emitter::frame_enter)
};

// A data operation of a branch's delay slot, held back until the branch's
// shape is chosen (live_branch_shape.cpp).
struct HeldOperation {
    enum class Kind : uint8_t { Binary, Unary, Store } kind;
    BinaryOperation binary;
    UnaryOperation unary;
    StoreOperation store;
    InstructionOperands operands;
};

struct PendingReferenceJump {
    uint16_t section_index;
    uint32_t section_offset;
    size_t patch_offset;
};

inline constexpr LabelId no_label = static_cast<LabelId>(-1);

// The labels of one function by key (see LiveGenerator::label_key). Keys
// that are addresses of the function's own words sit in a slot per word,
// found without hashing; any other key goes to a map.
class FunctionLabels {
public:
    // The next function's words: vram up to vram + 4 * word_count.
    void start(uint32_t vram, size_t word_count) {
        vram_ = vram;
        by_word_.assign(word_count, no_label);
        others_.clear();
    }
    void clear() {
        by_word_.clear();
        others_.clear();
    }
    // no_label when the key has none yet.
    LabelId find(uint64_t key) const {
        if (const size_t word = word_of(key); word != not_a_word) return by_word_[word];
        const auto found = others_.find(key);
        return found == others_.end() ? no_label : found->second;
    }
    // A second definition keeps the first.
    void add(uint64_t key, LabelId label) {
        if (const size_t word = word_of(key); word != not_a_word) {
            if (by_word_[word] == no_label) by_word_[word] = label;
        } else {
            others_.emplace(key, label);
        }
    }

private:
    static constexpr size_t not_a_word = static_cast<size_t>(-1);
    size_t word_of(uint64_t key) const {
        const uint64_t offset = key - vram_;  // wraps for keys below vram
        if (key >> 32 != 0 || offset % 4 != 0 || offset / 4 >= by_word_.size()) return not_a_word;
        return static_cast<size_t>(offset / 4);
    }
    uint32_t vram_ = 0;
    std::vector<LabelId> by_word_;
    std::unordered_map<uint64_t, LabelId> others_;
};

struct LiveGeneratorState {
    std::string current_function_name;
    FunctionLabels labels;
    std::vector<std::pair<uint64_t, JumpId>> pending_gotos;  // forward gotos not yet placed
    std::unordered_map<std::string, uint64_t> other_label_keys;
    std::vector<LabelId> function_labels;  // no_label until begun
    std::vector<InnerCall> inner_calls;
    std::vector<std::vector<uint64_t>> switch_case_labels;  // label keys
    std::vector<PendingTable> pending_tables;
    std::vector<void**> function_tables;
    std::vector<PendingReferenceJump> reference_jumps;
    std::unordered_multimap<size_t, size_t> import_jumps;  // import index -> patch offset
    std::vector<SwitchErrorSite> switch_errors;
    bool has_open_branch = false;
    JumpId open_branch = 0;
    // Names of the functions that hold a switch, one per function.
    std::vector<std::string> function_names;
    bool current_name_recorded = false;

    ~LiveGeneratorState();
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t function_count, const LiveRuntimeBindings& bindings);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    void gen_binary_op(const BinaryOperation& op, const InstructionOperands& operands) override;
    void gen_unary_op(const UnaryOperation& op, const InstructionOperands& operands) override;
    void gen_store_op(const StoreOperation& op, const InstructionOperands& operands) override;
    void gen_function_begin(const std::string& function_name, size_t function_index) override;
    void gen_function_end() override;
    void gen_call_by_address(uint32_t target_vram) override;
    void gen_call_by_register(int gpr) override;
    void gen_call_reference_symbol(const SymbolContext& context, uint16_t section_index, size_t symbol_index,
                                   uint32_t target_section_offset) override;
    void gen_call_function(const SymbolContext& context, size_t function_index) override;
    void gen_call_named(const std::string& name) override;
    void gen_goto(const std::string& label) override;
    void gen_label(const std::string& label) override;
    void gen_jump_addend(const JumpTable& table, int gpr) override;
    void gen_branch_open(const BranchCondition& condition, const InstructionOperands& operands) override;
    void gen_branch_close() override;
    void gen_switch_open(const SymbolContext& context, const JumpTable& table, int gpr) override;
    void gen_switch_case(int case_index, const std::string& target_label) override;
    void gen_switch_error(uint32_t instruction_vram, uint32_t table_vram) override;
    void gen_switch_close() override;
    void gen_return(const SymbolContext& context, size_t function_index) override;
    void gen_check_fpu_mode(int fpr) override;
    void gen_check_nan(int fpr, bool is_double) override;
    void gen_cop0_status_read(int gpr) override;
    void gen_cop0_status_write(int gpr) override;
    void gen_fpu_control_read(int gpr) override;
    void gen_fpu_control_write(int gpr) override;
    void gen_mul_div(InstrId instruction, int gpr_a, int gpr_b) override;
    void gen_syscall(uint32_t instruction_vram) override;
    void gen_break(uint32_t instruction_vram) override;
    void gen_pause_self() override;
    void gen_trigger_event(uint32_t event_index) override;
    void gen_comment(const std::string& text) override;
    // Native code has no use for the front end's disassembly comments.
    bool wants_comments() const override { return false; }

    // The operand of a kind; emits code only for an odd raw 32-bit view
    // (loading the f_odd pointer into scratch). False when unsupported.
    bool load_operand(OperandKind kind, const InstructionOperands& operands, Operand& out, Gp scratch);

    LiveCodeModule finish_module();

    // The guest GPRs the next function keeps in host registers; reset to
    // none when a function ends, so a function given no plan pins nothing.
    void set_register_plan(const RegisterPlan& plan) {
        plan_ = plan;
        pinned_registers_ = 0;
        for (int i = 0; i < plan_.count; ++i) pinned_registers_ |= uint32_t{1} << plan_.guest[i];
        cache_.set_pool(plan_.spare, plan_.spare_count);
        unload_pins();
    }
    std::vector<int32_t>& plan_scratch() { return plan_scratch_; }
    // Finds where the next function's registers hold sign-extended values
    // (live_sign_analysis.h); forgotten when the function ends.
    void find_sign_extended(std::span<const uint32_t> words, uint32_t vram);

    // Marks the module failed (a function that did not recompile).
    void mark_failed() { failed = true; }
    bool has_failed() const { return failed; }
    bool has_compiler() const { return compiler != nullptr; }

    std::unique_ptr<X64Emitter> compiler;
    LiveRuntimeBindings bindings;
    std::unique_ptr<LiveGeneratorState> state;
    bool failed = false;

private:
    RegisterPlan plan_;
    std::vector<int32_t> plan_scratch_;
    // Unpinned GPR and FPR values held in host registers within
    // straight-line code (live_register_cache.h); forgotten at labels and calls.
    GprCache cache_;
    FprCache fpr_cache_;
    void forget_cache() {
        cache_.reset();
        fpr_cache_.reset();
    }
    // Where each pin's value is (bit i for pin i). A loaded pin holds its
    // guest register in its host register; a dirty one may differ from the
    // context slot. A pin that is not loaded is clean: its value is in the
    // slot, read from there until the pin is first used or written. Pins
    // start unloaded at entry and after every call (which may change any
    // guest register and takes the caller-saved registers). At every jump,
    // branch and label all pins are loaded, so every path that meets agrees;
    // dirtiness is only known within straight-line code and a branch block.
    // A pin may cross a jump to a guest label narrow (see pins_narrow_) when
    // its register holds a sign-extended 32-bit value on every path there.
    uint32_t pins_loaded_ = 0;
    uint32_t pins_dirty_ = 0;
    // Loaded pins whose last 32-bit result is not sign-extended yet: only
    // their low 32 bits are the value's. Operations that read only the low
    // half take them as they are; anything else, every jump and label and
    // every write-back sign-extends them first.
    uint32_t pins_narrow_ = 0;
    void widen_pin(int i) {
        if ((pins_narrow_ >> i & 1) != 0) sign_extend_pin(i);
    }
    void sign_extend_pin(int i);
    void mark_narrow(int n) {
        pins_narrow_ |= uint32_t{1} << plan_.pin_of[n];
        pins_sign_extended_ |= uint32_t{1} << plan_.pin_of[n];
    }
    // Pinned guest register n now holds a sign-extended value, whole.
    void mark_sign_extended(int n) { pins_sign_extended_ |= uint32_t{1} << plan_.pin_of[n]; }
    // Pins whose guest register is known to hold a sign-extended 32-bit
    // value (narrow or not): two of them compare in their low halves.
    uint32_t pins_sign_extended_ = 0;
    // Where the current function's registers hold sign-extended values.
    SignAnalysis sign_analysis_;
    uint32_t function_vram_ = 0;
    uint32_t pinned_registers_ = 0;  // bit n: guest register n is pinned
    // The pins that may arrive narrow at the label.
    uint32_t narrow_pins_at(uint64_t key) const;
    // Before a jump to the label: every pin loaded, and sign-extended unless
    // the label allows it narrow.
    void prepare_jump(uint64_t key);
    // Loads every pin not loaded and sign-extends every narrow one outside may_stay_narrow.
    void load_and_widen_pins(uint32_t may_stay_narrow);
    // Whether the operand kind reads a value known to be sign-extended.
    bool known_sign_extended(OperandKind kind, const InstructionOperands& operands) const;
    // Where the open branch jumps over its block: the pins' state there.
    uint32_t branch_dirty_ = 0;
    uint32_t branch_narrow_ = 0;
    uint32_t branch_sign_extended_ = 0;
    uint32_t all_pins() const { return (uint32_t{1} << plan_.count) - 1; }
    void unload_pins() {
        pins_loaded_ = 0;
        pins_dirty_ = 0;
        pins_narrow_ = 0;
        pins_sign_extended_ = 0;
    }
    // Loads every pin not loaded (before control flow joins or leaves).
    void load_all_pins();
    // Loads pin i when it is not loaded.
    void load_pin(int i) {
        if ((pins_loaded_ >> i & 1) == 0) reload_pin(i);
    }
    void reload_pin(int i);
    // An operation is about to write guest register n (its host register,
    // when pinned): loaded first when the operation also reads it, and
    // sign-extended first when it reads more than the low half.
    void pin_written(int n, bool also_read, bool reads_all) {
        if (n > 0 && n < 32 && plan_.pin_of[n] >= 0) pinned_register_written(plan_.pin_of[n], also_read, reads_all);
    }
    void pinned_register_written(int pin, bool also_read, bool reads_all);
    // Every dirty pin to its context slot; all are clean afterwards.
    void write_back_pins();
    // A call out of generated code: dirty pins written back, the caller's
    // argument setup and call (emit); pins and caches are forgotten.
    template <typename Emit>
    void around_call(Emit emit) {
        write_back_pins();
        unload_pins();
        forget_cache();
        emit();
        unload_pins();
    }
    // The host register of guest register n when it is pinned.
    bool pinned(int n, Gp& reg) const { return plan_.pinned(n, reg); }
    // The operand of guest register n: its loaded pin, its slot, or 0 for r0.
    Operand gpr_operand(int n) const {
        if (n == 0) return Operand::immediate(0);
        const int8_t pin = plan_.pin_of[n];
        if (pin >= 0 && (pins_loaded_ >> pin & 1) != 0) return Operand::reg_of(plan_.host[pin]);
        return Operand::mem_of(gpr_slot(n));
    }
    // A store to out (a context slot or an odd FPR view) is about to happen
    // or happened: FPR entries it may overwrite are dropped.
    void fpr_written(const Mem& out);
    // xmm0 = the float or double at m, through the FPR cache.
    void load_float(const Mem& m, bool is_double);
    // The cache register holding the value at m when one holds enough of it.
    bool cached_float(const Mem& m, bool is_double, Xmm& reg);
    uint64_t label_key(const std::string& name);
    // out = xmm0 (a float or double result), kept in the FPR cache.
    void store_float(const Mem& out, bool is_double);
    // The operand of an input kind: a cached GPR comes as its register, an
    // uncached one is loaded into a cache register first. low32: the
    // operation reads only the low 32 bits (a narrow pin may stay narrow).
    bool input_operand(OperandKind kind, const InstructionOperands& operands, Operand& out, Gp scratch,
                       bool low32 = false);
    // rax = operand (the low 32 bits zero-extended when width is W32).
    void load_first(const Operand& operand, Width width);
    // dst = the 32-bit sum of a and b, sign-extended, in at most two
    // instructions; false (nothing emitted) unless both are registers or
    // immediates. dst may be one of them.
    bool add32(Gp dst, Operand a, Operand b, bool sign_extend = true);

    // Branch shape (live_branch_shape.cpp). A plain conditional branch is
    // held at its open, with the data operations of its delay slot, until
    // its goto: when the delay slot writes no register the condition reads,
    // the slot runs first and one conditional jump goes to the target, and
    // the slot's second copy (the fall-through path) is dropped as it comes.
    // Otherwise the held branch is emitted as usual.
    bool holding_branch_ = false;
    bool hoisted_branch_ = false;
    BranchCondition held_condition_{};
    InstructionOperands held_operands_{};
    std::vector<HeldOperation> held_ops_;
    size_t copy_to_drop_ = 0;   // operations of the delay slot's copy still to drop
    size_t copy_position_ = 0;  // the next one's index in held_ops_
    // A label came before the copy: the fall-through jumps over the copy
    // instead, to where its last operation ends.
    bool jumping_over_copy_ = false;
    JumpId copy_jump_ = 0;
    // Where the last unconditional jump or return ended, and the branch
    // block closed there (whose label only its own jump then reaches).
    size_t unconditional_end_ = static_cast<size_t>(-1);
    size_t closed_at_ = static_cast<size_t>(-2);
    JumpId closed_jump_ = 0;
    // A goto to an "after_" or "skip_" label jumps over the delay slot's
    // second copy, which only a label of its own could reach. It is held:
    // when the label comes with no other label before it, the copy is
    // dropped and the code simply goes on (keeping the pins and caches as
    // they are); anything else emits the jump first.
    bool holding_goto_ = false;
    uint64_t held_goto_key_ = 0;
    void release_held_goto();
    // True when the operation was held or dropped (and must not be emitted).
    bool hold_or_drop(const HeldOperation& held);
    bool consumed_by_branch_shape(const HeldOperation& held);
    // Whether an operation may be consumed at all: most are not, and are
    // emitted without being copied into a HeldOperation first.
    bool branch_shape_pending() const { return holding_goto_ || holding_branch_ || copy_to_drop_ != 0; }
    void after_data_op();
    // Emits a held branch in its usual shape.
    void flush_held_branch();
    // Every operation other than data operations, labels and gotos calls
    // this first.
    void before_other_op();
    void before_label();
    void replay_held_ops();
    void emit_binary_op(const BinaryOperation& op, const InstructionOperands& operands);
    void emit_unary_op(const UnaryOperation& op, const InstructionOperands& operands);
    void emit_store_op(const StoreOperation& op, const InstructionOperands& operands);
    // Compares a branch condition's two operands and jumps when cond holds
    // (marks the module failed when an operand cannot be read).
    JumpId compare_and_jump(const BinaryOperands& in, const InstructionOperands& operands, Cond cond);
    void emit_branch_open(const BranchCondition& condition, const InstructionOperands& operands);
    void emit_branch_close();
    // The jump's target is the label (now, or when it is placed).
    void jump_to_label(JumpId jump, uint64_t key);

    // Calls the hook without touching the pins (the caller handles them).
    void call_hook(size_t slot);
    void load_rdram(Gp dst);
    void call_through_lookup(const Operand& address, Width width);
    bool load_relocated_address(const InstructionOperands& operands, Gp dst);
    void biased_address(Gp dst, Operand base, Operand offset);
    void guest_address(const InstructionOperands& operands, Gp dst);
    void store_result(const Operand& out, Gp value, bool raw32);
    void gen_unaligned_load(BinaryOpKind kind, const Operand& out);
    void gen_unaligned_store(StoreOpKind kind, const Operand& value);
    void gen_helper_conversion(UnaryOpKind kind, const Operand& in, OperandKind out_kind,
                               const InstructionOperands& operands);
};

bool live_recompile_one_function(LiveGenerator& generator, const SymbolContext& context, size_t function_index,
                                 std::ostream& output, std::span<std::vector<uint32_t>> static_functions_out,
                                 bool tag_reference_relocs);

// Rounding mode of the guest FPU control register (its low two bits) mapped
// onto the host thread's rounding mode.
uint32_t read_host_rounding_mode();
void write_host_rounding_mode(uint32_t value);

int32_t trunc_s32_from_f32(float value);
int32_t trunc_s32_from_f64(double value);
int64_t trunc_s64_from_f32(float value);
int64_t trunc_s64_from_f64(double value);
int32_t round_s32_from_f32(float value);
int32_t round_s32_from_f64(double value);
int64_t round_s64_from_f32(float value);
int64_t round_s64_from_f64(double value);
int32_t ceil_s32_from_f32(float value);
int32_t ceil_s32_from_f64(double value);
int64_t ceil_s64_from_f32(float value);
int64_t ceil_s64_from_f64(double value);
int32_t floor_s32_from_f32(float value);
int32_t floor_s32_from_f64(double value);
int64_t floor_s64_from_f32(float value);
int64_t floor_s64_from_f64(double value);
int32_t rint_s32_from_f32(float value);
int32_t rint_s32_from_f64(double value);
int64_t rint_s64_from_f32(float value);
int64_t rint_s64_from_f64(double value);

// Where a call site still lacks its target or a binding is missing, generated
// code lands in one of these: they name what is missing and end the program.
[[noreturn]] void report_unbound_import(size_t import_index);
[[noreturn]] void report_unbound_reference(uint32_t section_index, uint32_t section_offset);
[[noreturn]] void report_missing_syscall_handler(uint32_t instruction_vram);

}  // namespace Vrc
