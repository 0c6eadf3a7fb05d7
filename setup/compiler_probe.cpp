/*
 * Lists the system compilers to try and tests a candidate with three commands: a version query, a
 * compile and a link. The last two use compile_args and link_args, so a pass shows that the
 * compiler accepts the flags of a module build. An ordinary failure gives an empty result, and the
 * caller may try the next candidate. A cancelled build or a full disk leaves as an exception
 * instead, because neither says anything about the compiler.
 */
#include "setup/compiler_probe.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "setup/disk_space.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool folder_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

Compiler named(const std::filesystem::path& program, std::vector<std::string> args = {}) {
    return {.executable = program, .args = std::move(args)};
}

// Searches the lowercased text for "zig" before "clang", because zig's C driver is built on clang
// and its output can contain both words. Text with neither word counts as gcc, including that of
// an unknown compiler.
std::string family_of(std::string version_output) {
    std::transform(version_output.begin(), version_output.end(), version_output.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (version_output.find("zig") != std::string::npos) return "zig";
    if (version_output.find("clang") != std::string::npos) return "clang";
    return "gcc";
}

// Runs one compile or link step; false when it failed or could not start.
bool run_step(const CommandRunner& runner, const Command& command) {
    // The SetupError handler must stay ahead of the general one, since the first handler that
    // matches is the one that runs.
    try {
        return runner(command) == 0;
    } catch (const SetupError&) {
        throw;  // a cancelled build is not a failed probe
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::vector<Compiler> compiler_candidates(const Platform& host, const std::string& cc, bool with_default_names) {
    std::vector<Compiler> candidates;
    std::istringstream words(cc);
    std::string program;
    // CC is split at white space: "ccache gcc" gives the program ccache with the argument gcc. An
    // empty or blank CC adds no candidate.
    if (words >> program) {
        std::vector<std::string> extra;
        for (std::string word; words >> word;) extra.push_back(word);
        // Without the default names, a CC of plain "clang" is dropped too, as it would start the
        // same program. A CC such as "/opt/bin/clang" stays.
        const bool default_name = program == "cc" || program == "clang" || program == "gcc";
        if (with_default_names || !default_name) candidates.push_back(named(program, std::move(extra)));
    }
    if (with_default_names) {
        const std::vector<std::string> defaults = host.os == "windows" ? std::vector<std::string>{"gcc", "clang", "cc"}
                                                                       : std::vector<std::string>{"cc", "clang", "gcc"};
        for (const std::string& name : defaults) {
            // Avoids probing the same command twice. With CC set to "gcc" on Linux the list is
            // gcc, cc, clang. With "gcc -m32" the plain gcc is still added at the end, because its
            // arguments differ.
            const bool present = std::any_of(candidates.begin(), candidates.end(), [&](const Compiler& c) {
                return c.executable == std::filesystem::path(name) && c.args.empty();
            });
            if (!present) candidates.push_back(named(name));
        }
    }
    return candidates;
}

bool developer_tools_present(const CommandRunner& runner, const std::filesystem::path& folder) {
    // The output file is written into this folder, so it must exist before the query runs.
    std::filesystem::create_directories(folder);
    const std::string output =
        capture_output(runner, {.program = "xcode-select", .args = {"-p"}}, folder / "xcode-select.txt");
    const std::string line = output.substr(0, output.find_first_of("\r\n"));
    // The printed path is checked as well, since xcode-select can name a folder that is no longer
    // there.
    return !line.empty() && folder_exists(path_from_utf8(line));
}

std::optional<Compiler> probe_compiler(const CommandRunner& runner, Compiler& candidate, const Platform& target,
                                       const std::filesystem::path& probe_dir,
                                       const std::filesystem::path& module_dir) {
    std::filesystem::create_directories(probe_dir);
    // A probe that fails for lack of space says nothing about the compiler:
    // that failure ends the choice, or a full disk would send the build off
    // to download a compiler it does not need.
    const auto failed = [&](const std::filesystem::path& log) -> std::optional<Compiler> {
        throw_if_out_of_space("Probing the C compiler " + path_to_utf8(candidate.executable) + " failed; see " +
                                  path_to_utf8(log),
                              probe_dir, log);
        return std::nullopt;
    };

    // The candidate's own arguments come first, so for zig the query is "zig cc -target ...
    // --version" and reaches the C driver.
    std::vector<std::string> version_args = candidate.args;
    version_args.push_back("--version");
    const std::string version_output = capture_output(
        runner, {.program = candidate.executable, .args = version_args, .env = candidate.env}, probe_dir / "version.txt");
    if (version_output.empty()) return failed(probe_dir / "version.txt");
    // Must be set before the argument lists are built, because they choose flags by family. It
    // replaces whatever family the candidate came with.
    candidate.family = family_of(version_output);
    candidate.version = version_output.substr(0, version_output.find('\n'));

    // Without vrt.h the probe falls back to plain C, and the probe folder takes the place of the
    // module folder in the include paths.
    const bool runtime_headers = !module_dir.empty() && regular_file(module_dir / "vrt.h");
    const std::filesystem::path source = probe_dir / "probe.c";
    write_file(source, probe_source(runtime_headers));

    const CompileInputs inputs{.module_dir = runtime_headers ? module_dir : probe_dir,
                               .generated_dir = probe_dir,
                               .rom_sha1 = "0"};
    const std::filesystem::path object = probe_dir / "probe.o";
    const std::filesystem::path module = probe_dir / ("probe" + target.module_suffix);
    // Both steps append to this one log, so it holds the compile messages followed by the link
    // messages.
    const std::filesystem::path log = probe_dir / "probe.log";

    const Command compile{.program = candidate.executable,
                          .args = compile_args(candidate, target, inputs, source, object),
                          .log = log,
                          .env = candidate.env};
    if (!run_step(runner, compile)) return failed(log);
    const Command link{.program = candidate.executable,
                       .args = link_args(candidate, target, {object}, module),
                       .log = log,
                       .env = candidate.env};
    // An exit code of zero is not enough: the module must also exist as a regular file.
    if (!run_step(runner, link) || !regular_file(module)) return failed(log);
    return candidate;
}

}  // namespace vorn::setup
