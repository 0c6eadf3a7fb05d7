/*
 * Picks the compiler by precedence and returns it only after probe_compiler has built a test
 * module with it. A compiler named by the user or found in the NDK has no substitute, so its
 * failure throws. The system search instead reports failure as an empty result, which lets
 * choose_compiler go on to zig. Each attempt works in its own folder under probe_root, so the log
 * of one is not mixed with that of another.
 */
#include "setup/compiler_choice.h"

#include <optional>
#include <string>

#include "setup/compiler_probe.h"
#include "setup/disk_space.h"
#include "setup/ndk_discovery.h"
#include "setup/own_folders.h"
#include "setup/setup_error.h"
#include "setup/setup_paths.h"
#include "setup/zig_download.h"

namespace vorn::setup {

namespace {

const char* const no_compiler_message =
    "No usable C compiler was found (tried $CC, cc, clang, gcc) and downloads are disabled. Install gcc or clang.";

std::string text(const std::filesystem::path& path) { return path_to_utf8(path); }

// An explicit choice is final: a failed probe ends the setup instead of trying another compiler.
// The probe is made for the target, not the host, and no target flag is added here, so for Android
// the given program must produce Android code by itself.
Compiler user_compiler(const Options& options, const Platform& target, const CommandRunner& runner,
                       const std::filesystem::path& probe_root, const std::filesystem::path& module_dir) {
    Compiler candidate{.executable = *options.compiler};
    if (auto probed = probe_compiler(runner, candidate, target, probe_root / "probe-given", module_dir)) {
        return *probed;
    }
    throw SetupError("The compiler " + text(*options.compiler) +
                     " cannot build the game module (a probe build failed). Use gcc or clang, or leave --compiler out.");
}

Compiler android_compiler(const Options& options, const Platform& host, const Platform& target,
                          const CommandRunner& runner, const std::filesystem::path& probe_root,
                          const std::filesystem::path& module_dir) {
    if (options.use_zig) {
        throw SetupError(
            "--use-zig does not apply to --target android-arm64: zig cannot provide Android's libc. The Android NDK "
            "is used.");
    }
    // An empty path means either that there is no NDK or that the NDK has no driver for this host.
    // The check of options.ndk further down tells the two apart and picks the message.
    const std::filesystem::path clang = options.ndk ? ndk_clang_path(*options.ndk, host) : std::filesystem::path();
    if (!clang.empty()) {
        Compiler candidate = ndk_compiler(clang);
        const std::filesystem::path probe_dir = probe_root / "probe-ndk";
        if (auto probed = probe_compiler(runner, candidate, target, probe_dir, module_dir)) return *probed;
        throw SetupError("The Android NDK compiler " + text(clang) + " could not build the probe module; see " +
                         text(probe_dir / "probe.log"));
    }
    if (options.ndk) throw SetupError("No clang driver for this machine under the Android NDK " + text(*options.ndk));
    throw SetupError(
        "The Android NDK was not found. Install it with the Android SDK manager (sdkmanager \"ndk;<version>\"), then "
        "pass --ndk PATH or set ANDROID_NDK_ROOT.");
}

// Probes the candidates in list order and returns the first that passes, so the order made by
// compiler_candidates is the order of preference.
std::optional<Compiler> system_compiler(const Options& options, const Platform& host, const CommandRunner& runner,
                                        const std::filesystem::path& probe_root,
                                        const std::filesystem::path& module_dir, const Reporter& reporter) {
    bool with_default_names = true;
    // On macOS, cc, clang and gcc exist as shims even without the developer tools, and starting
    // one then opens an installation dialog. Asking xcode-select first avoids that. A compiler
    // that CC names by path is still probed.
    if (host.os == "macos") {
        with_default_names = developer_tools_present(runner, probe_root / "xcode-select");
        if (!with_default_names) {
            reporter.detail("The command line developer tools are not installed; not probing the cc/clang/gcc shims");
        }
    }
    const std::vector<Compiler> candidates = compiler_candidates(host, options.cc, with_default_names);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // The probe writes the family and version into its argument, so it gets a copy of the
        // constant list's entry.
        Compiler candidate = candidates[index];
        const std::filesystem::path probe_dir = probe_root / ("probe-" + std::to_string(index));
        if (auto probed = probe_compiler(runner, candidate, host, probe_dir, module_dir)) return probed;
    }
    return std::nullopt;
}

Compiler pinned_zig(const Options& options, const Platform& host, const CommandRunner& runner,
                    const std::filesystem::path& log_dir, const std::filesystem::path& probe_root,
                    const std::filesystem::path& module_dir, const Reporter& reporter) {
    // Handed to the download and also the parent of zig's caches. It lies in the data folder,
    // apart from the probe folders.
    const std::filesystem::path tools = options.data_dir / "tools";
    make_own_folder(options.data_dir, "tools");
    const std::filesystem::path zig =
        download_zig(runner, host, tools, log_file(log_dir, "zig-download"), reporter.detail);
    // The query's output file needs its folder, or a working zig would look broken.
    std::filesystem::create_directories(probe_root);
    const std::string output =
        capture_output(runner, {.program = zig, .args = {"version"}}, probe_root / "zig-version.txt");
    // The output is empty both when zig could not start and when it exited with an error. The disk
    // space check has to come first, or a full disk would be reported as a zig that does not run.
    if (output.empty()) {
        const std::string message = "The downloaded zig does not run on this machine: " + text(zig);
        throw_if_out_of_space(message, probe_root, probe_root / "zig-version.txt");
        throw SetupError(message);
    }
    // Keeps the first line without its line ending, so "1.2.3\r\n" becomes "1.2.3". Without a line
    // ending the whole text is kept. A later successful version query in probe_compiler replaces
    // the version built from it.
    const std::string zig_version = output.substr(0, output.find_first_of("\r\n"));
    Compiler candidate = zig_compiler(zig, host, zig_version, tools / "zig-cache");
    const std::filesystem::path probe_dir = probe_root / "probe-zig";
    if (auto probed = probe_compiler(runner, candidate, host, probe_dir, module_dir)) return *probed;
    throw SetupError("zig could not build the probe module; see " + text(probe_dir / "probe.log"));
}

}  // namespace

Compiler choose_compiler(const Options& options, const Platform& host, const Platform& target,
                         const CommandRunner& runner, const std::filesystem::path& log_dir,
                         const std::filesystem::path& probe_root, const Reporter& reporter) {
    // Handed to each probe so that it can compile against the runtime headers when they are there.
    const std::filesystem::path module_dir = options.resources_dir / "module";
    // Tested before the target and before use_zig, so --compiler wins over the NDK and over
    // --use-zig. The branches after the Android one work with the host alone.
    if (options.compiler) return user_compiler(options, target, runner, probe_root, module_dir);
    if (target.os == "android") return android_compiler(options, host, target, runner, probe_root, module_dir);

    const std::string version(pinned_zig_version());
    if (!options.use_zig) {
        if (auto found = system_compiler(options, host, runner, probe_root, module_dir, reporter)) return *found;
        // Checked only after the system compilers have failed, so --no-download does no harm on a
        // machine where one of them passes. With --use-zig no system compiler is tried, and the
        // same setting ends the choice at once.
        if (!options.allow_download) throw SetupError(no_compiler_message);
        reporter.detail("No usable system C compiler found; using zig " + version);
    } else {
        if (!options.allow_download) throw SetupError(no_compiler_message);
        reporter.detail("Using the pinned zig " + version);
    }
    return pinned_zig(options, host, runner, log_dir, probe_root, module_dir, reporter);
}

}  // namespace vorn::setup
