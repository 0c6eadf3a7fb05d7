/*
 * Checks option parsing and default filling in process, then starts the built setup program
 * through a shell and compares its exit code and both output streams. The parsing tests hand
 * argument lists to parse_arguments and read the Options it filled. The default tests call
 * fill_defaults with sources whose environment and storage folder belong to the test, so the
 * machine's own settings play no part. The program tests redirect both streams to files in a
 * scratch folder and read them after the run, so they need a POSIX shell, the env command and a
 * setup program that is already built.
 */
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <cstdlib>

#include "setup/tests/buildrun_test_support.h"
#include "testing/build_paths.h"

namespace vorn::setup {
namespace {

namespace fs = std::filesystem;
using test_support::get_file;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;

// Reading stops at the first character that is not a digit, so "8x" gives 8, while "x8" has no
// leading digits, counts as 0 and is raised to 1. 4294967297 is 2^32 + 1 and would wrap to 1 in 32
// bits; expecting 32 shows that the bound is applied before the value is narrowed.
TEST(CommandLine, JobsValueIsReadLikeAtoiButBoundedAndAtLeastOne) {
    const struct {
        const char* text;
        unsigned int jobs;
    } cases[] = {
        {"8", 8},       {"  8", 8},       {"+8", 8},       {"8x", 8},   {"0", 1},
        {"-3", 1},      {"abc", 1},       {"", 1},         {"-", 1},    {" -0", 1},
        {"x8", 1},      {"32", 32},       {"33", 32},      {"4294967297", 32},
        {"99999999999999999999999999999", 32},             {"\t\n 2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_jobs(c.text, 32), c.jobs);
    }
    // Both values depend on the machine, so the test checks their order and the lower limit of one
    // job instead of fixed numbers.
    EXPECT_GE(max_jobs(), default_jobs());
    EXPECT_GE(default_jobs(), 1u);
}

TEST(CommandLine, OptionsFillTheirFields) {
    Options options;
    // --rom appears twice because a repeated option replaces the earlier value: "game.z64" is what
    // remains.
    const std::vector<std::string> args = {
        "--rom", "first.z64", "--rom", "game.z64", "--data", "/d", "--resources", "/r", "--recompiler", "/v/Vrc",
        "--compiler", "/usr/bin/gcc", "--use-zig", "--jobs", "3", "--force", "--keep-work", "--no-download",
        "--target", "android-arm64", "--ndk", "/ndk"};
    EXPECT_EQ(parse_arguments(args, options), CommandLineAction::run);
    EXPECT_EQ(options.rom, "game.z64");
    EXPECT_EQ(options.data_dir, "/d");
    EXPECT_EQ(options.resources_dir, "/r");
    EXPECT_EQ(options.recompiler, "/v/Vrc");
    EXPECT_EQ(options.compiler, std::filesystem::path("/usr/bin/gcc"));
    EXPECT_TRUE(options.use_zig);
    // The parser caps the value at max_jobs(), so on a machine where that is 2 the requested 3
    // arrives as 2.
    EXPECT_EQ(options.jobs, std::min(3u, max_jobs()));
    EXPECT_TRUE(options.force);
    EXPECT_TRUE(options.keep_work);
    EXPECT_FALSE(options.allow_download);
    // ASSERT and not EXPECT, because the next check dereferences the optional.
    ASSERT_TRUE(options.target.has_value());
    EXPECT_EQ(platform_name(*options.target), "android-arm64");
    EXPECT_EQ(options.ndk, std::filesystem::path("/ndk"));
}

// An option that needs a value takes the next argument without looking at it. "--force" therefore
// becomes the ROM name and is not read a second time as a flag.
TEST(CommandLine, ValueIsTakenEvenWhenItLooksLikeAnOption) {
    Options options;
    EXPECT_EQ(parse_arguments({"--rom", "--force"}, options), CommandLineAction::run);
    EXPECT_EQ(options.rom, "--force");
    EXPECT_FALSE(options.force);
}

// Arguments are handled from left to right and the first error or help request ends the parse. In
// "--rom x -h --rom" the last --rom lacks a value, but help is reached first, so no error is
// raised; "--bogus --help" fails before help is seen.
TEST(CommandLine, ErrorsAndHelpAreMetInArgumentOrder) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // empty: --help is reached
    } cases[] = {
        {{"--rom"}, "--rom needs a value"},
        {{"--force", "--jobs"}, "--jobs needs a value"},
        {{"--rom=x.z64"}, "Unknown option --rom=x.z64"},
        {{"game.z64"}, "Unknown option game.z64"},
        {{"-fk"}, "Unknown option -fk"},
        {{"--ROM", "x"}, "Unknown option --ROM"},
        {{"--bogus", "--help"}, "Unknown option --bogus"},
        {{"--target", "android-aarch64"}, "Unknown target android-aarch64 (known: android-arm64)"},
        {{"--help", "--bogus"}, ""},
        {{"--rom", "x", "-h", "--rom"}, ""},
    };
    for (const auto& c : cases) {
        // The first argument labels the row, so a row needs at least one argument.
        SCOPED_TRACE(c.args.front());
        Options options;
        // Starting from run means that show_usage can come only from the parser, not from a
        // leftover value.
        CommandLineAction action = CommandLineAction::run;
        const std::string error = setup_error_of([&] { action = parse_arguments(c.args, options); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "<no error>");
            EXPECT_EQ(action, CommandLineAction::show_usage);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// Default sources with a program folder in a scratch folder and a fixed environment.
struct DefaultsBed {
    ScratchFolder scratch;
    std::map<std::string, std::string> environment;
    // Counts the calls of the storage function, so a test can tell whether fill_defaults asked for
    // the folder or left a given one alone.
    int storage_queries = 0;

    // The two functions capture this bed and read its map when called. Changes to the environment
    // made after sources() are still seen, and the bed must outlive the returned sources.
    DefaultSources sources() {
        return DefaultSources{scratch / "bin",
                              [this](const std::string& name) -> std::optional<std::string> {
                                  const auto found = environment.find(name);
                                  // An unset variable is reported as no value, which differs from
                                  // one set to an empty string. The recompiler test has a row for
                                  // each.
                                  if (found == environment.end()) {
                                      return std::nullopt;
                                  }
                                  return found->second;
                              },
                              [this] {
                                  ++storage_queries;
                                  return scratch / "storage";
                              }};
    }
};

// A variable with text wins even though its path need not exist, while an unset or empty one leads
// to the program folder. The file created first also creates the bin folder, which the later steps
// reuse.
TEST(CommandLineDefaults, RecompilerComesFromTheOptionTheVariableOrBesideTheProgram) {
    DefaultsBed bed;
    const fs::path bin = bed.scratch / "bin";
    put_file(bin / "Vrc", "");
    const struct {
        const char* label;
        std::optional<std::string> variable;
        fs::path expected;
    } cases[] = {
        {"unset: the candidate beside the program", std::nullopt, bin / "Vrc"},
        {"set: its value, no candidate", "/opt/vrc/Vrc", "/opt/vrc/Vrc"},
        {"set but empty: the program folder", "", bin / "Vrc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bed.environment.clear();
        if (c.variable) {
            bed.environment["VORN_RECOMPILER"] = *c.variable;
        }
        // A fresh Options for each row, since a recompiler filled in by the previous row would
        // look like one given by the user.
        Options options;
        fill_defaults(options, bed.sources());
        EXPECT_EQ(options.recompiler, c.expected);
    }
    // Nothing beside the program: still the program folder's name.
    fs::remove(bin / "Vrc");
    fs::create_directory(bin / "Vrc");  // a folder is not a recompiler
    Options options;
    bed.environment.clear();
    fill_defaults(options, bed.sources());
    EXPECT_EQ(options.recompiler, bin / "Vrc");
}

TEST(CommandLineDefaults, ResourcesAndStorageFolder) {
    DefaultsBed bed;
    const fs::path bin = bed.scratch / "bin";
    Options options;
    fill_defaults(options, bed.sources());
    // With no candidate folder on disk the path beside the program is still filled in, so later
    // code has a definite path to name.
    EXPECT_EQ(options.resources_dir, bin / "setup-resources");  // none exists
    EXPECT_EQ(options.data_dir, bed.scratch / "storage");
    EXPECT_EQ(bed.storage_queries, 1);

    // A regular file with the right name must be passed over. The search then goes on to Resources
    // next to the program folder, reached by a path through bin, which this write has created.
    put_file(bin / "setup-resources", "a file, not the folder");
    fs::create_directories(bin / ".." / "Resources" / "setup-resources");
    Options bundled;
    bundled.data_dir = "/given";
    fill_defaults(bundled, bed.sources());
    EXPECT_EQ(bundled.resources_dir, bin / ".." / "Resources" / "setup-resources");
    EXPECT_EQ(bundled.data_dir, "/given");
    // The count is still 1 from the first call: a data folder that was given spares the storage
    // query.
    EXPECT_EQ(bed.storage_queries, 1);
}

// The environment map is empty, so no variable can supply an NDK. Filling defaults leaves the
// field empty without an error; the complaint about a missing NDK comes later, from
// choose_compiler.
TEST(CommandLineDefaults, AndroidTargetWithoutNdkKeepsNoNdk) {
    DefaultsBed bed;
    Options options;
    options.target = parse_target("android-arm64");
    fill_defaults(options, bed.sources());
    EXPECT_FALSE(options.ndk.has_value());
}

// Result of one run; exit_code is -1 when the command did not end by a normal exit.
struct ProgramRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Wraps the text in single quotes, where the shell expands nothing. A quote inside closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. Empty text becomes
// '' and so stays an argument, which the empty ROM row depends on.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs the built vorn_setup with the arguments and a clean CC / VORN_RECOMPILER.
ProgramRun run_vorn_setup(const ScratchFolder& scratch, const std::vector<std::string>& args,
                          const std::string& environment = "") {
    // The environment text is left unquoted on purpose of being split into words: "-u HOME -u
    // XDG_DATA_HOME" has to reach env as four arguments. Program and arguments are quoted.
    std::string command =
        "env -u CC -u VORN_RECOMPILER " + environment + " " + shell_quote(vorn::build_paths::setup_program());
    for (const std::string& arg : args) {
        command += " " + shell_quote(arg);
    }
    // The redirections truncate both files, so several runs can share one scratch folder without
    // mixing their output.
    command += " >" + shell_quote((scratch / "out").string()) + " 2>" + shell_quote((scratch / "err").string());
    // std::system returns a wait status, not an exit code, hence the macros on the next line.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, get_file(scratch / "out"), get_file(scratch / "err")};
}

TEST(VornSetupProgram, ArgumentsHelpAndExitCodes) {
    ScratchFolder scratch;
    const std::string usage(usage_text());
    // Four bytes, equal to the start of the ROM from make_test_rom, so the header fits and the
    // length is what gets rejected.
    put_file(scratch / "short.z64", "\x80\x37\x12\x40");
    const std::vector<std::string> paths = {"--data", (scratch / "data").string(), "--resources",
                                            (scratch / "res").string(), "--recompiler", (scratch / "Vrc").string()};
    // Appends explicit folders for the rows that get past parsing and reach the ROM check, so
    // those runs do not depend on the storage folder or resources of the machine.
    auto with_paths = [&](std::vector<std::string> args) {
        args.insert(args.end(), paths.begin(), paths.end());
        return args;
    };
    const std::string advice = ". This game needs the NTSC-U (USA) dump of Dunehaven 64.";
    // Help exits with 0, and a missing or empty ROM name prints the same usage text but exits with
    // 2. Errors exit with 1 and write to standard error. The rows with "--jobs lots" and "--jobs
    // -4" still arrive at the ROM check, because unreadable job counts are corrected and not
    // refused.
    const struct {
        const char* label;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    } cases[] = {
        {"no arguments", {}, 2, usage, ""},
        {"empty ROM value", {"--rom", ""}, 2, usage, ""},
        {"help", {"--help"}, 0, usage, ""},
        {"help before a bad option", {"-h", "--bogus"}, 0, usage, ""},
        {"bad option before help", {"--bogus", "--help"}, 1, "", "vorn_setup: Unknown option --bogus\n"},
        {"ROM without value", {"--force", "--rom"}, 1, "", "vorn_setup: --rom needs a value\n"},
        {"jobs without value", {"--rom", "x", "--jobs"}, 1, "", "vorn_setup: --jobs needs a value\n"},
        {"unknown target", {"--rom", "x", "--target", "android"}, 1, "",
         "vorn_setup: Unknown target android (known: android-arm64)\n"},
        {"missing ROM file, any jobs text", with_paths({"--rom", (scratch / "none.z64").string(), "--jobs", "lots"}), 1,
         "[1/5] Checking the ROM\n", "vorn_setup: Cannot read the ROM " + (scratch / "none.z64").string() + "\n"},
        {"short ROM", with_paths({"--rom", (scratch / "short.z64").string(), "--jobs", "-4"}), 1, "[1/5] Checking the ROM\n",
         "vorn_setup: Expected a 32 MiB ROM dump" + advice + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ProgramRun run = run_vorn_setup(scratch, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(VornSetupProgram, NoStorageFolderIsAnError) {
    ScratchFolder scratch;
    const ProgramRun run = run_vorn_setup(scratch, {"--rom", "x.z64"}, "-u HOME -u XDG_DATA_HOME");
    EXPECT_EQ(run.exit_code, 1);
    // rfind from position 0 matches at the start only, so the reason after the prefix is left
    // open.
    EXPECT_EQ(run.err.rfind("vorn_setup: Storage directory unavailable: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace vorn::setup
