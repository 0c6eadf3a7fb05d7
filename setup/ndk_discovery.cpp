/*
 * Finds an installed Android NDK that has a clang for the host. ndk_candidates gathers existing
 * folders in order of preference: those named by the NDK variables, then for each SDK folder its
 * versions and its ndk-bundle. find_ndk returns the first one in which ndk_clang_path finds a
 * compiler. A folder or file check that hits an error counts as "not there" instead of throwing.
 */
#include "setup/ndk_discovery.h"

#include <algorithm>
#include <cstdlib>

#include "setup/command.h"

namespace vorn::setup {

namespace {

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Keeps a repeated folder at its first, most preferred position. Paths are compared as written, so
// /opt/ndk and /opt/ndk/ stay two entries.
void add_unique(std::vector<std::filesystem::path>& list, const std::filesystem::path& folder) {
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
}

// Depends on the operating system alone, not on the host's processor; any other system is treated
// as Linux.
std::string host_folder(const Platform& host) {
    if (host.os == "macos") return "darwin-x86_64";
    if (host.os == "windows") return "windows-x86_64";
    return "linux-x86_64";
}

// Variables come before the default install place. Existence and duplicates are left to
// ndk_candidates.
std::vector<std::filesystem::path> sdk_folders(const Platform& host, const EnvLookup& env) {
    std::vector<std::filesystem::path> folders;
    for (const char* name : {"ANDROID_SDK_ROOT", "ANDROID_HOME", "ANDROID_SDK"}) {
        const std::string value = env(name);
        if (!value.empty()) folders.push_back(path_from_utf8(value));
    }
    const std::string base = env(host.os == "windows" ? "LOCALAPPDATA" : "HOME");
    if (!base.empty()) {
        const std::filesystem::path root = path_from_utf8(base);
        if (host.os == "windows") folders.push_back(root / "Android" / "Sdk");
        else if (host.os == "macos") folders.push_back(root / "Library" / "Android" / "sdk");
        else folders.push_back(root / "Android" / "Sdk");
    }
    return folders;
}

// strtol stops at the first character that is no digit: "27.0.1" gives 27, and a name without a
// leading number gives 0.
long leading_number(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return std::strtol(name.c_str(), nullptr, 10);
}

// The version folders of an SDK's "ndk" folder, newest first.
std::vector<std::filesystem::path> versions_newest_first(const std::filesystem::path& ndk_root) {
    std::vector<std::filesystem::path> versions;
    std::error_code error;
    std::filesystem::directory_iterator entries(ndk_root, error);
    // A read error ends the loop, keeping the versions found so far.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (is_folder(entries->path())) versions.push_back(entries->path());
    }
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
        // Compared as numbers first, since as text "9.0" would come ahead of "27.0". The name
        // decides ties, so "26.3" precedes "26.1".
        const long na = leading_number(a), nb = leading_number(b);
        if (na != nb) return na > nb;
        return a.filename() > b.filename();
    });
    return versions;
}

}  // namespace

std::filesystem::path ndk_clang_path(const std::filesystem::path& ndk, const Platform& host) {
    const std::filesystem::path clang =
        ndk / "toolchains" / "llvm" / "prebuilt" / host_folder(host) / "bin" / ("clang" + host.exe_suffix);
    std::error_code error;
    // The empty path means that no compiler was found, and find_ndk relies on it.
    return std::filesystem::is_regular_file(clang, error) ? clang : std::filesystem::path();
}

std::vector<std::filesystem::path> ndk_candidates(const Platform& host, const EnvLookup& env) {
    std::vector<std::filesystem::path> candidates;
    for (const char* name : {"ANDROID_NDK_ROOT", "ANDROID_NDK_HOME", "ANDROID_NDK"}) {
        const std::string value = env(name);
        if (value.empty()) continue;
        const std::filesystem::path folder = path_from_utf8(value);
        if (!folder.empty() && is_folder(folder)) add_unique(candidates, folder);
    }
    for (const std::filesystem::path& sdk : sdk_folders(host, env)) {
        if (is_folder(sdk / "ndk")) {
            for (const std::filesystem::path& version : versions_newest_first(sdk / "ndk")) {
                if (!version.empty() && is_folder(version)) add_unique(candidates, version);
            }
        }
        if (is_folder(sdk / "ndk-bundle")) add_unique(candidates, sdk / "ndk-bundle");
    }
    return candidates;
}

std::optional<std::filesystem::path> find_ndk(const Platform& host, const EnvLookup& env) {
    for (const std::filesystem::path& candidate : ndk_candidates(host, env)) {
        // A folder can exist and still lack a clang for this host, so the search moves on to the
        // next candidate.
        if (!ndk_clang_path(candidate, host).empty()) return candidate;
    }
    return std::nullopt;
}

}  // namespace vorn::setup
