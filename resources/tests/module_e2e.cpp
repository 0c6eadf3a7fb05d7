// The module sources with the demo cartridge's generated code, compiled
// and linked as the setup does (gcc and clang): the module binds a host
// table, describes itself, needs nothing from the host, and routes the
// game's operating-system calls to their host-table slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/rom_layout.h"
#include "desktop/game/module_abi.h"
#include "resources/tests/support/module_build.h"
#include "testing/build_paths.h"

namespace {

namespace fs = std::filesystem;

// One call that reached the host: the slot number, or -1 for a slot the test does not tell apart,
// the four argument registers at full width, and the two stack words after them.
struct HostCall {
    int slot;
    uint64_t a0, a1, a2, a3;
    uint32_t stack16, stack20;
};

// Globals, because host slots are plain functions with no user pointer. Both must be set before
// guest code runs, since the recording slots use them unchecked.
std::vector<HostCall>* calls = nullptr;
uint8_t* guest_memory = nullptr;

// Drops the top three address bits, so 0x80000400 reads offset 0x400. The four bytes are taken in
// host order, and the address must fall inside the guest buffer.
uint32_t guest_word(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, guest_memory + (address & 0x1FFFFFFFu), 4);
    return value;
}

// The slot number is a template argument so that each slot gets its own plain function. The fifth
// and sixth arguments lie 16 and 20 bytes above the guest stack pointer in r29.
template <int Slot>
void recording_slot(uint8_t*, vrt_context* ctx) {
    calls->push_back({Slot, ctx->r4, ctx->r5, ctx->r6, ctx->r7, guest_word(static_cast<uint32_t>(ctx->r29) + 16),
                      guest_word(static_cast<uint32_t>(ctx->r29) + 20)});
}
// Recorded too, so an unexpected import raises the call count and fails the test.
void other_slot(uint8_t*, vrt_context*) { calls->push_back({-1, 0, 0, 0, 0, 0, 0}); }
void break_slot(uint32_t) { calls->push_back({58, 0, 0, 0, 0, 0, 0}); }
vrt_func_t* no_function(int32_t) { return nullptr; }
// This and the next three do nothing and leave no record, so calls to them do not affect the
// count.
void rdram_slot(uint8_t*) {}
void switch_error_slot(const char*, uint32_t, uint32_t) {}
void int_slot(uint8_t*, vrt_context*, int32_t) {}
void u32_slot(uint8_t*, vrt_context*, uint32_t) {}

// Fills all slots by position first, so that none is null, then replaces those whose signature
// differs: calling a function through the wrong pointer type is undefined.
vorn_host_api fake_host() {
    vorn_host_api host;
    auto** slots = reinterpret_cast<vorn_guest_fn**>(reinterpret_cast<uint8_t*>(&host) + 8);
    for (int k = 0; k < 73; ++k) slots[k] = other_slot;
    host.abi = 1;
    host.size = 592;
    host.thread_create = recording_slot<20>;
    host.thread_start = recording_slot<44>;
    host.do_break = break_slot;
    host.get_function = no_function;
    host.run_idle_loop = rdram_slot;
    host.switch_error = switch_error_slot;
    host.guest_wait = rdram_slot;
    host.guest_poll = rdram_slot;
    host.set_ui_flag = int_slot;
    host.record_text_box = int_slot;
    host.record_menu_item = u32_slot;
    host.record_carousel_item = u32_slot;
    host.frame_hook = u32_slot;
    return host;
}

// Given to the build and expected back unchanged in the descriptor.
constexpr const char* rom_sha1 = "0123456789abcdef0123456789abcdef01234567";

class GameModule : public ::testing::TestWithParam<const char*> {};

TEST_P(GameModule, BindsDescribesItselfAndRoutesImports) {
    // The output folder carries the compiler's name, which keeps the gcc and clang builds apart.
    const auto build = vorn::resources_test::build_module(
        GetParam(), vorn::build_paths::generated_dir(),
        fs::path(vorn::build_paths::binary_dir()) / "resources" / "module-test" / GetParam(), rom_sha1);
    ASSERT_TRUE(build.built) << build.log;
    // RTLD_NOW: every symbol the module needs must come from the C library.
    void* library = dlopen(build.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* init = reinterpret_cast<vorn_module_init_fn*>(dlsym(library, "vorn_module_init"));
    ASSERT_NE(init, nullptr);

    // Each refused table differs from a good one in a single field, so each call exercises one
    // check. 584 is one slot short, and the null in the last slot shows that the scan reaches the
    // end.
    EXPECT_EQ(init(nullptr), nullptr);
    vorn_host_api refused = fake_host();
    refused.abi = 2;
    EXPECT_EQ(init(&refused), nullptr);
    refused = fake_host();
    refused.size = 584;
    EXPECT_EQ(init(&refused), nullptr);
    refused = fake_host();
    refused.frame_hook = nullptr;
    EXPECT_EQ(init(&refused), nullptr);

    // Static because the module keeps this address and the library is never closed; the refused
    // tables may be locals, as init returns before storing them.
    static vorn_host_api host = fake_host();
    const vorn_module_descriptor* descriptor = init(&host);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->abi, 1u);
    EXPECT_EQ(descriptor->descriptor_size, 64u);
    // Sizes as literals: a layout change in the runtime's structures shows up here.
    EXPECT_EQ(descriptor->section_size, 56u);
    EXPECT_EQ(descriptor->function_size, 16u);
    EXPECT_EQ(descriptor->context_size, 544u);
    EXPECT_EQ(static_cast<uint32_t>(descriptor->entrypoint_vram), uint32_t{DEMO_MAIN_VRAM});
    ASSERT_EQ(descriptor->section_count, 2u);
    EXPECT_EQ(descriptor->sections[0].ram_addr, uint32_t{DEMO_MAIN_VRAM});
    EXPECT_EQ(descriptor->sections[1].rom_addr, uint32_t{DEMO_OVERLAY_ROM});
    EXPECT_NE(descriptor->pointer_function, nullptr);
    EXPECT_STREQ(descriptor->rom_sha1, rom_sha1);

    // Run the game's entry point on 8 MiB of guest memory: it clears its
    // data, creates the idle thread and starts it, both through the host.
    std::vector<uint8_t> memory(8u << 20);
    std::vector<HostCall> recorded;
    guest_memory = memory.data();
    calls = &recorded;
    vrt_context context{};
    // The upper half of f0, where cop0_status_write puts the odd registers while FR is clear,
    // which matches the zeroed status.
    context.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&context.f0) + 4);
    descriptor->entrypoint(memory.data(), &context);
    // Checked before indexing; creation must come before the start.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].slot, 20);
    EXPECT_EQ(recorded[0].a1, 1u);                        // thread id
    EXPECT_EQ(recorded[0].stack20, 100u);                 // priority, the sixth argument
    EXPECT_EQ(recorded[1].slot, 44);
    EXPECT_EQ(recorded[1].a0, recorded[0].a0);            // the same thread record
    EXPECT_EQ(guest_word(DEMO_STATE_ADDR), uint32_t{DEMO_STATE_MAGIC});
    // The vector is local, so the global must not keep pointing at it.
    calls = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Compilers, GameModule, ::testing::Values("gcc", "clang"));

}  // namespace
