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

    // Nothing when the file does not exist. Throws std::runtime_error when
    // its status cannot be determined ("cannot open <path>" when it cannot be
    // opened, std::system_error when it cannot be read) and the JSON
    // library's parse errors for a file that is not one strict JSON document.
    // A file that does not parse, or that layout_from_json would not read as
    // version 1 (a future version, say), is first kept as "<file>.bak", so
    // that the next save does not destroy the user's only copy of it.
    std::optional<nlohmann::json> load() override;
    // Creates the folder when missing and replaces the file durably with the
    // document written with an indent of 2, keys sorted, and a final "\n".
    std::optional<std::string> save(const nlohmann::json& layout) override;

private:
    const std::filesystem::path path_;
};

}  // namespace vorn::shell
