#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mod_events.h"
#include "libvrt/src/sections.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/build_paths.h"
#include "testing/hostile_files/hostile_files.h"
#include "testing/refused_execution/refused_execution.h"

namespace {

namespace fs = std::filesystem;
namespace hostile = vorn::testing::hostile_files;
using vrt::mods::CodeLoadStatus;
using vrt::mods::OpenedMod;

uint32_t mips_word(uint32_t instruction) { return __builtin_bswap32(instruction); }

int event_calls = 0;
void count_event(uint8_t*, vrt_context*) { ++event_calls; }
void import_target(uint8_t*, vrt_context* ctx) { ctx->r4 = 0x1111; }

class ModCodeHandlesTest : public vorn::testing::ModContextTest {
protected:
    // A zip mod "<file>.vmod" whose symbol context has one section placed at
    // 0x81000000 and two functions: "add_seven" and an unnamed one.
    OpenedMod& code_mod(const std::string& id, const std::string& file) {
        add_zip_mod(id, {}, {}, file);
        EXPECT_TRUE(scan().empty());
        OpenedMod& mod = context->opened_mods[index_of(id)];
        Vrc::SymbolContext& symbols = *mod.recompiler_context;
        Vrc::Section section;
        section.ram_addr = 0x80001000;
        section.size = 0x20;
        symbols.sections = {section};
        symbols.functions.resize(2);
        symbols.functions[0].name = "add_seven";
        symbols.functions[0].vram = 0x80001000;
        symbols.functions[1].vram = 0x80001010;
        for (auto& function : symbols.functions) {
            function.words = {mips_word(0x24020007), mips_word(0x03E00008), 0};  // addiu v0,zero,7; jr ra; nop
        }
        symbols.import_symbols.resize(1);
        mod.section_load_addresses = {static_cast<int32_t>(0x81000000)};
        return mod;
    }
    void copy_library(const std::string& file_name, const std::string& as = "") {
        fs::copy_file(fs::path(vorn::build_paths::native_mod_dir()) / file_name,
                      mods_folder / (as.empty() ? file_name : as));
    }
};

TEST_F(ModCodeHandlesTest, AGoodOfflineLibraryIsBoundToTheRuntime) {
    copy_library("good.offline.so");
    OpenedMod& mod = code_mod("good", "good.offline");
    std::string detail;
    ASSERT_EQ(context->create_code_handle(nullptr, mod, 5, detail), 0) << detail;
    vrt::mods::ModCodeHandle& handle = *mod.code_handle;
    EXPECT_EQ(handle.api_version(), 1u);
    EXPECT_EQ(handle.base_event_index(), 5u);
    EXPECT_EQ(vrt::find_function_at(static_cast<int32_t>(0x81000010)),
              std::get<vrt_func_t*>(handle.function_entry(1)));

    vrt::mods::resize_event_table(7);
    vrt::mods::add_event_callback(6, 0, count_event);
    handle.bind_import(0, import_target);
    handle.set_section_address(0, static_cast<int32_t>(0x81000000));
    vrt_context ctx{};
    std::get<vrt_func_t*>(handle.function_entry(0))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 12u);
    std::get<vrt_func_t*>(handle.function_entry(1))(nullptr, &ctx);
    EXPECT_EQ(event_calls, 1);
    EXPECT_EQ(ctx.r4, 0x1111u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFF81000000u);
    EXPECT_EQ(ctx.r5, reinterpret_cast<uint64_t>(vrt::section_load_addresses().data()));
    EXPECT_EQ(ctx.r6, reinterpret_cast<uint64_t>(&get_function));
    vrt::mods::clear_event_table();

    // The library is gone; what the handle tells of it is not.
    static_cast<vrt::mods::DynamicLibraryCodeHandle&>(handle).unload();
    EXPECT_FALSE(handle.is_good());
    EXPECT_EQ(handle.api_version(), 1u);
    EXPECT_EQ(handle.base_event_index(), 5u);
}

