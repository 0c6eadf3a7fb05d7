// The code handle of live-recompiled code, and the runtime entry points
// every mod code handle is given.
#include <cstdio>
#include <sstream>

#include "guestos/external_messages.h"
#include "libvrt/src/mods/mod_code_handles.h"
#include "libvrt/src/mods/mod_hooks.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/services_misc.h"

namespace vrt::mods {

// Gathers the runtime functions and tables that mod code calls or reads. The section addresses are
// passed as a raw pointer, so that table must stay in place while a handle uses it.
ModRuntimeBindings runtime_bindings(uint32_t base_event_index) {
    ModRuntimeBindings bindings;
    bindings.base_event_index = base_event_index;
    bindings.trigger_event = trigger_mod_event;
    bindings.get_function = get_function;
    bindings.cop0_status_write = cop0_status_write;
    bindings.cop0_status_read = cop0_status_read;
    bindings.switch_error = switch_error;
    bindings.do_break = do_break;
    bindings.reference_section_addresses = section_load_addresses().data();
    return bindings;
}

// Generates the code of the context's functions in index order, so the keys of both hook maps are
// indexes into context.functions. Failure is not thrown but shows in good_, which callers check
// before using the code.
LiveRecompilerCodeHandle::LiveRecompilerCodeHandle(const Vrc::SymbolContext& context,
                                                   const ModRuntimeBindings& bindings,
                                                   std::unordered_map<size_t, size_t> entry_hooks,
                                                   std::unordered_map<size_t, size_t> return_hooks,
                                                   std::vector<size_t> section_index_map,
                                                   bool use_reference_section_addresses)
    : base_event_index_(bindings.base_event_index) {
    // A private table, zeroed at first, is made only for code whose sections get their own
    // addresses through set_section_address. The extra element keeps it from having length zero
    // when the context has no sections.
    if (!use_reference_section_addresses) {
        section_addresses_ = std::make_unique<int32_t[]>(context.sections.size() + 1);
    }
    Vrc::LiveRuntimeBindings live;
    live.base_event_index = bindings.base_event_index;
    live.cop0_status_write = bindings.cop0_status_write;
    live.cop0_status_read = bindings.cop0_status_read;
    live.switch_error = bindings.switch_error;
    live.do_break = bindings.do_break;
    live.get_function = bindings.get_function;
    live.syscall_handler = nullptr;  // the generator reports a syscall in mod code and stops
    live.pause_self = guestos::run_idle_loop;
    live.trigger_event = bindings.trigger_event;
    live.reference_section_addresses = bindings.reference_section_addresses;
    // Code regenerated from existing sections reads its own addresses from the runtime's table, so
    // it follows the addresses kept there.
    live.section_addresses =
        use_reference_section_addresses ? bindings.reference_section_addresses : section_addresses_.get();
    live.trigger_hook = trigger_hook_slot;
    live.entry_hooks = std::move(entry_hooks);
    live.return_hooks = std::move(return_hooks);
    live.section_index_map = std::move(section_index_map);

    Vrc::LiveGenerator generator(context.functions.size(), live);
    bool failed = false;
    for (size_t i = 0; i < context.functions.size(); ++i) {
        // The text stream is only there to satisfy the call; its contents are dropped after each
        // function.
        std::ostringstream scratch;
        if (!Vrc::live_recompile_one_function(generator, context, i, scratch, {}, true)) {
            failed = true;
            break;
        }
    }
    // The module is finished even after a failed function, so module_ is set either way, but good_
    // takes the module's result only when no function failed.
    module_ = std::make_unique<Vrc::LiveCodeModule>(generator.finish_module());
    if (!failed) good_ = module_->good;
}

// std::get throws std::bad_variant_access if the target holds something other than a native
// function pointer.
void LiveRecompilerCodeHandle::bind_import(size_t import_index, ModFunction target) {
    module_->bind_import(import_index, std::get<vrt_func_t*>(target));
}

// Resolves the module's jumps to functions outside it by section and offset. It stops at the first
// one not found, describes it in detail and returns a nonzero status; jumps bound before that stay
// bound.
CodeLoadStatus LiveRecompilerCodeHandle::bind_reference_symbols(const Vrc::SymbolContext&, std::string& detail) {
    for (size_t i = 0; i < module_->reference_jump_count(); ++i) {
        const Vrc::ReferenceJump target = module_->reference_jump_target(i);
        vrt_func_t* function = get_section_function(target.section_index, target.section_offset);
        if (function == nullptr) {
            detail = missing_reference_detail(target.section_index, target.section_offset);
            return 10;
        }
        module_->bind_reference_jump(i, function);
    }
    return 0;
}

// Valid only for a handle built without the reference addresses, since otherwise
// section_addresses_ has no table. The index must be below the context's section count.
void LiveRecompilerCodeHandle::set_section_address(size_t section_index, int32_t address) {
    section_addresses_[section_index] = address;
}

}  // namespace vrt::mods
