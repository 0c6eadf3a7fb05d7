// Finding, opening, checking and registering mods: the entries of the mods
// folder (archives with a registered extension, and folders), then the
// embedded mods. A failure ends only its own mod; any error while reading a
// mod ends its entry, and one of the listing ends the listing, never the scan.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "files/messages.h"
#include "libvrt/src/mods/config/config_storage.h"
#include "libvrt/src/mods/loose_mod_file_handle.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/versions.h"
#include "libvrt/src/mods/zip_mod_file_handle.h"

namespace vrt::mods {

namespace {

namespace fs = std::filesystem;
using namespace open_status;

// Folders and embedded mods may hold any content kind.
const std::vector<ModContentKindId> any_content_kind;

// Turns the entries of a folder and the registered embedded archives into opened mods.
// discover_mods picks the allowed content kinds for each entry, then opening creates a file handle
// and register_opened_mod reads the manifest, checks it and hands the result to store_opened_mod.
// Each step returns a status, and a bad one ends up in the returned failures with its detail text.
// Game ids, content kinds and container kinds have to be registered before the scan, because they
// are looked up while it runs. The memory limits count the mods already stored, so earlier mods
// use up the room first.
struct Candidate {
    std::vector<ModContentKindId> content_kinds;
    bool requires_manifest = true;
};

// The file names in a folder; nothing when it cannot be listed.
std::optional<std::unordered_set<std::string>> list_file_names(const fs::path& folder) {
    std::error_code error;
    std::unordered_set<std::string> names;
    // The error_code forms are used so that an unreadable folder ends the loop instead of
    // throwing.
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        names.insert(entry->path().filename().string());
    }
    // A partial listing is thrown away: a name missing from it would make may_have_settings_file
    // deny a settings file that exists.
    if (error) {
        return std::nullopt;
    }
    return names;
}

// Opens one mod: whatever reading it fails with ends that mod, never the
// scan, so the game starts with the others.
template <class Open>
ModOpenStatus guarded(std::string& detail, Open open) {
    try {
        return open();
    } catch (const std::exception& failure) {
        // Replaces whatever detail the failed step had already set, so the text belongs to the
        // exception.
        detail = failure.what();
        return file_error;
    }
}

}  // namespace

// Scans the folder first and the embedded mods second, so a mod in the folder takes the place of
// an embedded one with the same id. The result lists the failures; an empty list means that every
// mod tried was opened.
std::vector<ModOpenFailure> ModContext::discover_mods(const fs::path& mods_folder) {
    if (mods_loaded()) {
        std::fputs("Mods are loaded; the mods folder is not scanned again\n", stdout);
        std::fflush(stdout);
        return {};
    }
    // Also clears seen_mod_ids; without that, each mod found again by a second scan would be
    // refused as a duplicate.
    forget_opened_mods();
    std::vector<ModOpenFailure> failures;
    // One listing of the settings folder spares each mod without settings
    // two failed opens.
    listed_settings_files_ = list_file_names(config::mod_config_folder(true));
    std::error_code error;
    fs::directory_iterator entries(mods_folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        const fs::path name = entry.path().filename();
        // The listing knows most entries' types; links are followed.
        std::error_code type_error;
        // Type errors go to their own variable: they make this entry a skipped one, while a value
        // in error would end the whole loop.
        const bool is_file = entry.is_regular_file(type_error);
        const bool is_folder = !type_error && !is_file && entry.is_directory(type_error);
        std::optional<Candidate> candidate;
        if (!type_error && is_file) {
            // The key includes the dot and the match is case-sensitive: "pack.vmod" finds ".vmod",
            // but "pack.VMOD" does not and is skipped as a non-mod.
            const auto kind = container_types.find(name.extension().string());
            if (kind != container_types.end()) {
                candidate = Candidate{kind->second.content_types, kind->second.requires_manifest};
            }
        } else if (!type_error && is_folder) {
            candidate = Candidate{any_content_kind, true};
        }
        if (!candidate) {
            std::printf("Skipping non-mod %s%s\n", name.stem().c_str(), name.extension().c_str());
            continue;
        }
        std::printf("Opening mod %s\n", name.stem().c_str());
        std::string detail;
        // The lambda and guarded share the same detail, so either a status or an exception leaves
        // its text there for the failure entry.
        const ModOpenStatus opened = guarded(detail, [&] {
            return open_mod_of_type(entry.path(), is_file ? fs::file_type::regular : fs::file_type::directory,
                                    detail, candidate->content_kinds, candidate->requires_manifest);
        });
        if (opened != good) {
            failures.push_back({entry.path(), opened, detail});
        }
    }
    for (const auto& embedded : embedded_mods) {
        const std::string& mod_id = embedded.first;
        // Skipped without a failure, since a mod from the folder already has this id. The map is
        // unordered, so the embedded mods are tried in no particular order.
        if (opened_mods_by_id.contains(mod_id)) {
            continue;
        }
        std::string detail;
        const ModOpenStatus opened =
            guarded(detail, [&] { return open_mod_buffer(embedded.second, detail, any_content_kind, true); });
        if (opened != good) {
            failures.push_back({fs::path(mod_id), opened, detail});
        }
    }
    // The listing describes the folder as it was when the scan began. Dropping it makes a mod
    // opened later look for its settings file directly.
    listed_settings_files_.reset();
    return failures;
}

