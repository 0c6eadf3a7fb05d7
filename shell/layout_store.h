// Where the on-screen controller's layout document lives between runs. The
// touch controller loads it once at start-up and saves it whenever the user
// leaves layout editing; FileLayoutStore keeps it in "touch-layout-v2.json"
// in the storage folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorn::shell {

class LayoutStore {
public:
    virtual ~LayoutStore() = default;
    // The stored document, or nothing when none is stored. Throws when a
    // stored document cannot be read.
    virtual std::optional<nlohmann::json> load() = 0;
    // Nothing on success, else the text of the failure; never throws.
    virtual std::optional<std::string> save(const nlohmann::json& layout) = 0;
};

class FileLayoutStore : public LayoutStore {
public:
    explicit FileLayoutStore(std::filesystem::path path) : path_(std::move(path)) {}
    // A store that only reads: the folder is not this program's to write
    // (another program holds it). load keeps no backup, and save fails with
    // `refusal` as its text.
    FileLayoutStore(std::filesystem::path path, std::string refusal)
        : path_(std::move(path)), refusal_(std::move(refusal)) {}

    // Nothing when the file does not exist. Throws files::Error naming the
    // file and the cause when it cannot be read (a named pipe, a folder, over
    // 1 MiB, a system error) or is not one strict JSON document.
    // A file that does not parse, or that layout_from_json would not read as
    // version 1 (a future version, say), is first kept as "<file>.bak", so
    // that the next save does not destroy the user's only copy of it.
    std::optional<nlohmann::json> load() override;
    // Creates the folder when missing and replaces the file durably with the
    // document written with an indent of 2, keys sorted, and a final "\n".
    // Refuses to replace a file that load could not use and could not keep a
    // backup copy of. A failure reads "Could not save the touch layout to
    // <file>: <cause>".
    std::optional<std::string> save(const nlohmann::json& layout) override;

private:
    void keep_backup(const std::string& bytes);

    const std::filesystem::path path_;
    // Why the file at path_ must not be replaced; set by load.
    std::optional<std::string> kept_;
    const std::optional<std::string> refusal_;
};

}  // namespace vorn::shell
