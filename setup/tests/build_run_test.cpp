#include "setup/build_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include "setup/build_receipt.h"
#include "setup/digest.h"
#include "setup/platform.h"
#include "setup/rom_check.h"
#include "setup/setup_paths.h"
#include "setup/tests/buildrun_test_support.h"
#include "setup/tests/support/room_stand_in.h"
#include "testing/failing_flush/failing_flush.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::setup {
namespace {

namespace fs = std::filesystem;
using test_support::generated_files;
using test_support::get_file;
using test_support::make_resources;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;
using ::testing::HasSubstr;

using FileMap = std::map<std::string, std::string>;

// Ends the messages that may point to a wrong ROM: a rejected diagnostic and generated code that
// differs from the recipe. A plain non-zero exit of the recompiler does not carry it.
const std::string rom_hint = "\nThe ROM must be the unmodified NTSC-U dump.";

// Built once on the first call and then shared by reference, so the 32 MiB image is not filled
// again for each test. It starts with 80 37 12 40, the big-endian byte order of an N64 image.
const std::string& native_rom() {
    static const std::string image = [] {
        std::string bytes(rom_image_size, '\0');
        const unsigned char header[4] = {0x80, 0x37, 0x12, 0x40};
        std::copy(header, header + 4, bytes.begin());
        bytes[0x1000] = 'V';
        return bytes;
    }();
    return image;
}

// The folder the configuration names after `output = `.
fs::path output_folder_of(const fs::path& config) {
    const std::string text = get_file(config);
    const std::string key = "output = \"";
    // Adding the key's length moves from the match to the first character of the value. For a text
    // of `output = "/w/gen"` the match is at 0, start is 10 and the closing quote is at 16, so the
    // substring is the 6 characters /w/gen. The key must be present, and the value ends at the
    // first quote after it.
    const std::size_t start = text.find(key) + key.size();
    return text.substr(start, text.find('"', start) - start);
}

// Stands in for Vrc and the C compiler: writes what they would write and
// records every command.
class FakeTools {
public:
    // The path has to equal the program of the recompiler's command exactly, because run() tells
    // the recompiler from the compiler by that comparison alone.
    explicit FakeTools(fs::path recompiler) : recompiler_(std::move(recompiler)) {}

    // What the recompiler command writes. Changing this map without calling write_resources()
    // afterwards makes the output differ from the recipe, which is how the mismatch cases are
    // produced.
    FileMap generated = generated_files();
    // Returned only after the files and the log have been written, so a non-zero value stands for
    // a recompiler that fails with its full output in place.
    int vrc_exit = 0;
    std::string vrc_log = "Recompiled 2 functions\n";
    std::string failing_source;  // compiling this file name exits with 1
    std::string compile_error = "error: expected ';'\n";  // what that compile writes to its log
    // Affects only outputs whose name starts with vorn-game; a command that writes anything else
    // still succeeds, so the run gets as far as the real link.
    bool link_fails = false;

    // The runner keeps a pointer to this object, which therefore has to outlive every run that
    // uses it.
    CommandRunner runner() {
        return [this](const Command& command) { return run(command); };
    }

    // Hands out a copy taken under the lock, so callers can walk the list freely. The mutex is not
    // recursive: run() must not call this while it holds the lock.
    std::vector<Command> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // The file names of the compiled sources, in the order the commands were run.
    std::vector<std::string> compiled_sources() {
        std::vector<std::string> names;
        for (const Command& command : calls()) {
            const auto c = std::find(command.args.begin(), command.args.end(), "-c");
            // The argument after -c is the source. The compiler probe's probe.c is left out, so
            // the list holds just the module's own sources, including one whose compile failed.
            if (c != command.args.end() && fs::path(*(c + 1)).filename() != "probe.c") {
                names.push_back(fs::path(*(c + 1)).filename().string());
            }
        }
        return names;
    }

private:
    static void append(const fs::path& log, const std::string& text) {
        // An empty log path means the command has no log, and nothing is written. Otherwise the
        // whole file is read and written back with the text added, which is only sound because
        // run() holds the lock.
        if (!log.empty()) {
            put_file(log, get_file(log) + text);
        }
    }

