#include "setup/build_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "files/files.h"
#include "setup/batch_runner.h"
#include "setup/build_receipt.h"
#include "setup/compiler_choice.h"
#include "setup/compilers.h"
#include "setup/disk_space.h"
#include "setup/file_helpers.h"
#include "setup/own_folders.h"
#include "setup/platform.h"
#include "setup/recipe_manifest.h"
#include "setup/recompiler_config.h"
#include "setup/rom_check.h"
#include "setup/setup_error.h"
#include "setup/setup_paths.h"

namespace vorn::setup {

namespace fs = std::filesystem;

namespace {

constexpr int step_count = 5;

void report_step(const Reporter& reporter, int index, const std::string& text) {
    if (reporter.step) {
        reporter.step(index, step_count, text);
    }
}

void report_detail(const Reporter& reporter, const std::string& text) {
    if (reporter.detail) {
        reporter.detail(text);
    }
}

// Local date and time, the process id and a per-process counter: unique among
// the runs of one process and among processes that start in the same second.
std::string make_run_stamp() {
    static std::atomic<std::uint32_t> run_counter{0};
    const std::uint32_t run = run_counter.fetch_add(1);
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    return std::string(date) + "-" + std::to_string(getpid()) + "-" + std::to_string(run);
}

// One build at a time per storage folder: an exclusive lock on a file below
// it, held for the rest of the run and released when the run ends (also when
// the process dies). The lock file is opened as every lock file is: a link at
// its name is not followed and anything but a regular file is refused.
class BuildLock {
public:
    explicit BuildLock(const fs::path& data_dir) {
        const fs::path folder = data_dir / "setup";
        make_own_folder(data_dir, "setup");
        const fs::path path = folder / "build.lock";
        bool locked = false;
        try {
            file_ = files::open_lock_file(path);
            locked = files::try_lock_exclusive(file_, path);
        } catch (const files::Error& error) {
            throw SetupError("Cannot open the build lock " + path_to_utf8(path) + ": " + error.cause());
        }
        if (!locked) {
            throw SetupError("Another game build is running in " + path_to_utf8(data_dir) +
                             "; wait for it to finish and try again.");
        }
    }

private:
    files::Descriptor file_;
};

struct RunFolders {
    fs::path log_dir;
    fs::path work_dir;  // absolute
};

// Creates the run's log and work folders; both must be new, so a run never
// works in another run's folder. A stamp already taken is replaced by the next.
RunFolders create_run_folders(const fs::path& data_dir) {
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string stamp = make_run_stamp();
        RunFolders folders{data_dir / "setup" / "logs" / stamp,
                           fs::absolute(data_dir / "setup" / ("work-" + stamp))};
        make_own_folder(data_dir, fs::path("setup") / "logs");
        if (!fs::create_directory(folders.log_dir)) {
            continue;
        }
        if (fs::create_directory(folders.work_dir)) {
            return folders;
        }
        fs::remove(folders.log_dir);
    }
    throw SetupError("Cannot create a new run folder in " + path_to_utf8(data_dir / "setup"));
}

// Written into the work folder of a run that keeps it; later runs leave a
// work folder that holds it alone.
constexpr const char* kept_marker = "kept.txt";
constexpr const char* kept_text =
    "This work folder was kept on request (--keep-work); later builds leave it alone.\n"
    "Delete the folder when you no longer need it.\n";

// Removes the work folders that earlier runs left behind (a run killed or
// cut off by a power loss), except the ones kept on request. Called with the
// build lock held, so none of them belongs to a run that is still going. Only
// real folders are removed: a link named like one is not the setup's.
void remove_earlier_work_folders(const fs::path& data_dir) {
    std::error_code error;
    for (fs::directory_iterator entry(data_dir / "setup", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = path_to_utf8(entry->path().filename());
        std::error_code ignored;
        if (name.rfind("work-", 0) == 0 && entry->symlink_status(ignored).type() == fs::file_type::directory &&
            !fs::exists(fs::symlink_status(entry->path() / kept_marker, ignored))) {
            fs::remove_all(entry->path(), ignored);
        }
    }
}

void throw_if_cancelled(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) {
        throw SetupError(cancelled_message);
    }
}

// Removes the work folder when the run ends, however it ends.
class WorkFolderCleanup {
public:
    WorkFolderCleanup(fs::path work_dir, bool keep) : work_dir_(std::move(work_dir)), keep_(keep) {}
    ~WorkFolderCleanup() {
        if (!keep_) {
            std::error_code ignored;
            fs::remove_all(work_dir_, ignored);
        }
    }
    WorkFolderCleanup(const WorkFolderCleanup&) = delete;
    WorkFolderCleanup& operator=(const WorkFolderCleanup&) = delete;

private:
    fs::path work_dir_;
    bool keep_;
};

// Step 3: fills the configuration, runs Vrc and checks what it wrote.
void generate_code(const Options& options, const RomImage& rom, const RecipeManifest& manifest,
                   const CommandRunner& runner, const fs::path& recipe_dir, const RunFolders& folders,
                   const fs::path& generated_dir) {
    fs::path rom_path;
    if (!rom.reordered && !options.rom_bytes) {
        rom_path = fs::absolute(options.rom);
    } else {
        rom_path = folders.work_dir / "rom.z64";
        write_file(rom_path, rom.bytes);
    }
    setup::copy_file(recipe_dir / "vorn.syms.toml", folders.work_dir / "vorn.syms.toml");
    const fs::path config = folders.work_dir / "vorn.toml";
    write_file(config, fill_config_template(read_file(recipe_dir / "vorn.toml"), rom_path, generated_dir));

    const fs::path log = log_file(folders.log_dir, "recompile");
    const int exit_code = runner(Command{options.recompiler, {path_to_utf8(config)}, log, {}, nullptr});
    if (exit_code != 0) {
        const std::string message = "Vrc failed (exit " + std::to_string(exit_code) + "); see " + path_to_utf8(log);
        throw_if_out_of_space(message, folders.work_dir, log);
        throw SetupError(message);
    }
    try {
        validate_recompiler_output(generated_dir, read_file(log));
        const std::vector<std::string> differences = compare_trees(manifest.files, hash_tree(generated_dir));
        if (!differences.empty()) {
            throw SetupError("The generated code does not match the recipe (" + differences.front() + "); see " +
                             path_to_utf8(log));
        }
    } catch (const SetupError& error) {
        throw SetupError(std::string(error.what()) + "\nThe ROM must be the unmodified NTSC-U dump.");
    }
}

// The generated C sources in path order, then the module's own main source.
std::vector<fs::path> module_sources(const fs::path& generated_dir, const fs::path& module_dir) {
    std::vector<fs::path> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(generated_dir)) {
        if (is_generated_source_name(path_to_utf8(entry.path().filename()))) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    sources.push_back(module_dir / "module_main.c");
    return sources;
}

// Step 4, first half: compiles every source in parallel; returns the objects
// in source order.
std::vector<fs::path> compile_sources(const Options& options, const Compiler& compiler, const Platform& target,
                                      const CompileInputs& inputs, const CommandRunner& runner,
                                      const RunFolders& folders, const Reporter& reporter) {
    const std::vector<fs::path> sources = module_sources(inputs.generated_dir, inputs.module_dir);
    const fs::path object_dir = folders.work_dir / "obj";
    fs::create_directories(object_dir);
    const fs::path log = log_file(folders.log_dir, "compile");
    std::vector<fs::path> objects;
    std::vector<Command> commands;
    for (const fs::path& source : sources) {
        objects.push_back(object_dir / (source.stem().string() + ".o"));
        commands.push_back(Command{compiler.executable,
                                   compile_args(compiler, target, inputs, source, objects.back()), log,
                                   compiler.env, nullptr});
    }
    const BatchResult batch =
        run_batch(runner, commands, options.jobs, [&](unsigned long long done, unsigned long long total) {
            report_detail(reporter, "Compiled " + std::to_string(done) + "/" + std::to_string(total));
        });
    if (!batch.ok) {
        const std::string message = "Compiling " + path_to_utf8(sources[batch.failed_index].filename()) +
                                    " failed (exit " + std::to_string(batch.exit_code) + "); see " + path_to_utf8(log);
        throw_if_out_of_space(message, object_dir, log);
        throw SetupError(message);
    }
    return objects;
}

// Step 4, second half: links the objects into the work folder's module.
fs::path link_module(const Compiler& compiler, const Platform& target, const std::vector<fs::path>& objects,
                     const CommandRunner& runner, const RunFolders& folders) {
    const fs::path output = folders.work_dir / ("vorn-game" + target.module_suffix);
    const fs::path log = log_file(folders.log_dir, "link");
    const int exit_code =
        runner(Command{compiler.executable, link_args(compiler, target, objects, output), log, compiler.env, nullptr});
    if (exit_code != 0 || !is_regular_file_quiet(output)) {
        const std::string message = "Linking the game module failed; see " + path_to_utf8(log);
        throw_if_out_of_space(message, folders.work_dir, log);
        throw SetupError(message);
    }
    return output;
}

// Step 5: puts the module in place with one rename, then writes its receipt.
// The temporary is written anew and flushed before the rename; the receipt's
// durable write then flushes the folder, and with it the rename.
void install_module(const fs::path& built, const fs::path& module, const std::string& module_suffix,
                    const fs::path& receipt_path, const nlohmann::json& receipt) {
    const fs::path temporary = module.parent_path() / (".vorn-game.new" + module_suffix);
    // A copy that fails removes what it wrote.
    setup::copy_file(built, temporary, Flush::to_disk);
    try {
        fs::rename(temporary, module);
    } catch (const fs::filesystem_error& failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        // A loaded module is replaced like any file here: what fails is what
        // stands at the name or the folder, never a running game.
        const bool folder = failure.code() == std::errc::is_a_directory;
        throw SetupError("Cannot replace " + path_to_utf8(module) + ": " +
                         (folder ? std::string("is a folder") : failure.code().message()));
    }
    write_file_durably(receipt_path, receipt_text(receipt));
}

}  // namespace

