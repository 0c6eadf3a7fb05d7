/*
 * Pins the exact command lines that the setup builds for compiling and linking a game module.
 * Expected argument lists are spelled out by hand and compared as whole vectors, so a changed
 * order fails just like a changed flag. Compiler descriptions come either from literals or from
 * the NDK and Zig factories, and are then passed with a target platform to the argument builders.
 * No compiler is started, so the paths need not exist.
 */
#include <gtest/gtest.h>

#include "setup/compilers.h"
#include "setup/tests/support/platforms.h"

namespace vorn::setup {
namespace {

using Args = std::vector<std::string>;

const Platform windows{"windows", "x86_64", ".dll", ".exe"};
const Platform android{"android", "arm64", ".so", ""};
const Platform macos{"macos", "arm64", ".dylib", ""};
using testing::linux_host;

// These sit between the strip flag and the object files in an Android link.
const Args android_links = {"-Wl,-z,max-page-size=16384", "-Wl,-z,common-page-size=16384", "-Wl,-z,noexecstack",
                            "-Wl,-z,relro",                "-Wl,-z,now",                    "-Wl,--no-undefined"};

// Flattens the parts in order, which lets an expectation be written as shared blocks plus the few
// flags that differ.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(Compilers, CommonFlagsPerTarget) {
    const Args six = {"-std=c17", "-O2", "-fno-strict-aliasing", "-ffp-contract=off", "-fexceptions",
                      "-fvisibility=hidden"};
    // Windows gets the six shared flags alone, while Android and Linux add -fPIC after them.
    EXPECT_EQ(common_flags(windows), six);
    EXPECT_EQ(common_flags(android), concat({six, {"-fPIC"}}));
    EXPECT_EQ(common_flags(linux_host), concat({six, {"-fPIC"}}));
}

TEST(Compilers, LinkArgumentsOfTheReferenceCompiler) {
    const Compiler reference{.family = "clang"};
    EXPECT_EQ(link_args(reference, windows, {}, "vorn-game.dll"),
              (Args{"-shared", "-s", "-static-libgcc", "-o", "vorn-game.dll"}));
    // The empty executable path does not matter here: the --target argument comes from the
    // description's args, and link_args puts those first.
    Compiler ndk = ndk_compiler("");
    EXPECT_EQ(link_args(ndk, android, {}, "vorn-game.so"),
              concat({{"--target=aarch64-linux-android28", "-shared", "-s"}, android_links, {"-o", "vorn-game.so"}}));
}

TEST(Compilers, LinkArgumentsPerFamilyAndTarget) {
    // On macOS, clang gets -dynamiclib and a minimum version, while zig gets -shared and neither
    // the version flag nor -s. An empty family on Windows yields the same flags as clang does
    // there.
    const struct {
        Compiler compiler;
        Platform target;
        Args expected;
    } cases[] = {
        {{.family = "gcc", .args = {"-m64"}}, linux_host, {"-m64", "-shared", "-s", "a.o", "b.o", "-o", "out/m.so"}},
        {{.family = "clang"},
         macos,
         {"-dynamiclib", "-mmacosx-version-min=13.0", "-Wl,-install_name,@rpath/m.so", "a.o", "b.o", "-o",
          "out/m.so"}},
        {{.family = "zig", .args = {"cc"}},
         macos,
         {"cc", "-shared", "-Wl,-install_name,@rpath/m.so", "a.o", "b.o", "-o", "out/m.so"}},
        {{.family = ""}, windows, {"-shared", "-s", "-static-libgcc", "a.o", "b.o", "-o", "out/m.so"}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(link_args(item.compiler, item.target, {"a.o", "b.o"}, "out/m.so"), item.expected)
            << item.compiler.family << " " << item.target.os;
    }
}

TEST(Compilers, CompileArguments) {
    const CompileInputs inputs{.module_dir = "/res/my module", .generated_dir = "/work/generated", .rom_sha1 = "0"};
    // The folder with a space stays unquoted because each element is one complete argument. The
    // quotes around the hash do belong to the argument, so that the macro expands to a C string
    // literal.
    const Args tail = {"-DVORN_MODULE_ROM_SHA1=\"0\"",
                       "-ffile-prefix-map=/work/generated=generated",
                       "-ffile-prefix-map=/res/my module=module",
                       "-I/res/my module",
                       "-I/res/my module/include",
                       "-I/work/generated",
                       "-c",
                       "/work/generated/funcs_0.c",
                       "-o",
                       "/work/obj/funcs_0.o"};
    // Counts the literal quotes: 2 for -D, 20 for the macro name, 1 for the equals sign and 3 for
    // "0" make 26.
    EXPECT_EQ(tail.front().size(), 26u);
    const auto args = [&](const Compiler& compiler, const Platform& target) {
        return compile_args(compiler, target, inputs, "/work/generated/funcs_0.c", "/work/obj/funcs_0.o");
    };
    EXPECT_EQ(args({.family = "gcc"}, windows), concat({common_flags(windows), tail}));
    EXPECT_EQ(args(ndk_compiler("clang"), android),
              concat({{"--target=aarch64-linux-android28"}, common_flags(android), tail}));
    // The minimum macOS version goes between the common flags and the per-file tail for clang; zig
    // gets none.
    EXPECT_EQ(args({.family = "clang"}, macos), concat({common_flags(macos), {"-mmacosx-version-min=13.0"}, tail}));
    EXPECT_EQ(args({.family = "zig", .args = {"cc"}}, macos), concat({{"cc"}, common_flags(macos), tail}));
}

TEST(Compilers, FixedCompilerDescriptions) {
    const Compiler ndk = ndk_compiler("/ndk/clang");
    EXPECT_EQ(ndk.family, "clang");
    EXPECT_EQ(ndk.executable, "/ndk/clang");
    EXPECT_EQ(ndk.args, Args{"--target=aarch64-linux-android28"});
    EXPECT_TRUE(ndk.version.empty() && ndk.env.empty());

    const Compiler zig = zig_compiler("/tools/zig", windows, "0.16.0", "/data/tools/zig-cache");
    EXPECT_EQ(zig.family, "zig");
    EXPECT_EQ(zig.executable, "/tools/zig");
    // The leading cc selects Zig's C compiler mode, so it has to come before the target option.
    EXPECT_EQ(zig.args, (Args{"cc", "-target", "x86_64-windows-gnu"}));
    EXPECT_EQ(zig.version, "zig 0.16.0");
    EXPECT_EQ(zig.env, (std::vector<std::pair<std::string, std::string>>{
                           {"ZIG_GLOBAL_CACHE_DIR", "/data/tools/zig-cache/global"},
                           {"ZIG_LOCAL_CACHE_DIR", "/data/tools/zig-cache/local"}}));
}

}  // namespace
}  // namespace vorn::setup