uint64_t ModContext::held_thumbnail_bytes() const {
    uint64_t held = 0;
    for (const OpenedMod& mod : opened_mods) {
        held += mod.thumbnail.size();
    }
    return held;
}

uint64_t ModContext::held_shown_text_bytes() const {
    uint64_t held = 0;
    for (const OpenedMod& mod : opened_mods) {
        held += shown_text_size(mod.manifest);
    }
    return held;
}

// Answers true when there is no listing, because then nothing is known and the file has to be
// tried. For the id "foo" it looks for "foo.json" and "foo.json.bak"; the backup alone is enough.
bool ModContext::may_have_settings_file(const std::string& mod_id) const {
    return !listed_settings_files_ || listed_settings_files_->contains(mod_id + ".json") ||
           listed_settings_files_->contains(mod_id + ".json.bak");
}

// Opens a single path outside a scan. It asks for the type itself, following links, and reports a
// path that can't be queried the same way as a missing one.
ModOpenStatus ModContext::open_mod_path(const fs::path& path, std::string& detail,
                                        const std::vector<ModContentKindId>& content_kinds, bool requires_manifest) {
    detail.clear();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        return does_not_exist;
    }
    return open_mod_of_type(path, status.type(), detail, content_kinds, requires_manifest);
}

// The type selects the handle: an archive reader for a regular file, a folder reader for a
// directory. Other types, such as a pipe or a device, are refused before anything is opened.
ModOpenStatus ModContext::open_mod_of_type(const fs::path& path, fs::file_type type, std::string& detail,
                                           const std::vector<ModContentKindId>& content_kinds,
                                           bool requires_manifest) {
    ParsedManifest manifest;
    manifest.path = path;
    detail.clear();
    ModOpenStatus opened = good;
    if (type == fs::file_type::regular) {
        manifest.handle = std::make_unique<ZipModFileHandle>(path, opened, &detail);
    } else if (type == fs::file_type::directory) {
        manifest.handle = std::make_unique<LooseModFileHandle>(path, opened);
    } else {
        return not_file_or_folder;
    }
    // The handle constructors report through opened, so it has to be checked before the handle is
    // used.
    if (opened != good) {
        return opened;
    }
    return register_opened_mod(std::move(manifest), detail, content_kinds, requires_manifest);
}

// The manifest's path stays empty here, because the mod comes from memory.
ModOpenStatus ModContext::open_mod_buffer(std::span<const uint8_t> zip_bytes, std::string& detail,
                                          const std::vector<ModContentKindId>& content_kinds,
                                          bool requires_manifest) {
    ParsedManifest manifest;
    ModOpenStatus opened = good;
    manifest.handle = std::make_unique<ZipModFileHandle>(zip_bytes, opened);
    if (opened != good) {
        return opened;
    }
    return register_opened_mod(std::move(manifest), detail, content_kinds, requires_manifest);
}

