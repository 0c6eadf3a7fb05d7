/*
 * Loads and saves the layout file without losing contents that could not be used. load records in
 * kept_ why the file must stay untouched, and save checks that before it writes, so a save
 * protects the old file only if load ran first. A store built with a refusal still loads but
 * writes nothing, not even a backup.
 */
#include "shell/layout_store.h"

#include <exception>

#include "files/files.h"
#include "shell/layout_json.h"

namespace vorn::shell {
namespace {

using nlohmann::json;

// A real layout is about two kilobytes.
constexpr std::uint64_t layout_file_limit = files::MiB;

// Whether layout_from_json would take the placements from the document.
bool reads_as_version_one(const json& document) {
    try {
        return layout_version(document) == 1;
    } catch (const json::type_error&) {
        // A version of the wrong type, such as "1" in quotes, is treated like an unknown version,
        // so the file gets a backup.
        return false;
    }
}

}  // namespace

void FileLayoutStore::keep_backup(const std::string& bytes) {
    if (refusal_) return;
    const std::filesystem::path backup = files::with_suffix(path_, ".bak");
    files::Problem problem;
    // A failed backup does not throw; it only blocks later saves through kept_.
    if (!files::try_write_durably(backup, bytes, {}, &problem)) {
        kept_ = "the file there is kept as it is, as its backup copy cannot be written (" + problem.message + ")";
    }
}

std::optional<json> FileLayoutStore::load() {
    kept_.reset();
    std::string bytes;
    try {
        bytes = files::read_text(path_, layout_file_limit);
    } catch (const files::Error& error) {
        // A missing file leaves kept_ empty, so the first save may create it.
        if (error.fault() == files::Fault::missing) return std::nullopt;
        // Nothing of it can be copied, so nothing may replace it.
        kept_ = "the file there is kept as it is, as it cannot be read (" + std::string(error.what()) + ")";
        throw;
    }
    json document;
    try {
        document = files::parse_json(bytes, path_.string());
    } catch (const files::Error&) {
        keep_backup(bytes);
        throw;
    }
    // The document is returned even when its version is not 1; judging it is left to the caller.
    if (!reads_as_version_one(document)) keep_backup(bytes);
    return document;
}

std::optional<std::string> FileLayoutStore::save(const json& layout) {
    if (refusal_) return refusal_;
    std::string cause;
    if (kept_) {
        cause = *kept_;
    } else {
        try {
            if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path());
            files::write_durably(path_, layout.dump(2) + "\n");
            return std::nullopt;
        } catch (const files::Error& failure) {
            // Here the new file is in place, so the text must not say that saving failed.
            if (failure.fault() == files::Fault::not_durable) {
                return "The touch layout was saved to " + path_.string() + ", but it may not survive a crash (" +
                       failure.what() + ")";
            }
            cause = failure.reason();
        } catch (const std::exception& failure) {
            cause = failure.what();
        }
    }
    return "Could not save the touch layout to " + path_.string() + ": " + cause;
}

}  // namespace vorn::shell
