/*
 * Stands in for the runtime that recompiled code calls into during tests, and builds the modules
 * those tests run. The callbacks write to one process-wide record and share one section table, so
 * results carry over between tests until the record is reset. Callbacks that model a stop print a
 * message and end the process with status 3.
 */
#include "live_harness.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace live_test {
namespace {

RuntimeRecord the_record;
int32_t the_section_table[16];

// _Exit skips destructors and atexit handlers and need not flush streams, so stderr is flushed by
// hand first.
[[noreturn]] void end(const char* text, uint32_t a, uint32_t b) {
    std::fprintf(stderr, text, a, b);
    std::fflush(stderr);
    std::_Exit(3);
}

void switch_error(const char* name, uint32_t vram, uint32_t table_vram) {
    std::fprintf(stderr, "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", name, vram,
                 table_vram);
    std::fflush(stderr);
    std::_Exit(3);
}
void do_break(uint32_t vram) { end("Encountered break at original vram 0x%08X\n", vram, 0); }
void pause_self(uint8_t*) { end("paused%c%c\n", 0, 0); }
// Each address resolves to the same function, so a test checks the recorded addresses to see what
// was looked up.
vrt_func_t* get_function(int32_t vram) {
    the_record.get_function_calls.push_back(static_cast<uint32_t>(vram));
    return &good_function;
}
void trigger_event(uint8_t*, vrt_context*, uint32_t event) { the_record.events.push_back(event); }
void trigger_hook(uint8_t*, vrt_context* ctx, size_t slot) {
    the_record.hook_slots.push_back(slot);
    the_record.hook_a0.push_back(ctx->r4);
}
uint32_t status_read(vrt_context*) { return the_record.status; }
void status_write(vrt_context*, uint32_t value) { the_record.status = value; }

}  // namespace

RuntimeRecord& record() { return the_record; }
int32_t* section_table() { return the_section_table; }

void good_function(uint8_t*, vrt_context* ctx) { ctx->r2 = 0x600D; }

Vrc::LiveRuntimeBindings recording_bindings() {
    Vrc::LiveRuntimeBindings b;
    b.cop0_status_write = &status_write;
    b.cop0_status_read = &status_read;
    b.switch_error = &switch_error;
    b.do_break = &do_break;
    b.get_function = &get_function;
    b.pause_self = &pause_self;
    b.trigger_event = &trigger_event;
    // Both bindings point at one array, so an entry a test fills is seen through either.
    b.reference_section_addresses = the_section_table;
    b.section_addresses = the_section_table;
    b.trigger_hook = &trigger_hook;
    return b;
}

BuiltModule build_module(const Vrc::SymbolContext& context, const Vrc::LiveRuntimeBindings& bindings) {
    BuiltModule built;
    Vrc::LiveGenerator generator(context.functions.size(), bindings);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream scratch;
        // The first failure ends the loop, yet the module is still finished below, so check
        // all_recompiled before calling into it.
        if (!Vrc::live_recompile_one_function(generator, context, i, scratch, {}, true)) {
            built.all_recompiled = false;
            break;
        }
    }
    built.module = generator.finish_module();
    return built;
}

GuestMachine::GuestMachine(bool fr) { set_fr(fr); }

void GuestMachine::set_fr(bool fr) {
    // Odd registers are reached through f_odd: f1 itself when fr is set, otherwise the upper half
    // of f0 on a little-endian host. The pointer refers to this object's own ctx_.
    ctx_.f_odd = fr ? &ctx_.f1.u32l : &ctx_.f0.u32l + 1;
    ctx_.fr_mode = fr ? 1 : 0;
}

}  // namespace live_test
