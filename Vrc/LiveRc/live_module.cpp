// Finishing a live module: switch error exits, the executable block, the
// native switch tables, and the call sites into other modules with their
// binding. Also the bound call stubs.
#include <cstring>
#include <limits>

#include "Vrc/LiveRc/code_arena.h"
#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/LiveRc/live_registers.h"
#include "guestos/errors.h"

namespace Vrc {
namespace {

// The copy has an address of its own that the generated code can embed. Moving the module moves
// only the vector of pointers, so these bytes stay put until release() frees them with delete[].
char* copy_literal(const std::string& text) {
    char* literal = new char[text.size() + 1];
    std::memcpy(literal, text.c_str(), text.size() + 1);
    return literal;
}

LiveCodeModule finish_failed() {
    LiveCodeModule module;
    module.good = false;
    return module;
}

}  // namespace

// Runs once all functions are emitted: code is still appended first, then the block is placed,
// then absolute addresses are written into it, and commit comes last. After a success the compiler
// is gone, so another call returns a module with good false.
LiveCodeModule LiveGenerator::finish_module() {
    if (failed || !compiler) return finish_failed();
    LiveGeneratorState& s = *state;
    X64Emitter& e = *compiler;
    // Calls between functions of this module are resolved only now, since the callee may have been
    // emitted after its caller. An index out of range or a function that never got a label fails
    // the whole module.
    for (const InnerCall& call : s.inner_calls) {
        if (call.function_index >= s.function_labels.size() || s.function_labels[call.function_index] == no_label) {
            return finish_failed();
        }
        e.set_target(call.jump, s.function_labels[call.function_index]);
    }

    LiveCodeModule module;
    // The out-of-range exits of the switches, each returning through its
    // function's frame.
    if (!s.switch_errors.empty()) {
        // Every name is copied, in order, so that a site's name_index is also the index into
        // string_literals.
        for (const std::string& name : s.function_names) module.string_literals.push_back(copy_literal(name));
        for (const SwitchErrorSite& site : s.switch_errors) {
            e.set_target(site.jump, e.bind_new_label());
            e.load_u64(Gp::rdi, reinterpret_cast<uint64_t>(module.string_literals[site.name_index]));
            e.load(Gp::rsi, Operand::immediate(site.instruction_vram));
            e.load(Gp::rdx, Operand::immediate(site.table_vram));
            e.call_absolute(reinterpret_cast<const void*>(bindings.switch_error));
            e.frame_return(site.saves_r15);
        }
        s.switch_errors.clear();
    }
    // Until a call site is bound it calls a block that names what is missing.
    // Entered by a call, so the stack is realigned before calling out.
    auto unbound_block = [&](const void* report, uint64_t first, uint64_t second) {
        const LabelId block = e.bind_new_label();
        e.alu(Alu::Sub, Gp::rsp, Operand::immediate(8));
        e.load_u64(Gp::rdi, first);
        e.load_u64(Gp::rsi, second);
        e.call_absolute(report);
        // The report functions end the process, so control does not come back here and the stack
        // adjustment needs no undoing.
        e.trap();
        return block;
    };
    // Kept parallel to s.reference_jumps: entry i is the block for jump i, which the patching loop
    // below relies on.
    std::vector<LabelId> reference_blocks;
    for (const PendingReferenceJump& jump : s.reference_jumps) {
        reference_blocks.push_back(unbound_block(reinterpret_cast<const void*>(&report_unbound_reference),
                                                 jump.section_index, jump.section_offset));
    }
    // Pairs the patch offset with its block rather than the import index, because one import can
    // have several call sites.
    std::vector<std::pair<size_t, LabelId>> import_blocks;
    for (const auto& [import_index, patch] : s.import_jumps) {
        import_blocks.emplace_back(patch, unbound_block(reinterpret_cast<const void*>(&report_unbound_import),
                                                        import_index, 0));
    }

    // All code must be emitted before this point. From here on a label or patch offset becomes an
    // address by adding base.
    const ExecutableBlock block = e.place();
    if (!block.base()) return finish_failed();
    uint8_t* const base = block.base();
    module.code = base;
    module.code_size = block.size();

    module.functions.reserve(s.function_labels.size());
    for (LabelId label : s.function_labels) {
        // A function without a label keeps a null entry, so positions in module.functions still
        // match the function indices.
        module.functions.push_back(label == no_label ? nullptr
                                                     : reinterpret_cast<vrt_func_t*>(base + e.label_offset(label)));
    }
    s.function_labels.clear();
    for (size_t i = 0; i < s.reference_jumps.size(); ++i) {
        const PendingReferenceJump& jump = s.reference_jumps[i];
        // The site first targets its reporting block; bind_reference_jump later overwrites the
        // same eight bytes through the recorded patch address.
        X64Emitter::write_u64(block, jump.patch_offset,
                              reinterpret_cast<uint64_t>(base + e.label_offset(reference_blocks[i])));
        module.reference_jumps.push_back({{jump.section_index, jump.section_offset}, base + jump.patch_offset});
    }
    s.reference_jumps.clear();
    for (const auto& [import_index, patch] : s.import_jumps) module.import_jumps.emplace(import_index, base + patch);
    for (const auto& [patch, label] : import_blocks) {
        X64Emitter::write_u64(block, patch, reinterpret_cast<uint64_t>(base + e.label_offset(label)));
    }
    s.import_jumps.clear();
    for (PendingTable& pending : s.pending_tables) {
        for (size_t i = 0; i < pending.labels.size(); ++i) {
            // Entries are absolute host addresses, so the tables can be filled only once base is
            // known.
            pending.table[i] = base + e.label_offset(pending.labels[i]);
        }
        module.jump_tables.push_back(pending.table);
        // The module now owns the array and frees it in release(); clearing the pointer leaves a
        // single owner.
        pending.table = nullptr;
    }
    s.pending_tables.clear();
    module.executable_offset = 0;
    // On failure the module still holds the block, tables and literals, and its destructor frees
    // them.
    if (!X64Emitter::commit(block)) {
        module.good = false;
        return module;
    }
    compiler.reset();
    failed = false;
    module.good = true;
    return module;
}

// The assignment calls release() on this new object first, so code and code_size must already have
// their initial values.
LiveCodeModule::LiveCodeModule(LiveCodeModule&& other) noexcept { *this = std::move(other); }

LiveCodeModule& LiveCodeModule::operator=(LiveCodeModule&& other) noexcept {
    if (this == &other) return *this;
    release();
    good = other.good;
    string_literals = std::move(other.string_literals);
    jump_tables = std::move(other.jump_tables);
    code = other.code;
    code_size = other.code_size;
    functions = std::move(other.functions);
    reference_jumps = std::move(other.reference_jumps);
    import_jumps = std::move(other.import_jumps);
    executable_offset = other.executable_offset;
    other.good = false;
    other.code = nullptr;
    other.code_size = 0;
    // These vectors hold owning raw pointers; emptying them keeps the source's destructor from
    // deleting what now belongs here.
    other.string_literals.clear();
    other.jump_tables.clear();
    return *this;
}

LiveCodeModule::~LiveCodeModule() { release(); }

// Leaves null, zero and empty vectors behind, so the destructor can follow an earlier release
// without freeing anything twice.
void LiveCodeModule::release() {
    ExecutableBlock::release(code, code_size);
    code = nullptr;
    code_size = 0;
    import_jumps.clear();
    functions.clear();
    reference_jumps.clear();
    for (void** table : jump_tables) delete[] table;
    jump_tables.clear();
    for (char* literal : string_literals) delete[] literal;
    string_literals.clear();
}

bool LiveCodeModule::can_run() const { return good && !code_arena::seal_refused(code); }

ReferenceJump LiveCodeModule::reference_jump_target(size_t i) const {
    VORN_CHECK(i < reference_jumps.size());
    return reference_jumps[i].target;
}

// The index is the one reference_jump_target takes, so a caller can look up each target and then
// bind it. A failed patch trips the check.
void LiveCodeModule::bind_reference_jump(size_t i, vrt_func_t* target) {
    VORN_CHECK(i < reference_jumps.size());
    VORN_CHECK(ExecutableBlock::patch_u64(code, code_size, reference_jumps[i].patch_address,
                                          reinterpret_cast<uint64_t>(target)));
}

// Patches every call site of the import; an index with no sites does nothing.
void LiveCodeModule::bind_import(size_t import_index, vrt_func_t* target) {
    const auto [first, last] = import_jumps.equal_range(import_index);
    for (auto site = first; site != last; ++site) {
        VORN_CHECK(ExecutableBlock::patch_u64(code, code_size, site->second, reinterpret_cast<uint64_t>(target)));
    }
}

namespace {

// mov rdx, value; mov rax, fn; jmp rax. rdram and ctx stay where the caller
// put them, value becomes the third argument and fn returns straight to the
// stub's caller. Slots keep every entry 16-byte aligned.
constexpr size_t stub_slot = 32;
// Room for 4096 / 32 = 128 stubs.
constexpr size_t stub_block = 4096;

// The code takes 22 bytes: opcode at 0 with its immediate at 2..9, opcode at 10 with its immediate
// at 12..19, and the jump at 20..21. The other 10 bytes of the slot stay int3.
void write_stub(uint8_t* at, void (*fn)(uint8_t*, vrt_context*, uintptr_t), uintptr_t value) {
    const auto target = reinterpret_cast<uint64_t>(fn);
    const uint64_t argument = value;
    std::memset(at, 0xCC, stub_slot);  // int3 after the jump
    at[0] = 0x48;
    at[1] = 0xBA;
    std::memcpy(at + 2, &argument, 8);
    at[10] = 0x48;
    at[11] = 0xB8;
    std::memcpy(at + 12, &target, 8);
    at[20] = 0xFF;
    at[21] = 0xE0;
}

}  // namespace

// Returns null if no block can be had or its protection cannot be changed; entries_ then stays as
// it was.
vrt_func_t* BoundCallStubs::add(void (*fn)(uint8_t*, vrt_context*, uintptr_t), uintptr_t value) {
    // With last_used_ at 4064 the last slot still fits (4064 + 32 = 4096); at 4096 a new block is
    // taken.
    if (blocks_.empty() || last_used_ + stub_slot > stub_block) {
        uint8_t* block = code_arena::take(stub_block);
        if (block == nullptr) return nullptr;
        blocks_.push_back(block);
        last_used_ = 0;
    } else if (!code_arena::unseal(blocks_.back(), stub_block)) {
        // An existing block was sealed by the previous add, so it has to be unsealed before the
        // next stub is written.
        return nullptr;
    }
    uint8_t* const stub = blocks_.back() + last_used_;
    write_stub(stub, fn, value);
    last_used_ += stub_slot;
    if (!code_arena::seal(blocks_.back(), stub_block)) {
        last_used_ = stub_block;  // the next stub goes to a block of its own
        return nullptr;
    }
    entries_.push_back(reinterpret_cast<vrt_func_t*>(stub));
    return entries_.back();
}

// Every pointer that add() returned is invalid afterwards, so no generated code may still call
// one.
void BoundCallStubs::clear() {
    for (uint8_t* block : blocks_) code_arena::give(block, stub_block);
    blocks_.clear();
    last_used_ = 0;
    entries_.clear();
}

BoundCallStubs::~BoundCallStubs() { clear(); }

}  // namespace Vrc