    // Sorts a command by its shape, and the order of the tests matters: first the recompiler by
    // its path, then a version query, then a compile by its -c, and whatever is left counts as a
    // link.
    int run(const Command& command) {
        // Held for the whole command, so parallel compile jobs run one after another here and
        // calls_ has the order in which they ran.
        std::lock_guard lock(mutex_);
        // Recorded before any outcome is decided, so commands that fail show up in calls() too.
        calls_.push_back(command);
        append(command.log, "");  // the runner creates the log, as the real one does
        const auto& args = command.args;
        if (command.program == recompiler_) {
            // The recompiler's first argument is its configuration file, and the output folder is
            // read from there, just as a real recompiler would learn it.
            const fs::path out = output_folder_of(args.at(0));
            fs::create_directories(out);
            for (const auto& [name, content] : generated) {
                put_file(out / name, content);
            }
            append(command.log, vrc_log);
            return vrc_exit;
        }
        if (std::find(args.begin(), args.end(), "--version") != args.end()) {
            // Two lines on purpose of the format: the setup reports just the first one, as in
            // "gcc: gcc (Fake) 12.2.0".
            append(command.log, "gcc (Fake) 12.2.0\nCopyright\n");
            return 0;
        }
        const auto o = std::find(args.begin(), args.end(), "-o");
        // Commands that get this far must have -o followed by a path; the iterator is used without
        // a check.
        const fs::path output = *(o + 1);
        const auto c = std::find(args.begin(), args.end(), "-c");
        if (c != args.end()) {
            // Compares the file name without its folder. The empty default matches no source, so
            // nothing fails unless a test names a file.
            if (fs::path(*(c + 1)).filename() == failing_source) {
                append(command.log, compile_error);
                return 1;
            }
            put_file(output, "object of " + *(c + 1));
            return 0;
        }
        // rfind with position 0 can match only at the start, so this is a prefix test:
        // vorn-game.so matches and so does a longer name beginning with vorn-game. It returns with
        // no output file and nothing added to the log.
        if (link_fails && output.filename().string().rfind("vorn-game", 0) == 0) {
            return 1;
        }
        // Tests recognise an installed module by the words "module of" in its content.
        put_file(output, "module of " + std::to_string(args.size()) + " arguments");
        return 0;
    }

    fs::path recompiler_;
    std::mutex mutex_;
    std::vector<Command> calls_;
};

// Records the reporter traffic as lines "1/5 text" and "  text".
struct Transcript {
    // Guards lines while the callbacks may arrive from several threads. steps() and the tests read
    // lines without it, so they must wait until run_setup has returned.
    std::mutex mutex;
    std::vector<std::string> lines;

    // The two callbacks hold a pointer to this object, so the transcript must live as long as the
    // run. The first receives numbered steps, the second the details within a step.
    Reporter reporter() {
        return Reporter{[this](int index, int total, const std::string& text) {
                            std::lock_guard lock(mutex);
                            lines.push_back(std::to_string(index) + "/" + std::to_string(total) + " " + text);
                        },
                        [this](const std::string& text) {
                            std::lock_guard lock(mutex);
                            lines.push_back("  " + text);
                        }};
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        // Keeps the lines that do not start with two spaces: "4/5 Compiling the game module"
        // stays, "  Compiled 1/3" is dropped.
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                     [](const std::string& line) { return line.rfind("  ", 0) != 0; });
        return out;
    }
};

// The members are public because the case tables change the fixture through a BuildRunTest& inside
// lambdas of a derived test class, where protected members could not be reached that way.
class BuildRunTest : public ::testing::Test {
public:
    void SetUp() override {
        options.data_dir = scratch / "data";
        options.resources_dir = scratch / "resources";
        options.recompiler = scratch / "bin" / "Vrc";
        options.rom_bytes = native_rom();
        // Has to be set before write_resources(), which puts this hash into the resources.
        options.rom_sha1 = sha1_hex(native_rom());
        options.compiler = fs::path("fakecc");
        options.allow_download = false;
        // One job makes the compile order fixed, which the expected lists of sources and the
        // "Compiled 1/3" lines depend on.
        options.jobs = 1;
        put_file(options.recompiler, "#!/bin/sh\nexit 99\n");
        write_resources();
    }

    void write_resources() {
        // Makes the recipe agree with the current tools.generated. Called again after a change, it
        // lets the new files pass the check and also makes a module built from the old recipe no
        // longer current.
        make_resources(options.resources_dir, options.rom_sha1, tools.generated);
        // Without vrt.h the compiler probe uses its plain C source.
        fs::remove(options.resources_dir / "module" / "vrt.h");
    }

