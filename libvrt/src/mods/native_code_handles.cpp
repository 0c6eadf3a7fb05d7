// The native library owner and the code handle of an offline mod's library.
#include "libvrt/src/mods/mod_code_handles.h"

#include <dlfcn.h>

#include <cstdio>
#include <limits>

#include "files/files.h"
#include "files/shared_object.h"
#include "libvrt/src/mods/mod_file_handle.h"
#include "libvrt/src/sections.h"

namespace vrt::mods {

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

bool is_call_reference(const Vrc::Reloc& reloc) {
    return reloc.type == 4 && reloc.reference_symbol && reloc.target_section != Vrc::section_import &&
           reloc.target_section != Vrc::section_event;
}

}  // namespace

std::string missing_reference_detail(uint16_t section, uint32_t offset) {
    return "section: " + hex(section) + " func offset: 0x" + hex(offset);
}

CodeLoadStatus validate_api_version(uint32_t api_version, std::string& detail) {
    if (api_version == mod_api_version) return 0;
    if (api_version == no_api_version) return 22;
    detail = std::to_string(api_version);
    return 23;
}

NativeLibraryHandle::NativeLibraryHandle(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return;
    // dlopen waits on a named pipe like any open, and a library cut short
    // ends the process when its missing part is mapped: the file is looked
    // at first, and anything but a whole shared object for this machine in
    // a regular file is refused. The library is then opened by its path,
    // not through the checked descriptor (a /proc/self/fd name would become
    // the library's name, which breaks $ORIGIN and lets a later library
    // opened under the same descriptor number be taken for this one).
    // Whoever could swap a pipe in between could as well put a library there
    // whose code runs when it is loaded.
    try {
        problem_ = vorn::files::shared_object_problem(absolute, std::numeric_limits<uint64_t>::max());
    } catch (const vorn::files::Error& failure) {
        refusal_ = failure;
        return;
    }
    if (!problem_.empty()) return;
    module_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return;
    if (const auto* version = static_cast<const int32_t*>(find("vrt_api_version"))) {
        api_version_ = static_cast<uint32_t>(*version);
    }
}

NativeLibraryHandle::~NativeLibraryHandle() {
    if (module_ != nullptr) dlclose(module_);
}

std::string NativeLibraryHandle::refusal(std::string_view name) const {
    if (!problem_.empty()) return std::string(name) + " " + problem_;
    return refusal_ ? refusal_in_words(name, *refusal_) : std::string();
}

void* NativeLibraryHandle::find(const std::string& name) const { return dlsym(module_, name.c_str()); }

DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const Vrc::SymbolContext& context,
                                                   const ModRuntimeBindings& bindings)
    : library_(std::make_unique<NativeLibraryHandle>(library_path)),
      base_event_index_value_(bindings.base_event_index) {
    if (!library_->loaded()) {
        good_ = false;
        return;
    }
    api_version_ = library_->api_version();
    functions_.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        void* address = library_->find(name.empty() ? "mod_func_" + std::to_string(i) : name);
        if (address == nullptr) {
            good_ = false;
            return;
        }
        functions_[i] = reinterpret_cast<vrt_func_t*>(address);
    }
    void* found[11];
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

void DynamicLibraryCodeHandle::bind_import(size_t import_index, ModFunction target) {
    imported_funcs_[import_index] = std::get<vrt_func_t*>(target);
}

CodeLoadStatus DynamicLibraryCodeHandle::bind_reference_symbols(const Vrc::SymbolContext& context,
                                                                std::string& detail) {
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

void DynamicLibraryCodeHandle::unload() {
    library_.reset();
    good_ = false;
}

}  // namespace vrt::mods
