// The native code of one code mod, behind one interface: a native library
// built ahead of time (an offline mod), or the mod's MIPS code recompiled by
// the live generator when the mod is loaded. Also the owner of one loaded
// native library and the mod API version check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/src/symbol_context.h"
#include "files/files.h"
#include "libvrt/src/mods/mod_events.h"
#include "libvrt/src/mods/mod_status.h"
#include "libvrt/vrt.h"

namespace vrt::mods {

// The only mod API version accepted.
inline constexpr uint32_t mod_api_version = 1;
// What a library without "vrt_api_version" reports.
inline constexpr uint32_t no_api_version = 0xFFFFFFFF;

// 0 for version 1; 22 for none; 23 (detail: the version) for any other.
CodeLoadStatus validate_api_version(uint32_t api_version, std::string& detail);

// The detail of status 10: the game function a mod's code calls is missing.
std::string missing_reference_detail(uint16_t section, uint32_t offset);

// What generated or native mod code calls in the runtime.
struct ModRuntimeBindings {
    uint32_t base_event_index = 0;
    void (*trigger_event)(uint8_t* rdram, vrt_context*, uint32_t event) = nullptr;
    vrt_func_t* (*get_function)(int32_t vram) = nullptr;
    void (*cop0_status_write)(vrt_context*, uint32_t) = nullptr;
    uint32_t (*cop0_status_read)(vrt_context*) = nullptr;
    void (*switch_error)(const char* function, uint32_t vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    int32_t* reference_section_addresses = nullptr;
};

// The runtime's own entry points and its table of game section addresses.
ModRuntimeBindings runtime_bindings(uint32_t base_event_index);

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool is_good() = 0;
    virtual uint32_t api_version() = 0;
    virtual void bind_import(size_t import_index, ModFunction target) = 0;
    // Binds the code's direct calls into game functions; 10 with the
    // detail naming the first one that does not exist.
    virtual CodeLoadStatus bind_reference_symbols(const Vrc::SymbolContext& context, std::string& detail) = 0;
    virtual uint32_t base_event_index() = 0;
    virtual void set_section_address(size_t section_index, int32_t address) = 0;
    virtual ModFunction function_entry(size_t function_index) = 0;
};

// One library opened with dlopen; closed on destruction.
class NativeLibraryHandle {
public:
    // The path is made absolute first; no search path is ever used. Only a
    // regular file is opened.
    explicit NativeLibraryHandle(const std::filesystem::path& path);
    ~NativeLibraryHandle();
    NativeLibraryHandle(const NativeLibraryHandle&) = delete;
    NativeLibraryHandle& operator=(const NativeLibraryHandle&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // The address of an exported symbol, or null.
    void* find(const std::string& name) const;
    // Valid only when loaded: the library's "vrt_api_version", or
    // no_api_version without one.
    uint32_t api_version() const { return api_version_; }
    // Why the file was not opened at all, worded after `name` ("x.so is a
    // named pipe", "x.so is incomplete or damaged: ..."); empty when it was,
    // or when it is missing.
    std::string refusal(std::string_view name) const;

private:
    void* module_ = nullptr;
    uint32_t api_version_ = no_api_version;
    std::optional<vorn::files::Error> refusal_;
    std::string problem_;  // what keeps a readable file from the loader
};

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const Vrc::SymbolContext& context,
                             const ModRuntimeBindings& bindings);

    bool is_good() override { return library_ && library_->loaded() && good_; }
    // Both stay answerable after unload: they are kept in the handle, not
    // read from the library.
    uint32_t api_version() override { return api_version_; }
    void bind_import(size_t import_index, ModFunction target) override;
    CodeLoadStatus bind_reference_symbols(const Vrc::SymbolContext& context, std::string& detail) override;
    uint32_t base_event_index() override { return base_event_index_value_; }
    void set_section_address(size_t section_index, int32_t address) override;
    ModFunction function_entry(size_t function_index) override { return functions_[function_index]; }
    // Closes the library; the handle is not good afterwards.
    void unload();
    // The library's refusal (NativeLibraryHandle::refusal); empty after unload.
    std::string library_refusal(std::string_view name) const {
        return library_ ? library_->refusal(name) : std::string();
    }

private:
    bool good_ = true;
    std::unique_ptr<NativeLibraryHandle> library_;
    uint32_t api_version_ = no_api_version;
    uint32_t base_event_index_value_ = 0;  // what the library's variable was given
    std::vector<vrt_func_t*> functions_;
    vrt_func_t** imported_funcs_ = nullptr;
    vrt_func_t** reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    int32_t* section_addresses_ = nullptr;
};

class LiveRecompilerCodeHandle final : public ModCodeHandle {
public:
    // With use_reference_section_addresses the code finds its own sections
    // in the runtime's table of game section addresses (regenerated game
    // code); otherwise the handle keeps a table of its own.
    LiveRecompilerCodeHandle(const Vrc::SymbolContext& context, const ModRuntimeBindings& bindings,
                             std::unordered_map<size_t, size_t> entry_hooks,
                             std::unordered_map<size_t, size_t> return_hooks, std::vector<size_t> section_index_map,
                             bool use_reference_section_addresses);

    // False also once the host has refused to make the code executable.
    bool is_good() override { return good_ && module_->can_run(); }
    uint32_t api_version() override { return mod_api_version; }
    void bind_import(size_t import_index, ModFunction target) override;
    CodeLoadStatus bind_reference_symbols(const Vrc::SymbolContext& context, std::string& detail) override;
    uint32_t base_event_index() override { return base_event_index_; }
    void set_section_address(size_t section_index, int32_t address) override;
    ModFunction function_entry(size_t function_index) override { return module_->functions[function_index]; }

private:
    uint32_t base_event_index_ = 0;
    std::unique_ptr<Vrc::LiveCodeModule> module_;
    bool good_ = false;
    std::unique_ptr<int32_t[]> section_addresses_;
};

}  // namespace vrt::mods
