/*
 * Runs the callbacks of a hook slot while a copy of the hooked function's registers sits on a
 * per-thread stack. The return-value exports read the top copy and write into the live registers,
 * so what a callback has done to its own registers does not matter to them. The table is sized
 * first, then flags and callbacks are filled in, and sorting comes last because it depends on
 * both.
 */
#include "libvrt/src/mods/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libvrt/src/base_exports.h"
#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

namespace {

std::vector<HookSlot>& hook_table() {
    static auto* table = new std::vector<HookSlot>();
    return *table;
}

// The frames of this thread's triggers in progress, above one zero frame.
std::vector<vrt_context>& hook_context_stack() {
    // The first frame is never popped, so back() is valid even when no trigger is running on the
    // thread.
    thread_local std::vector<vrt_context> stack(1, vrt_context{});
    return stack;
}

// Ties one frame to a scope, so the pop happens on a throw as well. A copied object would pop a
// second time, hence the deleted copies.
class PushedFrame {
public:
    explicit PushedFrame(const vrt_context& frame) : stack_(hook_context_stack()) { stack_.push_back(frame); }
    ~PushedFrame() { stack_.pop_back(); }
    PushedFrame(const PushedFrame&) = delete;
    PushedFrame& operator=(const PushedFrame&) = delete;

    // Found again each time: nested triggers may move the storage.
    const vrt_context& top() const { return stack_.back(); }

private:
    std::vector<vrt_context>& stack_;
};

uint64_t sign_extend_32(uint64_t value) {
    // Drops the upper half, then widens as signed: 0x80000000 becomes 0xFFFFFFFF80000000, while
    // 0x7FFFFFFF stays the same.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value))));
}

void get_return_s32(uint8_t*, vrt_context* ctx) { ctx->r2 = sign_extend_32(current_hook_frame().r2); }
void get_return_s16(uint8_t*, vrt_context* ctx) {
    // A low half of 0xFFFF gives -1 here but 65535 in the u16 getter.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(current_hook_frame().r2)));
}
void get_return_u16(uint8_t*, vrt_context* ctx) { ctx->r2 = static_cast<uint16_t>(current_hook_frame().r2); }
void get_return_s8(uint8_t*, vrt_context* ctx) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(current_hook_frame().r2)));
}
void get_return_u8(uint8_t*, vrt_context* ctx) { ctx->r2 = static_cast<uint8_t>(current_hook_frame().r2); }
void get_return_64(uint8_t*, vrt_context* ctx) {
    // The value travels as two 32-bit halves in r2 and r3, each sign-extended on its own.
    const vrt_context& frame = current_hook_frame();
    ctx->r2 = sign_extend_32(frame.r2);
    ctx->r3 = sign_extend_32(frame.r3);
}
void get_return_float(uint8_t*, vrt_context* ctx) { ctx->f0.u32l = current_hook_frame().f0.u32l; }
void get_return_double(uint8_t*, vrt_context* ctx) {
    const vrt_context& frame = current_hook_frame();
    ctx->f0.u64 = frame.f0.u64;
    ctx->f1.u64 = frame.f1.u64;
}

}  // namespace

const vrt_context& current_hook_frame() { return hook_context_stack().back(); }

void trigger_hook_slot(uint8_t* rdram, vrt_context* ctx, size_t slot) {
    const auto& table = hook_table();
    if (slot >= table.size()) {
        char line[160];
        std::snprintf(line, sizeof line, "Hook slot %zu triggered, but only %zu hook slots have been registered!\n",
                      slot, table.size());
        end_process_with_line(line);
    }
    const PushedFrame frame(*ctx);
    for (const EventCallback& callback : table[slot].callbacks) {
        std::get<vrt_func_t*>(callback.function)(rdram, ctx);
        // Nested triggers have popped their frames by now, so the top is this trigger's own copy
        // again.
        std::memcpy(ctx, &frame.top(), sizeof(vrt_context));
    }
}

void resize_hook_table(size_t count) { hook_table().resize(count); }

void set_hook_slot_flag(size_t slot, bool is_return) { hook_table()[slot].is_return = is_return; }

void add_hook_callback(size_t slot, size_t mod_index, ModFunction function) {
    hook_table()[slot].callbacks.push_back(EventCallback{mod_index, function});
}

void sort_hook_callbacks(ModContext& context) {
    for (HookSlot& slot : hook_table()) {
        std::sort(slot.callbacks.begin(), slot.callbacks.end(), [&](const EventCallback& a, const EventCallback& b) {
            const size_t pa = context.mod_order_position(a.mod_index);
            const size_t pb = context.mod_order_position(b.mod_index);
            // With mods at positions 0 and 2, an entry slot runs 0 then 2 and a return slot 2 then
            // 0, so the hooks of two mods nest around the function.
            return slot.is_return ? pa > pb : pa < pb;
        });
    }
}

void clear_hook_table() {
    auto& table = hook_table();
    table.clear();
    table.shrink_to_fit();
}

size_t hook_table_size() { return hook_table().size(); }

void register_hook_exports() {
    register_base_export("vrthook_get_return_s32", get_return_s32);
    // Shares the signed getter, so 0x80000000 arrives sign-extended under the s32, u32 and ptr
    // names alike.
    register_base_export("vrthook_get_return_u32", get_return_s32);
    register_base_export("vrthook_get_return_ptr", get_return_s32);
    register_base_export("vrthook_get_return_s16", get_return_s16);
    register_base_export("vrthook_get_return_u16", get_return_u16);
    register_base_export("vrthook_get_return_s8", get_return_s8);
    register_base_export("vrthook_get_return_u8", get_return_u8);
    register_base_export("vrthook_get_return_s64", get_return_64);
    register_base_export("vrthook_get_return_u64", get_return_64);
    register_base_export("vrthook_get_return_float", get_return_float);
    register_base_export("vrthook_get_return_double", get_return_double);
}

}  // namespace vrt::mods