// Order matters: the manifest supplies the id that the duplicate, game and settings checks need,
// and the files are read through its handle before the manifest is moved into the store. An early
// return stores nothing.
ModOpenStatus ModContext::register_opened_mod(ParsedManifest&& manifest, std::string& detail,
                                              const std::vector<ModContentKindId>& content_kinds,
                                              bool requires_manifest) {
    config::Config config;
    bool exists = false;
    // A manifest that is there but refused (a named pipe, or larger than any
    // manifest is) counts as missing, with the reason as the detail.
    std::string refusal;
    const std::vector<char> manifest_bytes =
        manifest.handle->load_file("mod.json", exists, max_manifest_size, &refusal);
    if (exists) {
        if (const ModOpenStatus parsed = parse_mod_manifest(manifest, manifest_bytes, detail, &config);
            parsed != good) {
            return parsed;
        }
    } else if (requires_manifest) {
        detail = refusal;
        return no_manifest;
    } else {
        // Turns the id-to-index map around. The indices run from 0 without gaps, so each slot is
        // filled: "a" with 0 and "b" with 1 give {"a", "b"}. A mod without a manifest is thus
        // offered all registered games.
        std::vector<std::string> game_ids(mod_game_ids.size());
        for (const auto& [game_id, index] : mod_game_ids) {
            game_ids[index] = game_id;
        }
        fill_manifest_without_file(manifest, game_ids);
    }

    // The id is claimed before the game check, so a mod refused below for its game still makes a
    // later one with the same id a duplicate in this scan.
    if (!seen_mod_ids.insert(manifest.mod_id).second) {
        detail = manifest.mod_id;
        return duplicate_mod;
    }
    std::vector<size_t> game_indices;
    // One unregistered game id refuses the whole mod, even when its other ids are known.
    for (const std::string& game_id : manifest.game_ids) {
        const auto game = mod_game_ids.find(game_id);
        if (game == mod_game_ids.end()) {
            detail = game_id;
            return wrong_game;
        }
        game_indices.push_back(game->second);
    }

    std::vector<ModContentKindId> found_kinds;
    // A kind counts as present when its marker file is in the mod, so one mod can have several
    // kinds or none.
    const auto test_kind = [&](ModContentKindId kind) {
        if (manifest.handle->contains_file(content_types[kind.value].marker_file)) {
            found_kinds.push_back(kind);
        }
    };
    // An empty list means no restriction, so each registered kind is tested. With a list, a marker
    // of another kind is ignored.
    if (content_kinds.empty()) {
        for (size_t kind = 0; kind < content_types.size(); ++kind) {
            test_kind(ModContentKindId{kind});
        }
    } else {
        for (const ModContentKindId kind : content_kinds) {
            test_kind(kind);
        }
    }

    // Shown text stays in memory with its mod: text that would take that of
    // the scan past its total is left out.
    if (held_shown_text_bytes() + shown_text_size(manifest) > shown_text_total) {
        // This mod is not stored yet, so its size is added to what is held. With a total of 100
        // and 80 held, a text of 20 is kept and one of 21 is left out; the mod itself is still
        // opened.
        std::printf("Mod %s: its description and authors are left out: the text shown about the opened mods would "
                    "pass %s\n",
                    manifest.path.empty() ? manifest.mod_id.c_str() : manifest.path.c_str(),
                    vorn::files::size_in_words(shown_text_total).c_str());
        std::fflush(stdout);
        leave_out_shown_text(manifest);
    }

    // The id and version are set before the settings are loaded into the same object.
    config.set_id(manifest.mod_id);
    config.set_mod_version(version_to_string(manifest.version));
    if (may_have_settings_file(manifest.mod_id)) {
        config::parse_mod_config_storage(manifest.mod_id, config);
    } else {
        config.load_without_storage_file();
    }

    // Thumbnails stay in memory with their mods: one that would take the
    // thumbnails of the scan past their total is absent.
    const uint64_t thumbnail_limit = std::min(max_thumbnail_size, max_thumbnail_total - held_thumbnail_bytes());
    std::vector<char> thumbnail = manifest.handle->load_file("thumb.dds", exists, thumbnail_limit);
    // The second name is tried only when the first gave nothing, under the same limit. A mod with
    // neither file is still registered.
    if (!exists) {
        thumbnail = manifest.handle->load_file("thumb.png", exists, thumbnail_limit);
    }
    // The manifest owns the file handle, so both thumbnail reads have to come before this move.
    // store_opened_mod takes mod_state_mutex itself, and a std::mutex can't be locked twice by one
    // thread, so no caller up the chain may hold it.
    store_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(found_kinds),
                     std::move(thumbnail));
    return good;
}

}  // namespace vrt::mods