    // Computed on each call, so it follows a test that points data_dir to another place.
    fs::path setup_folder() const { return options.data_dir / "setup"; }
    std::size_t entries_in(const fs::path& folder) const {
        // With an error code the iterator does not throw when the folder is missing, and the count
        // is then 0.
        std::error_code ignored;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder, ignored), fs::directory_iterator()));
    }
    std::vector<fs::path> work_folders() const {
        std::vector<fs::path> found;
        // Throws if the setup folder does not exist. Tests of runs that may end before creating it
        // check fs::exists(setup_folder()) first.
        for (const auto& entry : fs::directory_iterator(setup_folder())) {
            if (entry.path().filename().string().rfind("work-", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Must be declared before tools, whose initialiser builds a path from it; members are
    // initialised in the order of their declaration.
    ScratchFolder scratch;
    Options options;
    // The same path that SetUp() stores in options.recompiler. If the two differed, run() would
    // take the recompiler command for a compile or a link.
    FakeTools tools{scratch / "bin" / "Vrc"};
    Transcript transcript;
};

TEST_F(BuildRunTest, BuildsInFiveStepsThenFindsTheModuleCurrent) {
    const SetupResult result = run_setup(options, tools.runner(), transcript.reporter());
    EXPECT_TRUE(result.built);
    EXPECT_EQ(result.module, options.data_dir / "game" / ("vorn-game" + host_platform().module_suffix));
    EXPECT_EQ(result.compiler, "gcc: gcc (Fake) 12.2.0");
    EXPECT_EQ(transcript.steps(),
              (std::vector<std::string>{"1/5 Checking the ROM", "2/5 Looking for a C compiler",
                                        "3/5 Generating the game code", "4/5 Compiling the game module",
                                        "5/5 Installing the game module"}));
    const auto& lines = transcript.lines;
    const auto step3 = std::find(lines.begin(), lines.end(), "3/5 Generating the game code");
    // The line just before step 3 is the last one of step 2, so the compiler that was found is
    // reported as that step's detail.
    EXPECT_EQ(*(step3 - 1), "  gcc: gcc (Fake) 12.2.0");
    const auto step4 = std::find(lines.begin(), lines.end(), "4/5 Compiling the game module");
    // Three compiles: funcs_0.c, funcs_1.c and module_main.c. The generated lookup.cpp is part of
    // the recipe but is not compiled.
    EXPECT_EQ(std::vector<std::string>(step4 + 1, step4 + 4),
              (std::vector<std::string>{"  Compiled 1/3", "  Compiled 2/3", "  Compiled 3/3"}));

    EXPECT_THAT(get_file(result.module), HasSubstr("module of"));
    const std::string receipt = get_file(result.module.parent_path() / "receipt.json");
    EXPECT_EQ(receipt.back(), '\n');
    EXPECT_THAT(receipt, HasSubstr("\"compiler\": \"gcc: gcc (Fake) 12.2.0\""));
    EXPECT_TRUE(is_module_current(options));
    EXPECT_TRUE(fs::is_regular_file(log_file(result.log_dir, "recompile")));
    EXPECT_TRUE(fs::is_regular_file(log_file(result.log_dir, "compile")));
    EXPECT_TRUE(work_folders().empty());
    // The module is written under this temporary name and then renamed, so after a successful
    // install the name is gone.
    EXPECT_FALSE(fs::exists(result.module.parent_path() / (".vorn-game.new" + host_platform().module_suffix)));

    // The second run only checks.
    Transcript second;
    // Counted before the second run to show that a run which finds the module current creates no
    // log folder either.
    const std::size_t logs_before = entries_in(setup_folder() / "logs");
    const SetupResult again = run_setup(options, tools.runner(), second.reporter());
    EXPECT_FALSE(again.built);
    EXPECT_TRUE(again.compiler.empty());
    EXPECT_TRUE(again.log_dir.empty());
    EXPECT_EQ(again.module, result.module);
    EXPECT_EQ(second.lines,
              (std::vector<std::string>{"1/5 Checking the ROM", "  The game module is already built for this ROM"}));
    EXPECT_EQ(entries_in(setup_folder() / "logs"), logs_before);

    // force builds again, in a run folder of its own.
    options.force = true;
    // A Reporter without callbacks is accepted, so tests that do not look at progress pass an
    // empty one.
    const SetupResult forced = run_setup(options, tools.runner(), Reporter{});
    EXPECT_TRUE(forced.built);
    EXPECT_NE(forced.log_dir, result.log_dir);
    EXPECT_TRUE(is_module_current(options));
}

TEST_F(BuildRunTest, CompilesGeneratedSourcesInPathOrderThenModuleMain) {
    tools.generated.erase("funcs_0.c");
    tools.generated.erase("funcs_1.c");
    const std::string entry = "VRT_FUNC void vrt_entrypoint(void) {}\n";
    // Four names fit the pattern funcs_*.c. funcs.c lacks the underscore and funcs_3.cpp has
    // another extension, so both are generated and checked but must not be compiled.
    for (const char* name : {"funcs_10.c", "funcs_2.c", "funcs_1.c", "funcs_.c", "funcs.c", "funcs_3.cpp"}) {
        tools.generated[name] = entry;
    }
    write_resources();
    options.keep_work = true;
    const SetupResult result = run_setup(options, tools.runner(), Reporter{});
    // Names are ordered by character, not by number. The dot sorts before the digits, so funcs_.c
    // comes before funcs_1.c and funcs_1.c before funcs_10.c, and funcs_10.c precedes funcs_2.c
    // because 1 sorts before 2. module_main.c follows the generated sources whatever its name.
    EXPECT_EQ(tools.compiled_sources(),
              (std::vector<std::string>{"funcs_.c", "funcs_1.c", "funcs_10.c", "funcs_2.c", "module_main.c"}));
    // The link is the last command of a successful run, so it is the last one recorded.
    const Command link = tools.calls().back();
    const fs::path obj = work_folders().at(0) / "obj";
    const std::vector<std::string> objects = {(obj / "funcs_.o").string(), (obj / "funcs_1.o").string(),
                                              (obj / "funcs_10.o").string(), (obj / "funcs_2.o").string(),
                                              (obj / "module_main.o").string()};
    const auto first = std::find(link.args.begin(), link.args.end(), objects.front());
    ASSERT_NE(first, link.args.end()) << ::testing::PrintToString(link.args);
    // Five neighbouring arguments are compared, so the objects must reach the linker together and
    // in the order of the compiles.
    EXPECT_EQ(std::vector<std::string>(first, first + 5), objects);
    // A ROM given in memory is handed to the recompiler as the work folder's copy.
    EXPECT_TRUE(get_file(work_folders().at(0) / "rom.z64") == native_rom());
    EXPECT_TRUE(result.built);
}

TEST_F(BuildRunTest, NativeRomFileIsReadInPlace) {
    // SetUp() supplies the image in memory; it is cleared so that the ROM comes from the file
    // named below.
    options.rom_bytes.reset();
    options.rom = scratch / "game.z64";
    put_file(options.rom, native_rom());
    options.keep_work = true;
    run_setup(options, tools.runner(), Reporter{});
    const fs::path work = work_folders().at(0);
    // No copy is made for an image already in native byte order: the configuration names the
    // user's own file instead.
    EXPECT_FALSE(fs::exists(work / "rom.z64"));
    EXPECT_THAT(get_file(work / "vorn.toml"), HasSubstr("rom = \"" + options.rom.string() + "\""));
    EXPECT_EQ(get_file(work / "vorn.syms.toml"), test_support::symbols_text);
}

TEST_F(BuildRunTest, FailuresNameTheirCauseAndInstallNothing) {
    // change breaks one thing in the fixture before the run. error builds the expected message
    // afterwards, because most messages contain the run's log folder, whose name is not known
    // until the run has made it.
    const struct {
        const char* label;
        std::function<void(BuildRunTest&)> change;
        std::function<std::string(const fs::path& log_dir)> error;
    } cases[] = {
        {"recompiler exits non-zero", [](BuildRunTest& t) { t.tools.vrc_exit = 3; },
         [](const fs::path& logs) { return "Vrc failed (exit 3); see " + log_file(logs, "recompile").string(); }},
        {"recompiler diagnostic", [](BuildRunTest& t) { t.tools.vrc_log = "ok\nUnhandled opcode 0x7c\n"; },
         [](const fs::path&) { return "Recompiler diagnostic rejected: Unhandled opcode 0x7c" + rom_hint; }},
        {"extra generated file", [](BuildRunTest& t) { t.tools.generated["extra.c"] = "int x;\n"; },
         [](const fs::path& logs) {
             // The resources still describe the default files, so one additional file is enough
             // for a mismatch, and the message names it.
             return "The generated code does not match the recipe (unexpected extra.c); see " +
                    log_file(logs, "recompile").string() + rom_hint;
         }},
        {"changed generated byte", [](BuildRunTest& t) { t.tools.generated["lookup.cpp"] += " "; },
         [](const fs::path& logs) {
             // A single added space changes the file's hash, while the set of file names still
             // agrees with the recipe.
             return "The generated code does not match the recipe (hash differs: lookup.cpp); see " +
                    log_file(logs, "recompile").string() + rom_hint;
         }},
        {"module_main.c does not compile", [](BuildRunTest& t) { t.tools.failing_source = "module_main.c"; },
         [](const fs::path& logs) {
             return "Compiling module_main.c failed (exit 1); see " + log_file(logs, "compile").string();
         }},
        {"link fails", [](BuildRunTest& t) { t.tools.link_fails = true; },
         [](const fs::path& logs) { return "Linking the game module failed; see " + log_file(logs, "link").string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BuildRunTest& self = *this;
        // Starts each case with an empty storage folder and default tools, and only then applies
        // the change. Without this the log folder of the previous case would remain and its
        // failure would still be switched on.
        fs::remove_all(options.data_dir);
        tools.vrc_exit = 0;
        tools.vrc_log = "Recompiled\n";
        tools.generated = generated_files();
        tools.failing_source.clear();
        tools.link_fails = false;
        c.change(self);
        const std::string error = setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); });
        const fs::path logs = setup_folder() / "logs";
        // Exactly one log folder must exist, so the first entry of the iterator in the next step
        // is surely the folder of this run.
        ASSERT_EQ(entries_in(logs), 1u);
        const fs::path log_dir = fs::directory_iterator(logs)->path();
        EXPECT_EQ(error, c.error(log_dir));
        EXPECT_TRUE(!fs::exists(setup_folder()) || work_folders().empty());
        // The game folder itself must be absent, not just the module: a failed build does not get
        // as far as preparing the install.
        EXPECT_FALSE(fs::exists(options.data_dir / "game"));
    }
}

TEST_F(BuildRunTest, KeepWorkKeepsTheWorkFolderOfAFailedRun) {
    tools.failing_source = "funcs_1.c";
    options.keep_work = true;
    EXPECT_THAT(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
                ::testing::StartsWith("Compiling funcs_1.c failed (exit 1); see "));
    // The run failed and still left its work folder, with the generated code in it, because
    // keep_work applies to failures as well.
    ASSERT_EQ(work_folders().size(), 1u);
    EXPECT_TRUE(fs::is_directory(work_folders().at(0) / "generated"));
}

// Work folders go at the next build, except the ones kept on request: a
// folder a killed run left goes, a kept one stays.
TEST_F(BuildRunTest, OnlyWorkFoldersKeptOnRequestOutliveTheNextBuild) {
    const fs::path left_by_a_killed_run = setup_folder() / "work-20250101-000000-1-0";
    put_file(left_by_a_killed_run / "generated" / "funcs_0.c", "partial");
    options.keep_work = true;
    run_setup(options, tools.runner(), Reporter{});
    const std::vector<fs::path> kept = work_folders();
    // Two folders could be here, the planted one and this run's own. One remains, and the next
    // check shows that it is not the planted one.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.at(0), left_by_a_killed_run);

    options.keep_work = false;
    // Needed because the module is current after the first run; without force the setup would stop
    // before it reaches any work folder.
    options.force = true;
    run_setup(options, tools.runner(), Reporter{});
    // The second run removed its own work folder, since keep_work is now off, and left the one
    // kept by the earlier run even though this run did not ask for it.
    EXPECT_EQ(work_folders(), kept);
    EXPECT_TRUE(fs::is_directory(kept.at(0) / "generated"));
}

TEST_F(BuildRunTest, CancelFlagEndsTheRunWithoutItsWorkFolder) {
    const struct {
        const char* label;
        bool raised_at_start;
        std::vector<std::string> steps;
        std::vector<std::string> compiled;
    } cases[] = {
        {"raised before the run", true, {}, {}},
        {"raised by the first compile", false,
         {"1/5 Checking the ROM", "2/5 Looking for a C compiler", "3/5 Generating the game code",
          "4/5 Compiling the game module"},
         {"funcs_0.c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<bool> cancel{c.raised_at_start};
        // The options hold only a pointer to this local flag, so it is set anew for each case and
        // the flag lives until the run has ended.
        options.cancel = &cancel;
        // A fresh recorder for each case, so compiled_sources() does not include commands of the
        // case before. It takes options.recompiler to recognise the recompiler command.
        FakeTools run_tools{options.recompiler};
        std::vector<const std::atomic<bool>*> flags_seen;
        const CommandRunner fake = run_tools.runner();
        const CommandRunner raising = [&](const Command& command) {
            flags_seen.push_back(command.cancel);
            const int exit_code = fake(command);
            // Raises the flag after the compile of funcs_0.c has finished with success, recognised
            // by its output as the last argument. The run must therefore stop because of the flag
            // and not because of an exit code; funcs_1.c would be next and must not start.
            if (!command.args.empty() && fs::path(command.args.back()).filename() == "funcs_0.o") cancel = true;
            return exit_code;
        };
        Transcript run_transcript;
        EXPECT_EQ(setup_error_of([&] { run_setup(options, raising, run_transcript.reporter()); }),
                  cancelled_message);
        EXPECT_EQ(run_transcript.steps(), c.steps);
        EXPECT_EQ(run_tools.compiled_sources(), c.compiled) << "nothing starts after the flag rises";
        // Each command has to carry the address of the caller's own flag, not a copy of its value,
        // or a later change would not reach a running program. The check also holds when no
        // command was run.
        EXPECT_THAT(flags_seen, ::testing::Each(&cancel)) << "every program is ended by the flag";
        EXPECT_TRUE(!fs::exists(setup_folder()) || work_folders().empty());
        EXPECT_FALSE(fs::exists(options.data_dir / "game"));
    }
}

TEST_F(BuildRunTest, ChecksBeforeTheReceiptWriteNothing) {
    const SetupResult built = run_setup(options, tools.runner(), Reporter{});
    // With the setup folder gone, anything the following runs write there would make it appear
    // again.
    fs::remove_all(setup_folder());
    fs::remove(options.recompiler);
    // The installed module does not hide a missing recompiler: the setup looks for the program
    // before it can report the module as current.
    EXPECT_EQ(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
              "Vrc not found: " + options.recompiler.string());
    // One byte short of a full image. The recompiler is still missing here, so getting the size
    // message shows that the ROM is checked first.
    options.rom_bytes = native_rom().substr(1);
    EXPECT_THAT(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
                ::testing::StartsWith("Expected a 32 MiB ROM dump"));
    EXPECT_FALSE(fs::exists(setup_folder()));
    EXPECT_TRUE(fs::exists(built.module));
}

TEST_F(BuildRunTest, RunFoldersAreUniqueAndCarryTheProcessId) {
    options.force = true;
    const SetupResult first = run_setup(options, tools.runner(), Reporter{});
    const SetupResult second = run_setup(options, tools.runner(), Reporter{});
    const std::string a = first.log_dir.filename().string();
    const std::string b = second.log_dir.filename().string();
    EXPECT_NE(a, b);
    const std::string pid = "-" + std::to_string(getpid()) + "-";
    EXPECT_THAT(a, HasSubstr(pid));
    EXPECT_THAT(b, HasSubstr(pid));
    // Same prefix apart from the counter at the end when both ran in one second.
    EXPECT_EQ(std::stoul(b.substr(b.rfind('-') + 1)), std::stoul(a.substr(a.rfind('-') + 1)) + 1);
}

TEST_F(BuildRunTest, SecondBuildInTheSameStorageFolderIsRefused) {
    fs::create_directories(setup_folder());
    const int fd = ::open((setup_folder() / "build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file description, so this lock also conflicts with the
    // setup's own open of the file, although both happen in one process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The setup must fail at once instead of waiting. The test holds the lock itself, so a waiting
    // setup would never return.
    EXPECT_EQ(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
              "Another game build is running in " + options.data_dir.string() +
                  "; wait for it to finish and try again.");
    EXPECT_TRUE(work_folders().empty());
    ::close(fd);
    // Closing the descriptor released the lock. The lock file is still there, which shows that its
    // mere existence does not block a build.
    EXPECT_TRUE(run_setup(options, tools.runner(), Reporter{}).built);
}

// The setup's own folders below the storage folder: a link there (to a
// folder elsewhere) or a file is refused and named, and left as it is;
// nothing outside the storage folder is removed or added.
TEST_F(BuildRunTest, WhatStandsAtTheSetupsOwnFoldersIsRefusedAndLeftAlone) {
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"setup", true}, {"setup/logs", true}, {"game", true}, {"game", false}};
    options.force = true;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.link ? " link" : " file"));
        options.data_dir = scratch / ("data-" + std::to_string(index));
        // The index goes up here, after both names of the case have used it, so data-0 belongs to
        // outside-0.
        const fs::path outside = scratch / ("outside-" + std::to_string(index++));
        // Named like the work folder of an earlier run. If the setup followed a link at "setup",
        // its clean-up of old work folders would delete this one.
        put_file(outside / "work-20250101-000000-1-0" / "notes.txt", "the user's");
        const fs::path planted = options.data_dir / c.name;
        // Creates only the parents as real folders: for setup/logs the setup folder is genuine and
        // just logs is the link.
        fs::create_directories(planted.parent_path());
        if (c.link) {
            fs::create_directory_symlink(outside, planted);
        } else {
            put_file(planted, "the user's");
        }
        EXPECT_EQ(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
                  "Cannot use " + planted.string() + ": it " + (c.link ? "is a link" : "is a file") +
                      ", where the setup keeps a folder of its own. Move it away and try again.");
        // symlink_status looks at the entry itself and not at its target, so a link that had been
        // replaced by a folder would be noticed.
        EXPECT_EQ(fs::symlink_status(planted).type(), c.link ? fs::file_type::symlink : fs::file_type::regular);
        // The recorder is not cleared between the cases, so this covers the earlier cases as well.
        EXPECT_TRUE(tools.calls().empty()) << "refused before anything is built";
        std::vector<fs::path> outside_entries;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) {
            outside_entries.push_back(fs::relative(entry.path(), outside));
        }
        EXPECT_EQ(outside_entries, (std::vector<fs::path>{"work-20250101-000000-1-0",
                                                          fs::path("work-20250101-000000-1-0") / "notes.txt"}));
    }
}