TEST_F(ModCodeHandlesTest, ACallIntoTheGameWhereNoFunctionStartsIsRefusedByEitherKindOfHandle) {
    copy_library("good.offline.so");
    int n = 0;
    for (const char* file : {"good.offline", "live"}) {
        OpenedMod& mod = code_mod("m" + std::to_string(n++), file);
        Vrc::SymbolContext& symbols = *mod.recompiler_context;
        symbols.functions[1].words = {mips_word(0x0C000000), 0, mips_word(0x03E00008), 0};  // jal; nop; jr ra; nop
        symbols.sections[0].relocs = {{0x80001010, 0x34, 0, 0x12, 4, true}};
        std::string detail;
        ASSERT_EQ(context->create_code_handle(nullptr, mod, 0, detail), 0) << file << detail;
        EXPECT_EQ(mod.code_handle->bind_reference_symbols(symbols, detail), 10) << file;
        EXPECT_EQ(detail, "section: 12 func offset: 0x34") << file;
    }
}

TEST_F(ModCodeHandlesTest, OfflineLibraryFaultsGiveTheirStatusAndDetail) {
    struct Case {
        const char* library;  // built variant copied beside the mod, or none
        const char* file;     // the mod's file name without ".vmod"
        CodeLoadStatus status;
        std::string detail;
        bool handle_kept;
    };
    const Case cases[] = {
        {"padded.offline.so", "padded.offline", 6, (mods_folder / "padded.offline.so").string(), false},
        {nullptr, "missing.offline", 6, (mods_folder / "missing.offline.so").string(), false},
        {"v2.offline.so", "v2.offline", 23, "v2.offline.so:2", true},
        {"unversioned.offline.so", "unversioned.offline", 22, "unversioned.offline.so", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.library != nullptr) copy_library(c.library);
        OpenedMod& mod = code_mod("m" + std::to_string(n++), c.file);
        std::string detail;
        EXPECT_EQ(context->create_code_handle(nullptr, mod, 0, detail), c.status) << c.file;
        EXPECT_EQ(detail, c.detail) << c.file;
        EXPECT_EQ(mod.code_handle != nullptr, c.handle_kept) << c.file;
    }
}

TEST_F(ModCodeHandlesTest, UpperCaseOfflineIsRecompiledLiveAndHookedReplacementsRefuseOffline) {
    OpenedMod& live = code_mod("live", "x.OFFLINE");
    std::string detail;
    ASSERT_EQ(context->create_code_handle(nullptr, live, 3, detail), 0) << detail;
    EXPECT_EQ(live.code_handle->api_version(), 1u);
    vrt_context ctx{};
    std::get<vrt_func_t*>(live.code_handle->function_entry(0))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 7u);

    // Another mod hooks the function this offline mod replaces: refused
    // before any library is looked for.
    OpenedMod& offline = code_mod("offline", "absent.offline");
    offline.recompiler_context->replacements = {{0, 0x1000, 0x80002000, 0}};
    context->hook_slot_map[{0x1000, 0x80002000, true}] = 0;
    context->hooked_function_flags.assign(1, false);
    EXPECT_EQ(context->create_code_handle(nullptr, offline, 0, detail), 21);
    EXPECT_TRUE(context->hooked_function_flags[0]);
}

// Made outside a load, live code that the host refuses to make executable
// leaves the handle not good: status 9, and the mod keeps no handle. Once the
// host allows it the same mod gets a handle that runs.
TEST_F(ModCodeHandlesTest, LiveCodeTheHostRefusesToMakeExecutableGivesNoHandle) {
    OpenedMod& mod = code_mod("live", "live");
    std::string detail = "earlier";
    {
        const vorn::testing::RefusedExecution host;
        EXPECT_EQ(context->create_code_handle(nullptr, mod, 0, detail), 9);
        EXPECT_GT(host.refusals(), 0u);
    }
    EXPECT_EQ(mod.code_handle, nullptr);
    EXPECT_EQ(detail, "");
    ASSERT_EQ(context->create_code_handle(nullptr, mod, 0, detail), 0);
    vrt_context ctx{};
    std::get<vrt_func_t*>(mod.code_handle->function_entry(0))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 7u);
}

