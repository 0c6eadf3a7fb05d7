/*
 * Covers the steps before a compiler is chosen: listing candidates from CC and the host's default
 * names, and testing one of them with a small build. A probe asks for the version, writes probe.c,
 * compiles it to probe.o and links a module, and it stops at the first step that fails, so the
 * tests read its progress from the files left behind. Real compilers, shell scripts and a fake
 * toolchain take turns as the program under test. The real ones require gcc and clang to be
 * installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "setup/compiler_probe.h"
#include "setup/setup_error.h"
#include "setup/tests/support/fake_toolchain.h"
#include "setup/tests/support/platforms.h"
#include "setup/tests/support/temp_folder.h"
#include "testing/build_paths.h"

namespace vorn::setup {
namespace {

using testing::FakeToolchain;
using testing::TempFolder;
using testing::slurp;

using testing::linux_host;
using testing::windows_host;
// A folder that makes probe_compiler pick the source including vrt.h; an empty path picks the
// plain one.
const std::filesystem::path fixture_module =
    std::filesystem::path(vorn::build_paths::test_source_dir()) / "fixtures" / "module";

// Joins executable and arguments with single spaces, so an expected candidate can be written as
// one string.
std::vector<std::string> describe(const std::vector<Compiler>& candidates) {
    std::vector<std::string> lines;
    for (const Compiler& c : candidates) {
        std::string line = c.executable.string();
        for (const std::string& arg : c.args) line += " " + arg;
        lines.push_back(line);
    }
    return lines;
}

// CC comes first, followed by the host's default names. A default equal to a bare CC is not listed
// twice: "gcc" on linux gives gcc, cc, clang. "gcc -m64" is a different candidate, so plain gcc
// stays in the list behind it.
TEST(CompilerCandidates, FromCcAndTheHostsDefaultNames) {
    using Lines = std::vector<std::string>;
    // CC is split at blanks, and quote characters are kept as ordinary text; a value of blanks
    // alone counts as unset. With defaults off, a bare name such as "clang" is dropped even when
    // it has arguments, while a full path stays.
    const struct {
        Platform host;
        std::string cc;
        bool defaults;
        Lines expected;
    } cases[] = {
        {linux_host, "", true, {"cc", "clang", "gcc"}},
        {windows_host, "", true, {"gcc", "clang", "cc"}},
        {linux_host, "clang -m64", true, {"clang -m64", "cc", "clang", "gcc"}},
        {linux_host, " \t\n ", true, {"cc", "clang", "gcc"}},
        {linux_host, "gcc", true, {"gcc", "cc", "clang"}},
        {windows_host, "gcc", true, {"gcc", "clang", "cc"}},
        {windows_host, "gcc -m64", true, {"gcc -m64", "gcc", "clang", "cc"}},
        {linux_host, "  /opt/cc/bin/clang   -O1  \"x y\"", true, {"/opt/cc/bin/clang -O1 \"x y\"", "cc", "clang", "gcc"}},
        {linux_host, "clang", false, {}},
        {linux_host, "clang -m64", false, {}},
        {linux_host, "/usr/bin/clang", false, {"/usr/bin/clang"}},
        {linux_host, "", false, {}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(describe(compiler_candidates(item.host, item.cc, item.defaults)), item.expected)
            << "CC='" << item.cc << "' defaults " << item.defaults;
    }
    // Family and version stay empty until probe_compiler has asked the program.
    for (const Compiler& c : compiler_candidates(linux_host, "clang -m64", true)) {
        EXPECT_TRUE(c.family.empty() && c.version.empty() && c.env.empty());
    }
}

TEST(ProbeSources, AreC17WithoutNullptrAndExportTheProbe) {
    for (bool runtime : {false, true}) {
        const std::string source = probe_source(runtime);
        // nullptr became a C keyword with C23, so a C17 compiler would reject it.
        EXPECT_EQ(source.find("nullptr"), std::string::npos);
        EXPECT_NE(source.find("vorn_probe("), std::string::npos);
        // The attribute keeps the function exported even when symbols are hidden by default.
        EXPECT_NE(source.find("visibility(\"default\")"), std::string::npos);
    }
    EXPECT_NE(probe_source(true).find("#include \"vrt.h\""), std::string::npos);
}

// Real compilers of this machine, both probe sources.
TEST(ProbeCompiler, RealGccAndClangBuildBothProbes) {
    for (const char* driver : {"gcc", "clang"}) {
        for (bool runtime : {false, true}) {
            SCOPED_TRACE(std::string(driver) + (runtime ? " runtime-header probe" : " plain probe"));
            TempFolder folder;
            Compiler candidate{.executable = driver};
            // run_command starts the real driver. The new folder for each combination keeps files
            // of an earlier probe from passing for results of this one.
            const auto probed = probe_compiler(run_command, candidate, linux_host, folder / "probe",
                                               runtime ? fixture_module : std::filesystem::path());
            ASSERT_TRUE(probed.has_value()) << slurp(folder / "probe" / "probe.log");
            EXPECT_EQ(probed->family, driver);
            // The candidate passed in is updated along with the returned copy.
            EXPECT_EQ(candidate.family, driver);
            EXPECT_FALSE(probed->version.empty());
            EXPECT_EQ(probed->version.find('\n'), std::string::npos);
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / "probe" / "probe.so"));
            EXPECT_EQ(slurp(folder / "probe" / "probe.c"), probe_source(runtime));
        }
    }
}

TEST(ProbeCompiler, FakeCompilerScripts) {
    TempFolder folder;
    // Version query works but compiling fails: no module, the messages kept.
    const auto broken = folder.script("broken-cc", "case \"$1\" in --version) echo 'cc (GCC) 12.2.0';; *) echo 'broken: no' >&2; exit 1;; esac\n");
    Compiler candidate{.executable = broken};
    // The version query succeeded, so family and version are filled in although the probe as a
    // whole fails.
    EXPECT_FALSE(probe_compiler(run_command, candidate, linux_host, folder / "p1", {}).has_value());
    EXPECT_EQ(candidate.family, "gcc");
    EXPECT_EQ(candidate.version, "cc (GCC) 12.2.0");
    EXPECT_EQ(slurp(folder / "p1" / "probe.log"), "broken: no\n");

    // The family is read from the whole output; a carriage return stays in the version.
    const auto second_line = folder.script("odd-cc", "printf 'Acme C 1.0\\r\\nbased on Clang 14\\n'; exit 1\n");
    // Prints the same text as odd-ok below but exits with 1. The exit status alone makes its
    // answer worthless, and the probe stops before probe.c is written.
    Compiler odd{.executable = second_line};
    folder.script("odd-ok", "printf 'Acme C 1.0\\r\\nbased on Clang 14\\n'\n");
    Compiler odd_ok{.executable = folder / "odd-ok"};
    EXPECT_FALSE(probe_compiler(run_command, odd, linux_host, folder / "p2", {}).has_value());
    EXPECT_TRUE(odd.family.empty()) << "a failing version query leaves the candidate alone";
    EXPECT_FALSE(std::filesystem::exists(folder / "p2" / "probe.c"));
    // This script exits with 0 whatever it is asked but creates no file, so a successful status is
    // not enough to pass the probe.
    EXPECT_FALSE(probe_compiler(run_command, odd_ok, linux_host, folder / "p3", {}).has_value());
    // The family comes from the second line, and the capital C in "Clang" does not matter. The
    // version is cut at the newline only, which leaves the carriage return in place.
    EXPECT_EQ(odd_ok.family, "clang");
    EXPECT_EQ(odd_ok.version, "Acme C 1.0\r");

    // A compile that succeeds followed by a failing link keeps both outputs.
    const auto link_fails = folder.script(
        "link-fails", "case \"$*\" in *--version*) echo 'zig cc 0.16';; *' -c '*) echo compiled;  for a; do last=$a; done; : > \"$last\"; exit 0;; *) echo 'link failed'; exit 1;; esac\n");
    // For the compile the script creates its last argument as an empty file, so it relies on the
    // object file being last on the command line. The link then fails, and its output is added to
    // the same log instead of replacing it.
    Compiler linker{.executable = link_fails};
    EXPECT_FALSE(probe_compiler(run_command, linker, linux_host, folder / "p4", {}).has_value());
    EXPECT_EQ(linker.family, "zig");
    EXPECT_EQ(slurp(folder / "p4" / "probe.log"), "compiled\nlink failed\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "p4" / "probe.o"));

    // A missing program is just a failed probe.
    Compiler missing{.executable = "vorn-no-such-cc"};
    // A failed start gives an empty result and no exception, so a search over several names can go
    // on to the next.
    EXPECT_FALSE(probe_compiler(run_command, missing, linux_host, folder / "p5", {}).has_value());
}

// A nonzero status means a failed probe, but an exception from the runner must leave
// probe_compiler untouched.
TEST(ProbeCompiler, CancellationPassesThrough) {
    TempFolder folder;
    FakeToolchain toolchain;
    toolchain.working["gcc"] = "gcc (GCC) 12\n";
    int calls = 0;
    const CommandRunner cancelling = [&](const Command& command) {
        // The first call is the version query and the second the compile, so the cancellation
        // strikes in the middle of a probe; cancel_first below covers the query itself.
        if (++calls == 2) throw SetupError("The game build was cancelled");
        return toolchain.runner()(command);
    };
    Compiler candidate{.executable = "gcc"};
    EXPECT_THROW(probe_compiler(cancelling, candidate, linux_host, folder / "probe", {}), SetupError);
    Compiler again{.executable = "gcc"};
    const CommandRunner cancel_first = [](const Command&) -> int { throw SetupError("cancelled"); };
    EXPECT_THROW(probe_compiler(cancel_first, again, linux_host, folder / "probe", {}), SetupError);
}

TEST(ProbeCompiler, SelectsTheSourceByTheModuleFolder) {
    TempFolder folder;
    FakeToolchain toolchain;
    toolchain.working["cc"] = "cc (GCC) 12\n";
    Compiler candidate{.executable = "cc"};
    // The windows host decides the name of the module, probe.dll. No such system is needed, since
    // the fake toolchain does the building.
    ASSERT_TRUE(probe_compiler(toolchain.runner(), candidate, windows_host, folder / "a", fixture_module));
    EXPECT_EQ(slurp(folder / "a" / "probe.c"), probe_source(true));
    EXPECT_TRUE(std::filesystem::exists(folder / "a" / "probe.dll"));
    // The runtime probe compiles against the module folder; the plain one against the probe folder.
    const Command& compile = toolchain.commands.at(1);
    EXPECT_NE(std::find(compile.args.begin(), compile.args.end(), "-I" + fixture_module.string()), compile.args.end());
    // A module folder that does not exist falls back to the plain source, just as an empty path
    // does.
    ASSERT_TRUE(probe_compiler(toolchain.runner(), candidate, windows_host, folder / "b", folder / "no-vrt"));
    EXPECT_EQ(slurp(folder / "b" / "probe.c"), probe_source(false));
    ASSERT_TRUE(probe_compiler(toolchain.runner(), candidate, windows_host, folder / "c", {}));
    EXPECT_EQ(slurp(folder / "c" / "probe.c"), probe_source(false));
}

TEST(DeveloperTools, FirstLineMustNameAnExistingFolder) {
    TempFolder folder;
    // Builds a runner that writes the text to the command's log and returns the code. Both are
    // captured by copy because the runner is used after this call has returned. Binary mode keeps
    // "\r\n" as written.
    const auto answer = [&](std::string text, int code) {
        return [text, code](const Command& command) {
            std::ofstream(command.log, std::ios::binary) << text;
            return code;
        };
    };
    const std::string existing = folder.path().string();
    EXPECT_TRUE(developer_tools_present(answer(existing + "\n", 0), folder / "q"));
    // A carriage return before the newline is dropped here, unlike in a compiler's version, since
    // the path would otherwise name no folder.
    EXPECT_TRUE(developer_tools_present(answer(existing + "\r\n", 0), folder / "q"));
    EXPECT_FALSE(developer_tools_present(answer(existing + "/missing\n", 0), folder / "q"));
    // The folder exists, but a failing exit status outweighs the answer.
    EXPECT_FALSE(developer_tools_present(answer(existing + "\n", 1), folder / "q"));
    EXPECT_FALSE(developer_tools_present(answer("", 0), folder / "q"));
    EXPECT_FALSE(developer_tools_present(run_command, folder / "q"));  // no xcode-select here
}

}  // namespace
}  // namespace vorn::setup