// A step that fails for lack of space says so, naming the full disk (the
// folder whose file system has no room left) or the line of its log that
// reports it.
TEST_F(BuildRunTest, StepsThatFailOnAFullDiskNameIt) {
    const std::string advice = "\nFree some space and run the setup again.";
    // 2 to the power of 40 bytes, 1 TiB. With that much room the disk cannot be called full, so
    // the reason has to come from the log line.
    constexpr std::uintmax_t plenty = std::uintmax_t{1} << 40;
    const struct {
        const char* label;
        std::function<void(BuildRunTest&)> change;
        std::uintmax_t room;  // what every file system has left
        std::function<std::string(const fs::path& log_dir, const fs::path& work_dir)> error;
    } cases[] = {
        {"recompiler",
         [](BuildRunTest& t) {
             t.tools.vrc_exit = 1;
             // The line in the log has spaces on both ends and the expected message has none, so
             // the setup is required to trim the line it quotes.
             t.tools.vrc_log = "Recompiled 1 function\n  Cannot write funcs_1.c: No space left on device  \n";
         },
         plenty,
         [&](const fs::path& logs, const fs::path&) {
             return "Vrc failed (exit 1); see " + log_file(logs, "recompile").string() +
                    "\nCannot write funcs_1.c: No space left on device" + advice;
         }},
        {"compile",
         [](BuildRunTest& t) {
             t.tools.failing_source = "funcs_1.c";
             t.tools.compile_error = "cc1: fatal error: /tmp/ccA.s: No space left on device\n";
         },
         plenty,
         [&](const fs::path& logs, const fs::path&) {
             return "Compiling funcs_1.c failed (exit 1); see " + log_file(logs, "compile").string() +
                    "\ncc1: fatal error: /tmp/ccA.s: No space left on device" + advice;
         }},
        {"link", [](BuildRunTest& t) { t.tools.link_fails = true; }, 4096,
         [&](const fs::path& logs, const fs::path& work) {
             // The failing link writes nothing to its log, so the message can rest only on the
             // 4096 bytes of room and names the work folder as the place that is full.
             return "Linking the game module failed; see " + log_file(logs, "link").string() +
                    "\nNo space left on device in " + work.string() + advice;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(options.data_dir);
        tools.vrc_exit = 0;
        tools.vrc_log = "Recompiled\n";
        tools.failing_source.clear();
        tools.link_fails = false;
        c.change(*this);
        // In force from here to the end of the iteration, which covers the run and ends before the
        // next case sets its own amount.
        const setup::testing::RoomStandIn room(c.room);
        const std::string error = setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); });
        ASSERT_EQ(entries_in(setup_folder() / "logs"), 1u);
        const fs::path log_dir = fs::directory_iterator(setup_folder() / "logs")->path();
        // Work and log folder of one run share a name apart from the prefix:
        // logs/20250101-000000-1-0 belongs to work-20250101-000000-1-0. The work folder has to be
        // derived this way since the failed run does not keep it.
        EXPECT_EQ(error, c.error(log_dir, fs::absolute(setup_folder() / ("work-" + log_dir.filename().string()))));
    }
}

