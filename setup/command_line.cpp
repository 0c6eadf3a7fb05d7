/*
 * Reads the command line into an Options value in two steps. parse_arguments writes just the
 * fields that the user named, and fill_defaults then completes the ones still empty. The walk has
 * to come first, because the NDK search depends on the target it read. Environment variables and
 * the storage folder are reached through DefaultSources, so a caller decides where those values
 * come from.
 */
#include "setup/command_line.h"

#include <algorithm>
#include <thread>

#include "setup/command.h"
#include "setup/ndk_discovery.h"
#include "setup/platform.h"
#include "setup/setup_paths.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

// Compares the characters directly, so the result depends neither on the locale nor on whether
// char is signed.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string_view usage_text() {
    return "usage: vorn_setup --rom PATH [--data DIR] [--resources DIR] [--recompiler PATH]\n"
           "                  [--compiler PATH | --use-zig] [--jobs N] [--force] [--keep-work] [--no-download]\n"
           "                  [--target android-arm64 [--ndk PATH]]\n"
           "Builds vorn-game from your NTSC-U ROM into DIR/game (default: the game's storage folder).\n"
           "--target builds the module for another platform into DIR/game-<target> with the Android NDK\n"
           "(--ndk, $ANDROID_NDK_ROOT or the Android SDK's ndk folder); it is for that device, not run here.\n";
}

unsigned int default_jobs() {
    // hardware_concurrency may return 0 when the count is unknown. The lower bound of 1 also keeps
    // max_jobs at 4 or more.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned int max_jobs() {
    return 4 * default_jobs();
}

unsigned int parse_jobs(std::string_view text, unsigned int limit) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Saturates at `limit` instead of overflowing, however many digits follow.
    unsigned long long value = 0;
    // With a limit of 32, "100" goes through 1, 10 and 32, and one more digit gives at least 320,
    // which is cut to 32 again. As the value never exceeds the limit between digits, the
    // multiplication stays far inside 64 bits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[i] - '0'), limit);
    }
    // "-5" reads 5 and still gives 1, while "" and "abc" arrive here with 0.
    if (negative || value < 1) {
        return 1;
    }
    return static_cast<unsigned int>(value);
}

CommandLineAction parse_arguments(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Takes the next argument and moves the loop index past it, so it is not read as an option
        // afterwards. It is taken whatever it looks like: "--rom --force" makes "--force" the ROM
        // path.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw SetupError(option + " needs a value");
            }
            return args[++i];
        };
        // Ends the walk at once: options before it are already stored, and arguments after it are
        // not checked, so an unknown one there raises no error.
        if (option == "--help" || option == "-h") {
            return CommandLineAction::show_usage;
        } else if (option == "--rom") {
            options.rom = path_from_utf8(value());
        } else if (option == "--data") {
            options.data_dir = path_from_utf8(value());
        } else if (option == "--resources") {
            options.resources_dir = path_from_utf8(value());
        } else if (option == "--recompiler") {
            options.recompiler = path_from_utf8(value());
        } else if (option == "--compiler") {
            options.compiler = path_from_utf8(value());
        } else if (option == "--use-zig") {
            options.use_zig = true;
        } else if (option == "--jobs") {
            options.jobs = parse_jobs(value(), max_jobs());
        } else if (option == "--force") {
            options.force = true;
        } else if (option == "--keep-work") {
            options.keep_work = true;
        } else if (option == "--no-download") {
            options.allow_download = false;
        } else if (option == "--target") {
            options.target = parse_target(value());
        } else if (option == "--ndk") {
            options.ndk = path_from_utf8(value());
        } else {
            throw SetupError("Unknown option " + option);
        }
    }
    return CommandLineAction::run;
}

void fill_defaults(Options& options, const DefaultSources& sources) {
    if (options.data_dir.empty()) {
        options.data_dir = sources.storage_folder();
    }
    if (options.resources_dir.empty()) {
        // When no candidate folder exists, the field still gets a path beside the program instead
        // of staying empty.
        options.resources_dir = first_existing_directory(resources_candidates(sources.program_dir));
        if (options.resources_dir.empty()) {
            options.resources_dir = sources.program_dir / "setup-resources";
        }
    }
    const Platform host = host_platform();
    if (options.recompiler.empty()) {
        // A variable that is set replaces the search, even if its file does not exist. If it is
        // set but empty, the search is skipped too and the path beside the program is used.
        if (const std::optional<std::string> named = sources.environment("VORN_RECOMPILER")) {
            options.recompiler = path_from_utf8(*named);
        } else {
            options.recompiler = first_existing_file(recompiler_candidates(sources.program_dir, host));
        }
        if (options.recompiler.empty()) {
            options.recompiler = sources.program_dir / ("Vrc" + host.exe_suffix);
        }
    }
    // An NDK given with --ndk is kept as it is. The lookup passes an unset variable on as an empty
    // string, so find_ndk cannot tell the two apart.
    if (options.target && options.target->os == "android" && !options.ndk) {
        const EnvLookup lookup = [&](const char* name) { return sources.environment(name).value_or(""); };
        options.ndk = find_ndk(host, lookup);
    }
}

}  // namespace vorn::setup
