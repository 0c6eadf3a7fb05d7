#include "setup/zig_download.h"

#include <array>

#include "setup/disk_space.h"
#include "setup/file_helpers.h"
#include "setup/setup_error.h"

namespace vorn::setup {

namespace {

constexpr std::string_view version = "0.16.0";

// The SHA-256 of the published release archives, from the release index.
constexpr std::array<PinnedZig, 3> pinned_rows = {{
    {"macos", "arm64", "https://ziglang.org/download/0.16.0/zig-aarch64-macos-0.16.0.tar.xz",
     "b23d70deaa879b5c2d486ed3316f7eaa53e84acf6fc9cc747de152450d401489",
     "zig-aarch64-macos-0.16.0"},
    {"linux", "x86_64", "https://ziglang.org/download/0.16.0/zig-x86_64-linux-0.16.0.tar.xz",
     "70e49664a74374b48b51e6f3fdfbf437f6395d42509050588bd49abe52ba3d00",
     "zig-x86_64-linux-0.16.0"},
    {"windows", "x86_64", "https://ziglang.org/download/0.16.0/zig-x86_64-windows-0.16.0.zip",
     "68659eb5f1e4eb1437a722f1dd889c5a322c9954607f5edcf337bc3684a75a7e",
     "zig-x86_64-windows-0.16.0"},
}};

// Written into the install folder after a verified install; an installed zig
// is used only when it names the pinned archive digest.
constexpr const char* stamp_name = ".vorn-verified-sha256";

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void remove_tree_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

bool regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool verified_install(const std::filesystem::path& install, const std::filesystem::path& executable,
                      std::string_view sha256) {
    if (!regular_file(executable) || !regular_file(install / stamp_name)) return false;
    try {
        return read_file(install / stamp_name) == sha256;
    } catch (const SetupError&) {
        return false;
    }
}

bool archive_matches(const std::filesystem::path& archive, std::string_view sha256) {
    return file_sha256(archive) == sha256;
}

// Runs curl or tar; a non-zero exit or a start failure becomes the matching
// SetupError after `clean_up`. A SetupError of the runner passes on after it.
// A failure for lack of space in `tools` says so in place of the advice, which
// cannot help then; the room is measured before the clean-up frees any.
void run_tool(const CommandRunner& runner, const Command& command, const std::string& tool,
              const std::string& exit_message, const std::string& advice, const std::filesystem::path& tools,
              const std::function<void()>& clean_up, bool clean_up_on_start_failure) {
    const auto ending = [&] {
        const std::string note = out_of_space_note(tools, command.log);
        return note.empty() ? advice : "\n" + note;
    };
    int code = 0;
    try {
        code = runner(command);
    } catch (const SetupError&) {
        clean_up();
        throw;
    } catch (const std::exception& error) {
        const std::string end = ending();
        if (clean_up_on_start_failure) clean_up();
        throw SetupError("Cannot run " + tool + ": " + error.what() + end);
    }
    if (code != 0) {
        const std::string end = ending();
        clean_up();
        throw SetupError(exit_message + end);
    }
}

// Moves the unpacked folder into place; an earlier install is moved aside
// first and put back when the new one cannot be moved in.
void replace_install(const std::filesystem::path& unpacked, const std::filesystem::path& install) {
    const std::filesystem::path aside = install.string() + ".old";
    remove_tree_quietly(aside);
    std::error_code error;
    const bool had_old = std::filesystem::exists(install, error);
    if (had_old) std::filesystem::rename(install, aside);
    try {
        std::filesystem::rename(unpacked, install);
    } catch (...) {
        if (had_old) std::filesystem::rename(aside, install, error);
        throw;
    }
    remove_tree_quietly(aside);
}

}  // namespace

std::string_view pinned_zig_version() { return version; }

std::optional<PinnedZig> pinned_zig_for(const Platform& host) {
    for (const PinnedZig& row : pinned_rows) {
        if (row.os == host.os && row.arch == host.arch) return row;
    }
    return std::nullopt;
}

std::filesystem::path download_zig(const CommandRunner& runner, const Platform& host,
                                   const std::filesystem::path& tools, const std::filesystem::path& log,
                                   const std::function<void(const std::string&)>& detail) {
    const std::optional<PinnedZig> row = pinned_zig_for(host);
    if (!row) {
        throw SetupError("No C compiler found, and zig " + std::string(version) + " has no pinned download for " +
                         host.os + "-" + host.arch + ". Install gcc or clang and run the setup again.");
    }
    return install_pinned_zig(*row, runner, host, tools, log, detail);
}

std::filesystem::path install_pinned_zig(const PinnedZig& row, const CommandRunner& runner, const Platform& host,
                                         const std::filesystem::path& tools, const std::filesystem::path& log,
                                         const std::function<void(const std::string&)>& detail) {
    const std::string versioned = std::string(version);
    const std::filesystem::path install = tools / ("zig-" + versioned);
    const std::filesystem::path executable = install / ("zig" + host.exe_suffix);
    if (verified_install(install, executable, row.sha256)) return executable;

    const std::string url(row.url);
    const std::filesystem::path archive = tools / (path_from_utf8(url).filename().string() + ".part");
    const std::string advice = "\nInstall a C compiler (gcc or clang), or download " + url + " yourself, save it as " +
                               path_to_utf8(archive) +
                               " and run the setup again; the setup checks its SHA-256 before unpacking it.";
    const std::string log_text = path_to_utf8(log);

    std::filesystem::create_directories(tools);
    // An archive the user placed there (or an earlier complete download) is
    // used when it already has the pinned digest.
    const bool have_archive = regular_file(archive) && archive_matches(archive, row.sha256);
    if (!have_archive) {
        detail("Downloading zig " + versioned + " (one time)");
        // curl writes through whatever stands at the name: a link left there
        // would carry the download out of the folder, a named pipe stall it.
        // A regular file (a partial download) it replaces itself.
        std::error_code ignored;
        if (std::filesystem::symlink_status(archive, ignored).type() != std::filesystem::file_type::regular) {
            remove_quietly(archive);
        }
        const Command curl{.program = "curl",
                           .args = {"--fail", "--silent", "--show-error", "--location", "--retry", "3",
                                    "--connect-timeout", "30", "--speed-limit", "1024", "--speed-time", "60",
                                    "--output", path_to_utf8(archive), url},
                           .log = log};
        run_tool(runner, curl, "curl", "Download of zig failed (see " + log_text + ")", advice, tools,
                 [&] { remove_quietly(archive); }, false);
        if (!archive_matches(archive, row.sha256)) {
            remove_quietly(archive);
            throw SetupError("The downloaded zig archive does not match its pinned SHA-256; it was discarded." +
                             advice);
        }
    }

    detail("Unpacking zig");
    const std::filesystem::path unpack = tools / (".unpack-" + versioned);
    remove_tree_quietly(unpack);
    std::filesystem::create_directories(unpack);
    const Command tar{.program = "tar",
                      .args = {"-xf", path_to_utf8(archive), "-C", path_to_utf8(unpack)},
                      .log = log};
    run_tool(runner, tar, "tar", "Unpacking zig failed (see " + log_text + ")", advice, tools,
             [&] { remove_tree_quietly(unpack); }, true);

    replace_install(unpack / std::string(row.folder), install);
    remove_tree_quietly(unpack);
    remove_quietly(archive);
    if (!regular_file(executable)) {
        throw SetupError("The unpacked zig archive has no " + path_to_utf8(executable.filename()) + advice);
    }
    write_file(install / stamp_name, row.sha256);
    return executable;
}

}  // namespace vorn::setup