namespace hostile = vorn::testing::hostile_files;

// What another program, a crash or another user may leave at the install
// temporary: the install replaces it with the new module, never writing
// through a link or waiting on a named pipe; only a folder there stops it.
TEST_F(BuildRunTest, HostileFilesAtTheInstallTemporaryAreReplaced) {
    const std::string suffix = host_platform().module_suffix;
    // The path is relative to each case's own folder, and the callback receives the full path of
    // the planted entry.
    hostile::for_each_hostile_file(fs::path("data") / "game" / (".vorn-game.new" + suffix), false,
                                   [&](const hostile::HostileFolder& folder, const fs::path& planted,
                                       const hostile::HostileCase& c) {
        // Only the storage folder moves to the case's folder; the recompiler and the resources
        // stay in the fixture's scratch folder.
        options.data_dir = folder.path() / "data";
        const std::string error = setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); });
        const fs::path module = options.data_dir / "game" / ("vorn-game" + suffix);
        if (c.kind == hostile::Hostile::folder) {
            EXPECT_EQ(error, "Cannot write " + planted.string() + ": is a folder");
            // Testing the symlink status counts a dangling link as existing, so the check fails if
            // anything at all stands at the module's name.
            EXPECT_FALSE(fs::exists(fs::symlink_status(module)));
            return;
        }
        EXPECT_EQ(error, "<no error>");
        ASSERT_EQ(fs::symlink_status(module).type(), fs::file_type::regular);
        EXPECT_THAT(get_file(module), HasSubstr("module of"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the temporary is renamed into place";
        EXPECT_TRUE(is_module_current(options));
    });
}

