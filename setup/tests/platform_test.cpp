/*
 * Covers the small building blocks the rest of the setup relies on: platform descriptions and
 * target names, the Zig triples, the places searched for resources and the recompiler, the names
 * of output files, and the default options. Most checks are pure comparisons of names and paths.
 * The search test also builds a folder tree and changes it step by step, so its later expectations
 * depend on what the earlier steps left behind.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "setup/platform.h"
#include "setup/setup_error.h"
#include "setup/setup_paths.h"
#include "setup/setup_types.h"
#include "setup/tests/support/temp_folder.h"

namespace vorn::setup {
namespace {

using testing::TempFolder;

// Ties this suite to a Linux x86_64 machine; later tests use host_platform() and expect Linux
// names such as vorn-game.so.
TEST(Platform, HostIsLinuxX8664) {
    const Platform host = host_platform();
    EXPECT_EQ(host.os, "linux");
    EXPECT_EQ(host.arch, "x86_64");
    EXPECT_EQ(host.module_suffix, ".so");
    EXPECT_EQ(host.exe_suffix, "");
    EXPECT_EQ(platform_name(host), "linux-x86_64");
}

TEST(Platform, ParsesOnlyTheExactKnownTargetName) {
    EXPECT_EQ(known_targets(), std::vector<std::string>{"android-arm64"});
    const Platform android = parse_target("android-arm64");
    EXPECT_EQ(android.os, "android");
    EXPECT_EQ(android.arch, "arm64");
    EXPECT_EQ(android.module_suffix, ".so");
    EXPECT_EQ(android.exe_suffix, "");
    EXPECT_EQ(platform_name(android), "android-arm64");

    // Matching is exact: other case, another name for the architecture and a trailing space are
    // refused, and so is the host's own name, which is not a listed target.
    for (const std::string name : {"Android-arm64", "android-aarch64", "android-arm64 ", "", "linux-x86_64"}) {
        try {
            parse_target(name);
            // Reached only when parse_target accepted the name without throwing.
            ADD_FAILURE() << name;
        } catch (const SetupError& error) {
            // The name is quoted back unchanged, so the empty one leaves two spaces in a row after
            // "target".
            EXPECT_EQ(std::string(error.what()), "Unknown target " + name + " (known: android-arm64)");
        }
    }
}

// Only the system and architecture decide equality, so a platform with different file suffixes
// still compares equal.
TEST(Platform, EqualityIgnoresSuffixes) {
    EXPECT_EQ((Platform{"windows", "x86_64", ".dll", ".exe"}), (Platform{"windows", "x86_64", ".so", ""}));
    EXPECT_NE((Platform{"windows", "x86_64", ".dll", ".exe"}), (Platform{"windows", "arm64", ".dll", ".exe"}));
    EXPECT_NE((Platform{"linux", "x86_64", ".so", ""}), (Platform{"android", "x86_64", ".so", ""}));
}

TEST(Platform, ZigTargetTriples) {
    // The last two rows pin the fallbacks: android gets the linux triple, and riscv64 gets the
    // x86_64 one. The macOS and Linux triples also carry a minimum system or glibc version, which
    // the Windows ones lack.
    const struct {
        const char* os;
        const char* arch;
        const char* triple;
    } cases[] = {
        {"macos", "arm64", "aarch64-macos.13.0"},     {"macos", "x86_64", "x86_64-macos.13.0"},
        {"windows", "arm64", "aarch64-windows-gnu"},  {"windows", "x86_64", "x86_64-windows-gnu"},
        {"linux", "arm64", "aarch64-linux-gnu.2.17"}, {"linux", "x86_64", "x86_64-linux-gnu.2.17"},
        {"android", "arm64", "aarch64-linux-gnu.2.17"}, {"linux", "riscv64", "x86_64-linux-gnu.2.17"},
    };
    for (const auto& item : cases) EXPECT_EQ(zig_target_triple({item.os, item.arch, "", ""}), item.triple);
}

TEST(SetupPaths, CandidatesAndSearches) {
    TempFolder folder;
    const auto base = folder / "bin";
    // The second place fits a macOS app bundle, where programs and resources lie in sibling
    // folders. Paths are compared as written, so the ".." must stay unresolved.
    EXPECT_EQ(resources_candidates(base),
              (std::vector<std::filesystem::path>{base / "setup-resources", base / ".." / "Resources" / "setup-resources"}));
    // The program's suffix comes from the platform passed in, not from the machine running the
    // test.
    EXPECT_EQ(recompiler_candidates(base, {"windows", "x86_64", ".dll", ".exe"}),
              (std::vector<std::filesystem::path>{base / "Vrc.exe", base / ".." / "MacOS" / "Vrc.exe"}));
    EXPECT_EQ(recompiler_candidates(base, host_platform()).front(), base / "Vrc");

    // Both present: the program folder wins; entries of the wrong kind are skipped.
    std::filesystem::create_directories(base / "setup-resources");
    std::filesystem::create_directories(folder / "Resources" / "setup-resources");
    EXPECT_EQ(first_existing_directory(resources_candidates(base)), base / "setup-resources");
    std::filesystem::remove(base / "setup-resources");
    // A file now takes the folder's name, so a check for mere existence would wrongly stop at the
    // first candidate.
    folder.write("bin/setup-resources", "a file");
    EXPECT_EQ(first_existing_directory(resources_candidates(base)), base / ".." / "Resources" / "setup-resources");

    // The reverse case: a folder stands where the program is expected, and the search must go on
    // to the file in MacOS.
    std::filesystem::create_directories(base / "Vrc");
    folder.write("MacOS/Vrc", "program");
    EXPECT_EQ(first_existing_file(recompiler_candidates(base, host_platform())), base / ".." / "MacOS" / "Vrc");
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken");
    // A link to nothing counts as missing. When no candidate fits, or the list is empty, the
    // result is an empty path that callers can test for.
    EXPECT_EQ(first_existing_file({folder / "broken", folder / "missing"}), std::filesystem::path());
    EXPECT_EQ(first_existing_directory({}), std::filesystem::path());
    EXPECT_EQ(first_existing_file({}), std::filesystem::path());
}

TEST(SetupPaths, ModuleAndLogNames) {
    const Platform host = host_platform();
    const Platform android = parse_target("android-arm64");
    EXPECT_EQ(module_folder("data", host, false), std::filesystem::path("data/game"));
    // With the flag set, the folder name gains the platform name, which keeps modules for
    // different targets apart in one data folder.
    EXPECT_EQ(module_folder("data", android, true), std::filesystem::path("data/game-android-arm64"));
    // The flag, not a comparison with the host, decides.
    EXPECT_EQ(module_folder("data", host, true), std::filesystem::path("data/game-linux-x86_64"));
    EXPECT_EQ(module_file("data", host, false), std::filesystem::path("data/game/vorn-game.so"));
    EXPECT_EQ(module_file("data", {"windows", "x86_64", ".dll", ".exe"}, false),
              std::filesystem::path("data/game/vorn-game.dll"));
    EXPECT_EQ(log_file("logs", "zig-download"), std::filesystem::path("logs/zig-download.log"));
}

TEST(SetupTypes, DefaultsAndErrorText) {
    const Options options;
    EXPECT_TRUE(options.allow_download);
    EXPECT_EQ(options.jobs, 4u);
    EXPECT_EQ(options.rom_sha1, supported_rom_sha1());
    // A SHA-1 has 20 bytes, hence 40 hex digits.
    EXPECT_EQ(options.rom_sha1.size(), 40u);
    // Joining the values with || lets a single check prove that all four are unset.
    EXPECT_FALSE(options.rom_bytes || options.compiler || options.target || options.ndk);
    EXPECT_TRUE(options.rom.empty() && options.data_dir.empty() && options.resources_dir.empty() &&
                options.recompiler.empty() && options.cc.empty());
    EXPECT_FALSE(options.force || options.keep_work || options.use_zig);

    const SetupResult result;
    EXPECT_FALSE(result.built);

    const std::string message = std::string("Wrong size") + "\nThe ROM must be the unmodified NTSC-U dump.";
    const SetupError error(message);
    // The line break must survive, since the message carries a second line of advice for the user.
    EXPECT_EQ(std::string(error.what()), message);
    // Code that catches std::runtime_error must see the same text as code that catches SetupError.
    const std::runtime_error& base = error;
    EXPECT_EQ(std::string(base.what()), message);
}

}  // namespace
}  // namespace vorn::setup
