// Files that another program, a crash or another user may leave where the
// program reads or writes: a named pipe without a writer, a folder, a device
// (/dev/zero), a link to a file outside the folder, a 1 TiB sparse file, an
// empty file, invalid UTF-8 and, for JSON readers, a document nested 100,000
// deep. Every reader of outside files runs its test over this one table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace vorn::testing::hostile_files {

enum class Hostile {
    named_pipe,
    folder,
    device,
    link_outside,
    sparse_terabyte,
    empty,
    invalid_utf8,
    deep_json,
};

struct HostileCase {
    Hostile kind;
    const char* name;
    // What a reader's error names as the cause; empty when the file is one a
    // reader may read (a link to a regular file, an empty file, bad text).
    const char* refused_as;
};

// Every hostile file; `for_json` adds the deeply nested document.
std::span<const HostileCase> hostile_cases(bool for_json);

// The text of the file outside the folder that the link points at.
inline constexpr const char* outside_text = "outside the folder\n";
// The invalid UTF-8 file: JSON-shaped, so that a JSON reader meets the bad
// bytes inside a string.
std::string invalid_utf8_text();
// Arrays nested `depth` deep.
std::string nested_json(std::size_t depth);

// Plain whole-file helpers for the tests' own files.
void put_file(const std::filesystem::path& path, const std::string& text);
std::string file_text(const std::filesystem::path& path);

// A fresh folder for one case, and beside it a folder "outside" with one
// file that the link case points at; both go when the fixture does.
class HostileFolder {
public:
    HostileFolder();
    ~HostileFolder();
    HostileFolder(const HostileFolder&) = delete;
    HostileFolder& operator=(const HostileFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    const std::filesystem::path& outside_file() const { return outside_file_; }
    // Puts the hostile file at `target` (below path(); missing folders of
    // it are created).
    void plant(Hostile kind, const std::filesystem::path& target) const;
    // True while the outside file holds its text with its mode (a chmod that
    // followed a link shows) and nothing else was put beside it.
    bool outside_unchanged() const;

private:
    std::filesystem::path root_, folder_, outside_file_;
    unsigned outside_mode_ = 0;
};

// Runs `use` once per hostile case, each time in a fresh HostileFolder with
// the case planted at `relative` (a path below the folder; an absolute path,
// in a folder the test owns, is planted there and removed after the case,
// for readers whose folder is fixed). `use` calls the
// reader and checks its result (the reader's error, or the fallback its
// caller takes). The runner adds the checks every reader owes: it fails a
// case that lets std::bad_alloc out (the reader allocated by the file's size,
// not by its limit), that waits on the named pipe (a watchdog unblocks a
// reader or a writer after ten seconds), or that changed anything outside the
// folder, the outside file's mode included.
using HostileUse = std::function<void(const HostileFolder& folder, const std::filesystem::path& planted,
                                      const HostileCase& hostile)>;
void for_each_hostile_file(const std::filesystem::path& relative, bool for_json, const HostileUse& use);

}  // namespace vorn::testing::hostile_files