// The install's failures name what failed: a folder at the module's name, or
// at the receipt's temporary (the module is then in place), or the folder
// that could not be flushed once both files were in place. A folder the file
// system cannot flush is no failure.
TEST_F(BuildRunTest, InstallFailuresNameWhatFailed) {
    using vorn::testing::FailingFlush;
    using vorn::testing::Flushed;
    const fs::path game = options.data_dir / "game";
    const fs::path module = game / ("vorn-game" + host_platform().module_suffix);
    const fs::path receipt = game / "receipt.json";
    const struct {
        const char* label;
        fs::path folder;     // made at this path, with a file in it
        int flush_error;     // of the folders' flushes
        std::string error;
        bool installed;      // the module, and the receipt unless a folder stands at its temporary
    } cases[] = {
        {"a folder at the module", module, 0, "Cannot replace " + module.string() + ": is a folder", false},
        {"a folder at the receipt's temporary", game / "receipt.json.tmp", 0,
         "Cannot write " + receipt.string() + ": " + receipt.string() + ".tmp is a folder", true},
        {"the folder cannot be flushed", {}, EIO,
         "Wrote " + receipt.string() + ", but cannot flush its folder: Input/output error", true},
        {"the file system cannot flush folders", {}, EINVAL, "<no error>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(options.data_dir);
        // The nested entry keeps the folder from being empty, so a plain remove could not take it
        // away, and its survival is checked after the run.
        if (!c.folder.empty()) fs::create_directories(c.folder / "inside");
        std::optional<FailingFlush> failing;
        // The optional lets the cases with error 0 run with real flushes. It is reset right after
        // the run, so the checks and the next case are not affected.
        if (c.flush_error != 0) failing.emplace(Flushed::folder, c.flush_error);
        EXPECT_EQ(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }), c.error);
        failing.reset();
        if (!c.folder.empty()) {
            EXPECT_TRUE(fs::is_directory(c.folder / "inside"));
        }
        EXPECT_EQ(fs::is_regular_file(module), c.installed);
        // The module goes in before the receipt. With a folder at receipt.json.tmp, installed is
        // true but the path is not empty, so the module must exist and the receipt must not.
        EXPECT_EQ(fs::is_regular_file(receipt), c.installed && c.folder.empty());
    }
}

