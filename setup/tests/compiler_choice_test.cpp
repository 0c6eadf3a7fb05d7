/*
 * Checks which C compiler choose_compiler settles on and what it says when none will do: a
 * compiler named by the user, the NDK clang for Android, the system names in order, or the pinned
 * zig. A test sets up a Choice, registers in its fake toolchain which programs work or merely
 * answer a version query, and then calls choose or failure. Afterwards it looks at the programs
 * that were started, the reported details and the probe folders left on disk. Details pile up over
 * repeated calls on one Choice, so a check of them covers the calls made so far.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "setup/compiler_choice.h"
#include "setup/setup_error.h"
#include "setup/zig_download.h"
#include "setup/tests/support/fake_toolchain.h"
#include "setup/tests/support/platforms.h"
#include "setup/tests/support/room_stand_in.h"
#include "setup/tests/support/temp_folder.h"

namespace vorn::setup {
namespace {

using testing::FakeToolchain;
using testing::RoomStandIn;
using testing::TempFolder;

using testing::linux_host;
const Platform android_arm64 = parse_target("android-arm64");
// The text is the same whether the system names were tried or skipped for zig, so both halves of
// NoCompilerAndNoDownload compare against it.
const char* no_compiler =
    "No usable C compiler was found (tried $CC, cc, clang, gcc) and downloads are disabled. Install gcc or clang.";

// One isolated setup per object. The folder is declared first because probes is initialized from
// it, and members are initialized in declaration order.
struct Choice {
    TempFolder folder;
    FakeToolchain toolchain;
    Options options;
    std::vector<std::string> details;
    std::filesystem::path probes = folder / "logs";

    // Data and resources lie inside the temporary folder, so an installed zig is found only if the
    // test put it there.
    Choice() {
        options.data_dir = folder / "data";
        options.resources_dir = folder / "resources";
    }

    // Runs the real choice with a linux host. Without a runner of its own a test gets the fake
    // toolchain's. The same folder is passed twice, so version files and probe folders end up side
    // by side under probes.
    Compiler choose(const Platform& target = linux_host, CommandRunner runner = nullptr) {
        Reporter reporter{.step = nullptr, .detail = [this](const std::string& text) { details.push_back(text); }};
        return choose_compiler(options, linux_host, target, runner ? runner : toolchain.runner(), probes, probes,
                               reporter);
    }

    // Returns the message of the SetupError. "no error" equals none of the expected messages, so
    // an unexpected success fails the comparison.
    std::string failure(const Platform& target = linux_host) {
        try {
            choose(target);
        } catch (const SetupError& error) {
            return error.what();
        }
        return "no error";
    }

    // A zig installed by an earlier verified download.
    std::filesystem::path installed_zig() {
        // The program file is empty; what running it does is decided by the toolchain's entry for
        // its path. The marker next to it takes its digest from the current pin, but the version
        // in the folder name is written out here and has to follow a change of the pin by hand.
        const auto zig = folder.write("data/tools/zig-0.16.0/zig", "");
        folder.write("data/tools/zig-0.16.0/.vorn-verified-sha256", pinned_zig_for(linux_host)->sha256);
        return zig;
    }
};

// Everything that could take over is present: a working gcc, --use-zig and an Android target. A
// compiler named by the user still comes first, and its failure ends the choice without a
// fallback.
TEST(CompilerChoice, UserCompilerIsTheOnlyOneTried) {
    Choice choice;
    choice.options.compiler = "/opt/my-cc";
    choice.options.use_zig = true;
    choice.toolchain.working["gcc"] = "gcc (GCC) 12\n";
    EXPECT_EQ(choice.failure(android_arm64),
              "The compiler /opt/my-cc cannot build the game module (a probe build failed). Use gcc or clang, or "
              "leave --compiler out.");
    EXPECT_EQ(choice.toolchain.programs(), std::vector<std::string>{"/opt/my-cc"});
    // The probe folder stays after a failure, so its log can be read.
    EXPECT_TRUE(std::filesystem::is_directory(choice.probes / "probe-given"));

    // Once registered, the same path is accepted for Android too, and the --use-zig still set
    // raises no objection. The version is the first output line without its newline.
    choice.toolchain.working["/opt/my-cc"] = "clang version 14\n";
    const Compiler chosen = choice.choose(android_arm64);
    EXPECT_EQ(chosen.family, "clang");
    EXPECT_EQ(chosen.version, "clang version 14");
}

// Each step supplies the piece the last error asked for, so the messages appear in the order of
// the checks: no NDK, an NDK without a driver for this host, a driver that fails its probe, and
// finally a working one.
TEST(CompilerChoice, AndroidUsesTheNdkClangOnly) {
    Choice choice;
    EXPECT_EQ(choice.failure(android_arm64),
              "The Android NDK was not found. Install it with the Android SDK manager (sdkmanager \"ndk;<version>\"), "
              "then pass --ndk PATH or set ANDROID_NDK_ROOT.");
    // The NDK is still unset here, yet the message is about zig: the conflicting option is refused
    // before the NDK is looked for.
    choice.options.use_zig = true;
    EXPECT_EQ(choice.failure(android_arm64),
              "--use-zig does not apply to --target android-arm64: zig cannot provide Android's libc. The Android NDK "
              "is used.");
    choice.options.use_zig = false;

    const auto ndk = choice.folder / "ndk";
    // A driver for another host system does not count, so this NDK is treated as having none.
    choice.folder.write("ndk/toolchains/llvm/prebuilt/windows-x86_64/bin/clang.exe", "");
    choice.options.ndk = ndk;
    EXPECT_EQ(choice.failure(android_arm64), "No clang driver for this machine under the Android NDK " + ndk.string());

    const auto clang = choice.folder.write("ndk/toolchains/llvm/prebuilt/linux-x86_64/bin/clang", "");
    // The file now exists, but the toolchain has no entry for its path, so the driver is found and
    // its probe fails.
    EXPECT_EQ(choice.failure(android_arm64), "The Android NDK compiler " + clang.string() +
                                           " could not build the probe module; see " +
                                           (choice.probes / "probe-ndk" / "probe.log").string());
    choice.toolchain.working[clang.string()] = "Android clang version 17\n";
    const Compiler chosen = choice.choose(android_arm64);
    EXPECT_EQ(chosen.args, std::vector<std::string>{"--target=aarch64-linux-android28"});
    EXPECT_TRUE(std::filesystem::exists(choice.probes / "probe-ndk" / "probe.so"));
    // Covers the failed calls above as well: no system compiler was started for the Android
    // target.
    for (const std::string& program : choice.toolchain.programs()) EXPECT_EQ(program, clang.string());
    EXPECT_TRUE(choice.details.empty());
}

// cc answers the version query but cannot compile, so the search moves on to clang, and gcc is not
// probed although it works. Probe folders are numbered by position in the candidate list: cc has
// probe-0, clang probe-1, and a probe-2 would belong to gcc.
TEST(CompilerChoice, FirstWorkingSystemCandidateWins) {
    Choice choice;
    choice.toolchain.version_only["cc"] = "cc (GCC) 12\n";
    choice.toolchain.working["clang"] = "Debian clang version 14.0.6\n";
    choice.toolchain.working["gcc"] = "gcc (GCC) 12\n";
    const Compiler chosen = choice.choose();
    EXPECT_EQ(chosen.executable, "clang");
    EXPECT_EQ(chosen.family, "clang");
    EXPECT_TRUE(std::filesystem::exists(choice.probes / "probe-0" / "version.txt"));
    EXPECT_TRUE(std::filesystem::exists(choice.probes / "probe-1" / "probe.so"));
    EXPECT_FALSE(std::filesystem::exists(choice.probes / "probe-2"));
    EXPECT_TRUE(choice.details.empty());
}

TEST(CompilerChoice, NoCompilerAndNoDownload) {
    Choice choice;
    choice.options.allow_download = false;
    EXPECT_EQ(choice.failure(), no_compiler);
    // None of the three is registered, so the list shows the full order in which a linux host is
    // searched.
    EXPECT_EQ(choice.toolchain.programs(), (std::vector<std::string>{"cc", "clang", "gcc"}));

    // With downloads disabled, a zig that is already installed is not used either. Since --use-zig
    // skips the system names, no command runs at all.
    Choice zig_only;
    zig_only.options.allow_download = false;
    zig_only.options.use_zig = true;
    zig_only.installed_zig();
    EXPECT_EQ(zig_only.failure(), no_compiler);
    EXPECT_TRUE(zig_only.toolchain.commands.empty());
}

TEST(CompilerChoice, FallsBackToTheInstalledPinnedZig) {
    Choice choice;
    const auto zig = choice.installed_zig();
    choice.toolchain.working[zig.string()] = "zig 0.16.0\n";
    const Compiler chosen = choice.choose();
    EXPECT_EQ(chosen.family, "zig");
    EXPECT_EQ(chosen.executable, zig);
    // The number after gnu is the glibc version zig links against, so the module can load on
    // systems with that glibc or a newer one.
    EXPECT_EQ(chosen.args, (std::vector<std::string>{"cc", "-target", "x86_64-linux-gnu.2.17"}));
    // zig's global cache is placed in the data folder. The check takes the first environment
    // entry, so it depends on their order.
    EXPECT_EQ(chosen.env.at(0).second, (choice.folder / "data/tools/zig-cache/global").string());
    EXPECT_EQ(choice.details, std::vector<std::string>{"No usable system C compiler found; using zig 0.16.0"});
    EXPECT_TRUE(std::filesystem::exists(choice.probes / "probe-zig" / "probe.so"));
    EXPECT_TRUE(std::filesystem::exists(choice.probes / "zig-version.txt"));

    // When zig is asked for, the reported reason differs from that of a fallback, and zig is the
    // first program started.
    Choice asked;
    asked.options.use_zig = true;
    const auto asked_zig = asked.installed_zig();
    asked.toolchain.working[asked_zig.string()] = "zig 0.16.0\n";
    EXPECT_EQ(asked.choose().family, "zig");
    EXPECT_EQ(asked.details, std::vector<std::string>{"Using the pinned zig 0.16.0"});
    EXPECT_EQ(asked.toolchain.programs().front(), asked_zig.string()) << "no system compiler is tried";
}

TEST(CompilerChoice, ZigThatDoesNotRun) {
    Choice choice;
    choice.options.use_zig = true;
    const auto zig = choice.installed_zig();
    EXPECT_EQ(choice.failure(), "The downloaded zig does not run on this machine: " + zig.string());
    // The version query comes before the probe build, so a zig that does not start leaves no probe
    // folder.
    EXPECT_FALSE(std::filesystem::exists(choice.probes / "probe-zig"));

    // On a full disk its silence says nothing about zig.
    const RoomStandIn full_disk(0);
    EXPECT_EQ(choice.failure(), "The downloaded zig does not run on this machine: " + zig.string() +
                                    "\nNo space left on device in " + choice.probes.string() +
                                    "\nFree some space and run the setup again.");
}

// A probe that fails for lack of space is no verdict on the compiler: the
// choice ends there naming the full disk, and nothing is downloaded.
TEST(CompilerChoice, AProbeThatRunsOutOfSpaceEndsTheChoice) {
    const std::string advice = "\nFree some space and run the setup again.";
    // 2^40 bytes, enough that the check of the free space finds nothing wrong and the compiler's
    // own words must reveal the full disk.
    constexpr std::uintmax_t plenty = std::uintmax_t{1} << 40;
    // A full disk is recognized either from the compiler's output or from the space left. The last
    // row fails at the version query, so its error names version.txt and not probe.log; its room
    // is one byte under low_room_bytes, which already counts as full.
    const struct {
        const char* label;
        bool cc_installed;
        std::string compile_output;
        std::uintmax_t room;  // what every file system has left
        // A function, because the probe path is known only after the row's Choice has made its
        // folder.
        std::function<std::string(const std::filesystem::path& probe)> error;
    } cases[] = {
        {"the compiler reports it", true, "cc1: fatal error: probe.o: No space left on device\n", plenty,
         [&](const std::filesystem::path& probe) {
             return "Probing the C compiler cc failed; see " + (probe / "probe.log").string() +
                    "\ncc1: fatal error: probe.o: No space left on device" + advice;
         }},
        {"the disk is full, the log empty", true, "", 0,
         [&](const std::filesystem::path& probe) {
             return "Probing the C compiler cc failed; see " + (probe / "probe.log").string() +
                    "\nNo space left on device in " + probe.string() + advice;
         }},
        {"the disk is full, no version", false, "", low_room_bytes - 1,
         [&](const std::filesystem::path& probe) {
             return "Probing the C compiler cc failed; see " + (probe / "version.txt").string() +
                    "\nNo space left on device in " + probe.string() + advice;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Choice choice;
        // With an entry cc passes the version query and fails at the compile; without one it fails
        // at the query.
        if (c.cc_installed) choice.toolchain.version_only["cc"] = "cc (GCC) 12\n";
        const CommandRunner fake = choice.toolchain.runner();
        // Adds the row's text to the log as a compiler would, then lets the fake toolchain decide
        // the result. Version queries are left out so that the text shows up in probe.log alone.
        const CommandRunner runner = [&](const Command& command) {
            if (command.args.back() != "--version") std::ofstream(command.log, std::ios::app) << c.compile_output;
            return fake(command);
        };
        const RoomStandIn room(c.room);
        try {
            choice.choose(linux_host, runner);
            ADD_FAILURE() << "a compiler was chosen";
        } catch (const SetupError& error) {
            // cc is the first candidate on linux, hence probe-0.
            EXPECT_EQ(error.what(), c.error(choice.probes / "probe-0"));
        }
        for (const std::string& program : choice.toolchain.programs()) {
            EXPECT_EQ(program, "cc") << "no other compiler, no download";
        }
        EXPECT_TRUE(choice.details.empty());
    }
}

// The tools folder is the setup's own: a link there is refused before
// anything is run or written through it.
TEST(CompilerChoice, ALinkAtTheToolsFolderIsRefused) {
    Choice choice;
    choice.options.use_zig = true;
    const auto outside_zig = choice.folder.write("outside/zig-0.16.0/zig", "");
    // The data folder must exist before a link can be created in it.
    std::filesystem::create_directories(choice.options.data_dir);
    const std::filesystem::path tools = choice.options.data_dir / "tools";
    std::filesystem::create_directory_symlink(choice.folder / "outside", tools);
    EXPECT_EQ(choice.failure(), "Cannot use " + tools.string() +
                                    ": it is a link, where the setup keeps a folder of its own. Move it away and try "
                                    "again.");
    EXPECT_TRUE(choice.toolchain.commands.empty());
    EXPECT_TRUE(std::filesystem::exists(outside_zig));
}

// Cancelling raises the same exception type as an ordinary failure, so a broad catch around a
// probe would swallow it. The installed zig is the trap: the choice could then fall back to it and
// report a detail.
TEST(CompilerChoice, CancellationIsNeverTurnedIntoAnotherFailure) {
    Choice choice;
    choice.installed_zig();
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit a runner that returns a status.
    const CommandRunner cancelled = [](const Command&) -> int { throw SetupError("The game build was cancelled"); };
    try {
        choice.choose(linux_host, cancelled);
        FAIL();
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(), "The game build was cancelled");
    }
    EXPECT_TRUE(choice.details.empty()) << "no zig fallback after a cancel";
}

}  // namespace
}  // namespace vorn::setup