// dlopen waits on a named pipe: a mod library that is one, or a folder or
// a device, is refused before it is opened, and the status's detail gives
// the reason. A regular file (a link to one, an empty or a sparse file;
// libraries have no size limit) is read, and refused as no shared object.
TEST_F(ModCodeHandlesTest, ALibraryThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
    add_zip_mod("host");
    OpenedMod& offline = code_mod("offline", "x.offline");
    OpenedMod& host = context->opened_mods[index_of("host")];
    const auto expect_detail = [](const std::string& detail, const std::string& name, const hostile::HostileCase& c) {
        if (*c.refused_as && c.kind != hostile::Hostile::sparse_terabyte) {
            EXPECT_EQ(detail, name + " " + c.refused_as);
        } else {
            EXPECT_EQ(detail.rfind(name + " is not an ELF shared object", 0), 0u) << detail;
        }
    };
    hostile::for_each_hostile_file(mods_folder / "helpers.so", false,
                                   [&](const hostile::HostileFolder&, const fs::path&, const hostile::HostileCase& c) {
        host.native_exports_by_name.clear();
        std::string detail;
        EXPECT_EQ(host.load_native_library({"helpers", {"helper_a"}}, detail), 7);
        expect_detail(detail, "helpers.so", c);
    });
    const fs::path library = mods_folder / "x.offline.so";
    hostile::for_each_hostile_file(library, false,
                                   [&](const hostile::HostileFolder&, const fs::path&, const hostile::HostileCase& c) {
        std::string detail;
        EXPECT_EQ(context->create_code_handle(nullptr, offline, 0, detail), 6);
        expect_detail(detail, library.string(), c);
        EXPECT_EQ(offline.code_handle, nullptr);
    });
}

// A library cut short by an interrupted copy would end the process once the
// loader touched its missing part (each length here did); it fails the mod
// with the library's status and a detail that names it.
TEST_F(ModCodeHandlesTest, ALibraryCutShortIsRefusedBeforeItIsLoaded) {
    add_zip_mod("host");
    OpenedMod& offline = code_mod("offline", "x.offline");
    OpenedMod& host = context->opened_mods[index_of("host")];
    const fs::path library = mods_folder / "x.offline.so";
    for (const uintmax_t length : {600u, 4096u, 10000u, 12000u}) {
        fs::remove(mods_folder / "helpers.so");
        copy_library("helpers.so");
        fs::resize_file(mods_folder / "helpers.so", length);
        host.native_exports_by_name.clear();
        std::string detail;
        EXPECT_EQ(host.load_native_library({"helpers", {"helper_a"}}, detail), 7);
        EXPECT_EQ(detail.rfind("helpers.so is incomplete or damaged: ", 0), 0u) << length << ": " << detail;

        fs::remove(library);
        copy_library("good.offline.so", "x.offline.so");
        fs::resize_file(library, length);
        EXPECT_EQ(context->create_code_handle(nullptr, offline, 0, detail), 6);
        EXPECT_EQ(detail.rfind(library.string() + " is incomplete or damaged: ", 0), 0u) << length << ": " << detail;
        EXPECT_EQ(offline.code_handle, nullptr);
    }
}

TEST_F(ModCodeHandlesTest, NativeLibrariesLoadOnlyPlainNamesWithTheirListedExports) {
    copy_library("helpers.so");
    copy_library("helpers_v2.so");
    struct Case {
        vrt::mods::NativeLibraryEntry entry;
        CodeLoadStatus status;
        const char* detail;
    };
    const Case cases[] = {
        {{"helpers", {"helper_a", "helper_b"}}, 0, ""},
        {{"helpers", {"helper_a", "helper_a"}}, 20, "helper_a"},
        {{"helpers", {"helper_c"}}, 8, "helpers:helper_c"},
        {{"helpers_v2", {"helper_a"}}, 23, "helpers_v2.so:2"},
        {{"absent", {}}, 7, "absent.so"},
        {{"../helpers", {"helper_a"}}, 7, "../helpers.so"},
        {{".", {}}, 7, "..so"},
        {{"..", {}}, 7, "...so"},
    };
    add_zip_mod("host");
    ASSERT_TRUE(scan().empty());
    OpenedMod& mod = context->opened_mods[index_of("host")];
    for (const Case& c : cases) {
        mod.native_exports_by_name.clear();
        std::string detail;
        EXPECT_EQ(mod.load_native_library(c.entry, detail), c.status) << c.entry.name;
        EXPECT_EQ(detail, c.detail) << c.entry.name;
    }
    mod.native_exports_by_name.clear();
    std::string detail;
    ASSERT_EQ(mod.load_native_library({"helpers", {"helper_b"}}, detail), 0);
    vrt::mods::ModFunction found;
    ASSERT_TRUE(mod.find_export("helper_b", found));
    vrt_context ctx{};
    std::get<vrt_func_t*>(found)(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0xBu);
}

}  // namespace
