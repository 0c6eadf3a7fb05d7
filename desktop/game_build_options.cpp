/*
 * Works out from the application folder and the environment what an in-app build needs, and
 * whether it is present. make_build_options() combines the lookups into one Options, which the
 * check for a current module uses too, so it judges by the same inputs as a build. Nothing is
 * cached; each call looks again.
 */
#include <cstdlib>
#include <system_error>
#include <thread>

#include "desktop/game_build.h"
#include "desktop/module_loader.h"
#include "setup/build_receipt.h"
#include "setup/platform.h"
#include "setup/setup_paths.h"

namespace vorn::desktop {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
    std::error_code error;
    // With the error_code overload a file error counts as "not a regular file" instead of
    // throwing.
    return fs::is_regular_file(path, error);
}

}  // namespace

fs::path setup_resources_folder() {
    const fs::path base = game::application_folder();
    if (base.empty()) {
        return {};
    }
    return setup::first_existing_directory(setup::resources_candidates(base));
}

fs::path find_recompiler() {
    const char* value = std::getenv("VORN_RECOMPILER");
    // An override is returned without a look at the disk, so game_build_available() tests the file
    // itself.
    if (value != nullptr && value[0] != '\0') {
        return setup::path_from_utf8(value);
    }
    const fs::path base = game::application_folder();
    if (base.empty()) {
        return {};
    }
    return setup::first_existing_file(setup::recompiler_candidates(base, setup::host_platform()));
}

setup::Options make_build_options(const fs::path& storage) {
    setup::Options options;
    options.data_dir = storage;
    options.resources_dir = setup_resources_folder();
    options.recompiler = find_recompiler();
    const char* cc = std::getenv("CC");
    options.cc = cc != nullptr ? cc : "";
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown, and a build needs at least
    // one job.
    options.jobs = threads == 0 ? 1 : threads;
    return options;
}

bool game_module_current(const fs::path& storage) {
    return setup::is_module_current(make_build_options(storage));
}

bool game_build_available() {
    const fs::path resources = setup_resources_folder();
    if (resources.empty() || find_recompiler().empty()) {
        return false;
    }
    // The folder can exist and still be incomplete, so one file each of the recipe and the module
    // sources is tested.
    if (!regular_file(resources / "recipe" / "ntsc-u" / "generated.json") ||
        !regular_file(resources / "module" / "module_main.c")) {
        return false;
    }
    return regular_file(find_recompiler());
}

}  // namespace vorn::desktop