// The build lock is never written, but a link at its name is not followed
// (the lock would create the file it points to) and anything but a regular
// file there is refused at once; a regular file of any content locks.
TEST_F(BuildRunTest, HostileFilesAtTheBuildLockAreRefusedOrLockedUnchanged) {
    hostile::for_each_hostile_file(fs::path("data") / "setup" / "build.lock", false,
                                   [&](const hostile::HostileFolder& folder, const fs::path& planted,
                                       const hostile::HostileCase& c) {
        options.data_dir = folder.path() / "data";
        // Read before the run and without following a link, so a link to a regular file counts as
        // not regular, which is also how the setup must treat it.
        const bool regular = fs::symlink_status(planted).type() == fs::file_type::regular;
        // The 0 is only a filler: for entries that are not regular files the callback returns
        // before the size is compared.
        const std::uintmax_t size = regular ? fs::file_size(planted) : 0;
        const std::string error = setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); });
        if (!regular) {
            EXPECT_EQ(error, "Cannot open the build lock " + planted.string() + ": is not a regular file") << c.name;
            EXPECT_FALSE(fs::exists(options.data_dir / "game"));
            return;
        }
        EXPECT_EQ(error, "<no error>");
        EXPECT_EQ(fs::file_size(planted), size);
    });

    // A link to a file that does not exist yet: following it would create it.
    hostile::HostileFolder folder;
    options.data_dir = folder.path() / "data";
    const fs::path lock = options.data_dir / "setup" / "build.lock";
    const fs::path would_be_created = folder.outside_file().parent_path() / "created-by-the-lock";
    fs::create_directories(lock.parent_path());
    // Opening with O_CREAT through a dangling link creates its target, so a new file there would
    // show that the link had been followed.
    fs::create_symlink(would_be_created, lock);
    EXPECT_EQ(setup_error_of([&] { run_setup(options, tools.runner(), Reporter{}); }),
              "Cannot open the build lock " + lock.string() + ": is not a regular file");
    EXPECT_FALSE(fs::exists(would_be_created));
    EXPECT_TRUE(folder.outside_unchanged());
}

