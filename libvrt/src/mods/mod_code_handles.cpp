/*
 * Turns a code mod into callable native functions, either by opening a shared library or by
 * recompiling its MIPS code in memory. The runtime's entry points are gathered once in a bindings
 * structure; the library handle writes them into variables the library exports, while the live
 * handle gives them to the generator. A handle has to be good before imports, references to game
 * functions and section addresses are bound through it. Both kinds look game functions up by
 * section and offset and stop at the first missing one with status 10.
 */
#include "libvrt/src/mods/mod_code_handles.h"

#include <dlfcn.h>

#include <cstring>
#include <sstream>

#include "guestos/external_messages.h"
#include "libvrt/src/mods/mod_hooks.h"
#include "libvrt/src/sections.h"
#include "libvrt/src/services_misc.h"

namespace vrt::mods {

namespace {

// Lowercase digits without a prefix: 26 gives "1a". A 32-bit value needs at most 8 digits, so the
// buffer cannot overflow.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The section is hexadecimal too, though only the offset has a prefix: section 18 and offset 416
// give "section: 12 func offset: 0x1a0".
std::string missing_reference_detail(uint16_t section, uint32_t offset) {
    return "section: " + hex(section) + " func offset: 0x" + hex(offset);
}

// Type 4 is the MIPS 26-bit jump target relocation. Imports are left out because they are bound
// one by one through bind_import.
bool is_call_reference(const Vrc::Reloc& reloc) {
    return reloc.type == 4 && reloc.reference_symbol && reloc.target_section != Vrc::section_import &&
           reloc.target_section != Vrc::section_event;
}

}  // namespace

CodeLoadStatus validate_api_version(uint32_t api_version, std::string& detail) {
    if (api_version == mod_api_version) return 0;
    // Leaves detail untouched, and load_native_library relies on that to report the file name
    // alone.
    if (api_version == no_api_version) return 22;
    detail = std::to_string(api_version);
    return 23;
}

ModRuntimeBindings runtime_bindings(uint32_t base_event_index) {
    ModRuntimeBindings bindings;
    bindings.base_event_index = base_event_index;
    bindings.trigger_event = trigger_mod_event;
    bindings.get_function = get_function;
    bindings.cop0_status_write = cop0_status_write;
    bindings.cop0_status_read = cop0_status_read;
    bindings.switch_error = switch_error;
    bindings.do_break = do_break;
    // This is a pointer into the runtime's table, not a copy, so the table must stay where it is
    // for as long as mod code uses it.
    bindings.reference_section_addresses = section_load_addresses().data();
    return bindings;
}

NativeLibraryHandle::NativeLibraryHandle(const std::filesystem::path& path) {
    std::error_code error;
    // dlopen searches the system's library directories for a name without a slash; an absolute
    // path rules that out. A failure here or in dlopen leaves module_ null, which loaded()
    // reports.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return;
    // RTLD_NOW makes a library with unresolved functions fail here instead of at the first call in
    // the running game. RTLD_LOCAL keeps its symbols from resolving references in libraries loaded
    // later, so mods may export equal names.
    module_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return;
    // The symbol is a variable, so its address is read through. A stored value of -1 becomes
    // 0xFFFFFFFF and counts as having no version.
    if (const auto* version = static_cast<const int32_t*>(find("vrt_api_version"))) {
        api_version_ = static_cast<uint32_t>(*version);
    }
}

// Closing the library can unmap it, so addresses returned by find must not be used afterwards.
NativeLibraryHandle::~NativeLibraryHandle() {
    if (module_ != nullptr) dlclose(module_);
}

// Call this only on a loaded library: with glibc a null handle means RTLD_DEFAULT, and the search
// would cover the whole process.
void* NativeLibraryHandle::find(const std::string& name) const { return dlsym(module_, name.c_str()); }

// Works in stages: open the library, find every function, find every variable, and only then write
// the bindings. good_ starts out true and any failed stage clears it, so a library that lacks a
// symbol is never written to.
DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const Vrc::SymbolContext& context,
                                                   const ModRuntimeBindings& bindings)
    : library_(std::make_unique<NativeLibraryHandle>(library_path)) {
    if (!library_->loaded()) {
        good_ = false;
        return;
    }
    functions_.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // The number is the index among all functions, not among the unnamed ones: an unnamed
        // function at index 12 is looked up as "mod_func_12".
        void* address = library_->find(name.empty() ? "mod_func_" + std::to_string(i) : name);
        if (address == nullptr) {
            good_ = false;
            return;
        }
        functions_[i] = reinterpret_cast<vrt_func_t*>(address);
    }
    void* found[11];
    // The positions here are the indices into found used below, so a change in the order has to be
    // made in both places.
    const char* const names[11] = {"imported_funcs", "reference_symbol_funcs", "base_event_index",
                                   "vrt_trigger_event", "get_function", "cop0_status_write",
                                   "cop0_status_read", "switch_error", "do_break",
                                   "reference_section_addresses", "section_addresses"};
    for (size_t i = 0; i < 11; ++i) {
        found[i] = library_->find(names[i]);
        if (found[i] == nullptr) good_ = false;
    }
    if (!good_) return;
    imported_funcs_ = static_cast<vrt_func_t**>(found[0]);
    reference_symbol_funcs_ = static_cast<vrt_func_t**>(found[1]);
    base_event_index_ = static_cast<uint32_t*>(found[2]);
    // Here the symbol is itself the array, as with the two function tables, and its address is
    // used directly. reference_section_addresses is instead a pointer variable, which receives the
    // address of the runtime's table.
    section_addresses_ = static_cast<int32_t*>(found[10]);
    *base_event_index_ = bindings.base_event_index;
    *static_cast<decltype(bindings.trigger_event)*>(found[3]) = bindings.trigger_event;
    *static_cast<decltype(bindings.get_function)*>(found[4]) = bindings.get_function;
    *static_cast<decltype(bindings.cop0_status_write)*>(found[5]) = bindings.cop0_status_write;
    *static_cast<decltype(bindings.cop0_status_read)*>(found[6]) = bindings.cop0_status_read;
    *static_cast<decltype(bindings.switch_error)*>(found[7]) = bindings.switch_error;
    *static_cast<decltype(bindings.do_break)*>(found[8]) = bindings.do_break;
    *static_cast<int32_t**>(found[9]) = bindings.reference_section_addresses;
}