SetupResult run_setup(const Options& options, const CommandRunner& given_runner, const Reporter& reporter) {
    const CommandRunner runner = cancellable_runner(given_runner, options.cancel);
    const auto start_step = [&](int index, const std::string& text) {
        throw_if_cancelled(options.cancel);
        report_step(reporter, index, text);
    };
    const Platform host = host_platform();
    const bool target_given = options.target.has_value();
    const Platform target = target_given ? *options.target : host;
    SetupResult result;
    result.module = module_file(options.data_dir, target, target_given);

    start_step(1, "Checking the ROM");
    RomImage rom = check_rom(options);
    const fs::path recipe_dir = options.resources_dir / "recipe" / "ntsc-u";
    const fs::path module_dir = options.resources_dir / "module";
    const RecipeManifest manifest = verify_recipe(recipe_dir, options.rom_sha1);
    if (!fs::is_regular_file(fs::status(options.recompiler))) {
        throw SetupError("Vrc not found: " + path_to_utf8(options.recompiler));
    }
    nlohmann::json fingerprint = build_fingerprint(options, target);
    const fs::path receipt_path = module_folder(options.data_dir, target, target_given) / "receipt.json";
    if (!options.force && receipt_matches(result.module, receipt_path, fingerprint)) {
        report_detail(reporter, "The game module is already built for this ROM");
        return result;
    }

    const BuildLock lock(options.data_dir);
    const fs::path module_folder_name = result.module.parent_path().filename();
    check_own_folder(options.data_dir, module_folder_name);
    remove_earlier_work_folders(options.data_dir);
    const RunFolders folders = create_run_folders(options.data_dir);
    result.log_dir = folders.log_dir;
    const WorkFolderCleanup cleanup(folders.work_dir, options.keep_work);
    if (options.keep_work) {
        write_file(folders.work_dir / kept_marker, kept_text);
    }

    start_step(2, "Looking for a C compiler");
    const Compiler compiler =
        choose_compiler(options, host, target, runner, folders.log_dir, folders.log_dir, reporter);
    result.compiler = compiler.family + ": " + compiler.version;
    report_detail(reporter, result.compiler);

    start_step(3, "Generating the game code");
    const fs::path generated_dir = folders.work_dir / "generated";
    generate_code(options, rom, manifest, runner, recipe_dir, folders, generated_dir);
    rom = RomImage{};  // the 32 MiB image is not needed any more

    start_step(4, "Compiling the game module");
    const CompileInputs inputs{module_dir, generated_dir, manifest.rom_sha1};
    const std::vector<fs::path> objects = compile_sources(options, compiler, target, inputs, runner, folders, reporter);
    const fs::path built = link_module(compiler, target, objects, runner, folders);

    start_step(5, "Installing the game module");
    fingerprint["module_sha256"] = file_sha256(built);
    fingerprint["compiler"] = result.compiler;
    make_own_folder(options.data_dir, module_folder_name);
    install_module(built, result.module, target.module_suffix, receipt_path, fingerprint);
    result.built = true;
    return result;
}

}  // namespace vorn::setup
