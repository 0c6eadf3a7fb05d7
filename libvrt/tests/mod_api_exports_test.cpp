/*
 * Tests the configuration calls that mods make from guest code, and the value conversions behind
 * them. The fixture writes one mod with known options into a scratch folder, lets the mod context
 * discover it, and places a small heap at the top of guest memory. Calls then go by name: text
 * arguments are written into guest memory, their address goes into a register, and returned
 * strings are read back from the guest heap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "guestcore/guest_memory.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_api_exports.h"
#include "libvrt/src/save_file.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

namespace {

using vrt::mods::option_as_double;
using vrt::mods::option_as_s32;
using vrt::mods::read_guest_string;

// Unsigned integers keep their bits, so 0xFFFFFFFF reads as -1; doubles drop the fraction towards
// zero and saturate at the int32 limits; strings and unset values give 0.
TEST(ModApiExportsTest, OptionValuesConvertAsTheGettersAnswer) {
    struct Case {
        vrt::config::OptionValue value;
        int32_t as_s32;
        double as_double;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {uint32_t{3}, 3, 3.0},
        {uint32_t{0xFFFFFFFF}, -1, 4294967295.0},
        {2.9, 2, 2.9},
        {-2.9, -2, -2.9},
        {3e9, INT32_MAX, 3e9},
        {-3e9, INT32_MIN, -3e9},
        {true, 1, 1.0},
        {false, 0, 0.0},
        {std::string("12"), 0, 0.0},
        {std::monostate{}, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(option_as_s32(c.value), c.as_s32) << c.value.index();
        EXPECT_EQ(option_as_double(c.value), c.as_double) << c.value.index();
        // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign of a zero needs its own check.
        EXPECT_FALSE(std::signbit(option_as_double(c.value)) && c.as_double == 0.0);
    }
    EXPECT_EQ(option_as_s32(nan), 0);
}

class ModApiExportsGuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        vrt::set_storage_folder(scratch.path());
        vrt::set_project_version({0, 2, 0, ""});
        std::filesystem::create_directories(scratch.path() / "mods");
        std::filesystem::create_directories(scratch.path() / "mod_config");
        // The defaults are the expected answers later on: 2.75 is exact in binary and can be
        // compared for equality, and the Bool option also serves as one that is not a String.
        const nlohmann::json extra = {
            {"version", "1.2.3-beta"},
            {"config_schema",
             {{"options",
               {{{"id", "short"}, {"name", "S"}, {"type", "String"}, {"default", "abc"}},
                {{"id", "long"}, {"name", "L"}, {"type", "String"}, {"default", "0123456789abcdef"}},
                {{"id", "empty"}, {"name", "E"}, {"type", "String"}, {"default", ""}},
                {{"id", "flag"}, {"name", "B"}, {"type", "Bool"}, {"default", true}},
                {{"id", "ratio"}, {"name", "R"}, {"type", "Number"}, {"default", 2.75}}}}}}};
        vorn::testing::mod_kit::write_mod_folder(scratch.path() / "mods" / "user",
                                                 {{"mod.json", vorn::testing::mod_kit::mod_json("user", "game", extra)}});
        std::lock_guard lock(vrt::mod_context_mutex);
        vrt::mod_context().set_config_folder(scratch.path() / "mod_config");
        vrt::mod_context().add_mod_game_id("game");
        ASSERT_TRUE(vrt::mod_context().discover_mods(scratch.path() / "mods").empty());
        vrt::init_guest_heap(rdram, heap_start);
        vrt::mods::register_config_api_exports();
    }

    // Puts the text at a guest address, in guest byte order, with its zero.
    uint32_t guest_text(const std::string& text, uint32_t at = 0x80100000) {
        // Each call with the default address overwrites the previous text, so only one such
        // argument is valid at a time. That address lies below the heap.
        vrt::write_guest_bytes(rdram, at, text.c_str(), text.size() + 1);
        return at;
    }
    uint64_t call(const char* name, uint32_t r4 = 0) {
        // Guest registers are 64 bits wide and hold 32-bit addresses sign-extended, so 0x80100000
        // becomes 0xFFFFFFFF80100000. The name must be in one of the two export tables, and the
        // returned r2 is a leftover if the export does not write it.
        ctx.r4 = static_cast<uint64_t>(static_cast<int32_t>(r4));
        if (auto* ext = vrt::find_ext_base_export(name)) {
            ext(rdram, &ctx, 0);
        } else {
            vrt::find_base_export(name)(rdram, &ctx);
        }
        return ctx.r2;
    }

    static constexpr uint32_t heap_start = 0x9FFF0000;  // the last 64 KiB of guest memory
    vorn::testing::mod_kit::ScratchFolder scratch;
    vrt::GuestMemory memory;
    // Initialized from memory, so it must stay declared after it.
    uint8_t* rdram = memory.base();
    vrt_context ctx{};
};

TEST_F(ModApiExportsGuestTest, StringsReachTheGuestUntilTheHeapIsFull) {
    for (const std::string id : {"short", "long", "empty"}) {
        const uint64_t r2 = call("vrt_get_config_string", guest_text(id));
        ASSERT_NE(r2, 0u) << id;
        EXPECT_EQ(r2 >> 32, 0xFFFFFFFFu) << "KSEG0, sign-extended";
        EXPECT_EQ(r2 % 16, 0u);
        const std::string expected = id == "short" ? "abc" : id == "long" ? "0123456789abcdef" : "";
        EXPECT_EQ(read_guest_string(rdram, static_cast<uint32_t>(r2)), expected);
        EXPECT_EQ(vrt::read_u8(rdram, static_cast<uint32_t>(r2) + static_cast<uint32_t>(expected.size())), 0);
        call("vrt_free_config_string", static_cast<uint32_t>(r2));
    }
    // Not a String, or not declared: 0, and 0 may be freed.
    EXPECT_EQ(call("vrt_get_config_string", guest_text("flag")), 0u);
    EXPECT_EQ(call("vrt_get_config_string", guest_text("nothing")), 0u);
    call("vrt_free_config_string", 0);
    EXPECT_EQ(call("vrt_get_config_u32", guest_text("flag")), 1u);
    // Cleared first, so that 2.75 can only come from the call.
    ctx.f0.d = 0;
    call("vrt_get_config_double", guest_text("ratio"));
    EXPECT_EQ(ctx.f0.d, 2.75);
    EXPECT_EQ(call("vrt_is_dependency_met", guest_text("someone")), 1u);

    const uint64_t folder = call("vrt_get_mod_folder_path");
    EXPECT_EQ(read_guest_string(rdram, static_cast<uint32_t>(folder)),
              std::filesystem::absolute(scratch.path() / "mods").string());
    const uint64_t file = call("vrt_get_mod_file_path");
    EXPECT_EQ(read_guest_string(rdram, static_cast<uint32_t>(file)),
              std::filesystem::absolute(scratch.path() / "mods" / "user").string());

    // A 16-byte request with its header takes a 32-byte fragment, the smallest there is, so once
    // it fails no string fits either. The 64 KiB heap ends this loop after at most (65536 - 160) /
    // 32 = 2043 blocks.
    while (vrt::guest_heap_alloc(rdram, 16) != nullptr) {
    }
    // A non-zero value, to show that the failing call writes 0 itself.
    ctx.r2 = 5;
    EXPECT_EQ(call("vrt_get_config_string", guest_text("short")), 0u);
    ctx.r2 = 5;
    EXPECT_EQ(call("vrt_get_mod_folder_path"), 0u);
}

TEST_F(ModApiExportsGuestTest, VersionSaveFileAndGuestStringLimits) {
    ctx.r5 = static_cast<uint64_t>(static_cast<int32_t>(0x80200004u));
    ctx.r6 = static_cast<uint64_t>(static_cast<int32_t>(0x80200008u));
    call("vrt_get_mod_version", 0x80200000);
    // The numbers are those of the mod, 1.2.3 without its label, and not the project version 0.2.0
    // set by the fixture.
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200000), 1u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200004), 2u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80200008), 3u);

    const std::filesystem::path before = vrt::get_save_file_path();
    // Names with a separator or colon, the parent folder and the empty name must leave the path
    // alone.
    for (const char* name : {"a/b", "..", "", "c:d", "x\\y"}) {
        call("vrt_change_save_file", guest_text(name));
        EXPECT_EQ(vrt::get_save_file_path(), before) << name;
    }

    // No terminator before the end of guest memory, or none within 4 KiB.
    vrt::write_u32(rdram, 0x9FFFFFFC, 0x41414141);
    EXPECT_EQ(read_guest_string(rdram, 0x9FFFFFFC), "");
    EXPECT_EQ(read_guest_string(rdram, 0xC0000000), "");
    const std::string long_text(4097, 'x');
    // The limit is 4096 characters before the terminator: 4097 give an empty string, not a
    // shortened one, and 4096 come back whole.
    EXPECT_EQ(read_guest_string(rdram, guest_text(long_text)), "");
    EXPECT_EQ(read_guest_string(rdram, guest_text(long_text.substr(1))), long_text.substr(1));
}

TEST(ModApiExportsRegistrationTest, TheFirstRegistrationOfANameWins) {
    vrt::mods::register_config_api_exports();
    // vrt_alloc is just another function of a fitting type; the lookup below must not find it.
    vrt::register_base_export("vrt_free_config_string", vrt::vrt_alloc);
    vrt::mods::register_config_api_exports();
    EXPECT_EQ(vrt::find_base_export("vrt_free_config_string"), &vrt::mods::vrt_free_config_string);
    EXPECT_EQ(vrt::find_ext_base_export("vrt_get_config_u32"), &vrt::mods::vrt_get_config_u32);
}

}  // namespace