// A stand-in recompiler script that copies the files of `templates` into the
// output folder named by its configuration.
void write_recompiler_script(const fs::path& script, const fs::path& templates, const FileMap& generated) {
    // Files already in the templates folder stay there. A second call overwrites the names in the
    // map, but a name dropped from the map would still be copied by the script.
    for (const auto& [name, content] : generated) {
        put_file(templates / name, content);
    }
    // sed prints the part between the quotes of the configuration line that starts with output, so
    // `output = "/w/gen"` yields /w/gen. The commands are chained with &&, so a failed mkdir or cp
    // ends the script with a non-zero exit and without the word Recompiled.
    put_file(script, "#!/bin/sh\nout=$(sed -n 's/^output = \"\\(.*\\)\"$/\\1/p' \"$1\")\n"
                     "mkdir -p \"$out\" && cp \"" + templates.string() + "\"/* \"$out\"/ && echo Recompiled\n");
    // The script is started as a program of its own, which needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
}

TEST_F(BuildRunTest, BuildsALoadableModuleWithTheSystemCompiler) {
    write_recompiler_script(options.recompiler, scratch / "templates", tools.generated);
    // Without a named compiler the setup searches for one, so this test needs gcc or clang on the
    // machine that runs it.
    options.compiler.reset();
    options.jobs = 2;
    const CommandRunner runner = [](const Command& command) { return run_command(command); };
    const SetupResult result = run_setup(options, runner, Reporter{});
    ASSERT_TRUE(result.built);
    EXPECT_THAT(result.compiler, ::testing::AnyOf(::testing::StartsWith("gcc: "), ::testing::StartsWith("clang: ")));

    // The module exports the generated functions and carries the ROM identity.
    void* module = dlopen(result.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the module's functions during loading, so an undefined one makes dlopen
    // fail here instead of at the first call.
    ASSERT_NE(module, nullptr) << dlerror();
    // dlsym looks up the plain name, so the module has to export its functions with C linkage.
    auto guest_add = reinterpret_cast<int (*)(int, int)>(dlsym(module, "guest_add"));
    auto module_rom = reinterpret_cast<const char* (*)()>(dlsym(module, "vorn_module_rom"));
    ASSERT_NE(guest_add, nullptr);
    ASSERT_NE(module_rom, nullptr);
    EXPECT_EQ(guest_add(2, 3), 5);
    // The returned pointer may lie in the module's own memory, so it is read before dlclose, after
    // which neither it nor the two functions may be used.
    EXPECT_EQ(std::string(module_rom()), options.rom_sha1);
    dlclose(module);

    EXPECT_FALSE(run_setup(options, runner, Reporter{}).built);

    // A generated source the compiler rejects is named in the message.
    tools.generated["funcs_1.c"] = "this is not C\n";
    // Both the recipe and the script's templates are written again. Otherwise the broken source
    // would be rejected as a mismatch with the recipe and never reach the compiler.
    write_resources();
    write_recompiler_script(options.recompiler, scratch / "templates", tools.generated);
    EXPECT_THAT(setup_error_of([&] { run_setup(options, runner, Reporter{}); }),
                ::testing::MatchesRegex("Compiling funcs_1\\.c failed \\(exit 1\\); see .*/compile\\.log"));
    EXPECT_FALSE(is_module_current(options));          // the recipe changed
    EXPECT_TRUE(fs::is_regular_file(result.module));   // the old module stays installed
}

TEST_F(BuildRunTest, AndroidTargetInstallsIntoItsOwnFolder) {
    // Clears the fakecc set by SetUp() so that the compiler is taken from the NDK.
    options.compiler.reset();
    options.target = parse_target("android-arm64");
    const fs::path ndk = scratch / "ndk";
    const fs::path clang = ndk / "toolchains" / "llvm" / "prebuilt" / "linux-x86_64" / "bin" / "clang";
    put_file(clang, "");
    options.ndk = ndk;
    const SetupResult result = run_setup(options, tools.runner(), Reporter{});
    // The folder name carries the target and the suffix is the target's .so, not the host's, so
    // modules for several targets can stand side by side.
    EXPECT_EQ(result.module, options.data_dir / "game-android-arm64" / "vorn-game.so");
    EXPECT_TRUE(fs::is_regular_file(result.module));
    EXPECT_EQ(nlohmann::json::parse(get_file(options.data_dir / "game-android-arm64" / "receipt.json"))["target"],
              "android-arm64");
    EXPECT_FALSE(fs::exists(options.data_dir / "game"));
    // The last command is the link, so the NDK's clang is also the program that links the module.
    EXPECT_EQ(tools.calls().back().program, clang);
}

}  // namespace
}  // namespace vorn::setup