// The index has to lie within the library's own array, and the handle has to be good, since the
// array pointer is null otherwise.
void DynamicLibraryCodeHandle::bind_import(size_t import_index, ModFunction target) {
    imported_funcs_[import_index] = std::get<vrt_func_t*>(target);
}

CodeLoadStatus DynamicLibraryCodeHandle::bind_reference_symbols(const Vrc::SymbolContext& context,
                                                                std::string& detail) {
    // Counts only call references, over all sections in relocation order; the library's table must
    // be numbered the same way. With a call, a data relocation and another call, the calls get
    // slots 0 and 1.
    size_t next = 0;
    for (const Vrc::Section& section : context.sections) {
        for (const Vrc::Reloc& reloc : section.relocs) {
            if (!is_call_reference(reloc)) continue;
            vrt_func_t* target = get_section_function(reloc.target_section, reloc.target_section_offset);
            if (target == nullptr) {
                detail = missing_reference_detail(reloc.target_section, reloc.target_section_offset);
                return 10;
            }
            reference_symbol_funcs_[next++] = target;
        }
    }
    return 0;
}

void DynamicLibraryCodeHandle::set_section_address(size_t section_index, int32_t address) {
    section_addresses_[section_index] = address;
}

// After this the stored function entries and table pointers lead into a closed library, so neither
// they nor the bind methods may be used.
void DynamicLibraryCodeHandle::unload() {
    library_.reset();
    good_ = false;
}

LiveRecompilerCodeHandle::LiveRecompilerCodeHandle(const Vrc::SymbolContext& context,
                                                   const ModRuntimeBindings& bindings,
                                                   std::unordered_map<size_t, size_t> entry_hooks,
                                                   std::unordered_map<size_t, size_t> return_hooks,
                                                   std::vector<size_t> section_index_map,
                                                   bool use_reference_section_addresses)
    : base_event_index_(bindings.base_event_index) {
    if (!use_reference_section_addresses) {
        // The entries start at zero and keep that value until set_section_address fills them in.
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
    // The generator is given the address of the table, not its contents, so addresses set after
    // recompiling still reach the code. The handle's own table must live as long as that code
    // does.
    live.section_addresses =
        use_reference_section_addresses ? bindings.reference_section_addresses : section_addresses_.get();
    live.trigger_hook = trigger_hook_slot;
    live.entry_hooks = std::move(entry_hooks);
    live.return_hooks = std::move(return_hooks);
    live.section_index_map = std::move(section_index_map);

    Vrc::LiveGenerator generator(context.functions.size(), live);
    bool failed = false;
    // Functions are generated in context order, and function_entry uses the same index to pick one
    // from the module. The first failure ends the loop.
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream scratch;
        if (!Vrc::live_recompile_one_function(generator, context, i, scratch, {}, true)) {
            failed = true;
            break;
        }
    }
    // The module is finished even after a failure, so module_ is always set; good_ then stays
    // false whatever the module reports.
    module_ = std::make_unique<Vrc::LiveCodeModule>(generator.finish_module());
    if (!failed) good_ = module_->good;
}

void LiveRecompilerCodeHandle::bind_import(size_t import_index, ModFunction target) {
    module_->bind_import(import_index, std::get<vrt_func_t*>(target));
}

// The module keeps its own list of jumps into game functions, so the context is not needed here,
// unlike in the library handle, which walks the relocations.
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

// Valid only for a handle built with its own table; with use_reference_section_addresses there is
// none and the pointer is null.
void LiveRecompilerCodeHandle::set_section_address(size_t section_index, int32_t address) {
    section_addresses_[section_index] = address;
}

}  // namespace vrt::mods
