/*
 * Reads a mod's manifest from JSON bytes into a ParsedManifest, or makes up a manifest for a mod
 * that has none. The bytes become one JSON document, from which small getters take a field each:
 * they look up the key, check the type and write the output, or return a status and put the
 * offending key or text in detail. parse_mod_manifest chains these getters and stops at the first
 * status that is not good, then hands the same document to the config schema reader. Fields read
 * before a fault stay in the manifest, so after a failure it is only partly filled.
 */
#include "libvrt/src/mods/mod_manifest.h"

#include <algorithm>
#include <string_view>

#include "files/files.h"
#include "libvrt/src/mods/config_schema.h"
#include "libvrt/src/mods/versions.h"

namespace vrt::mods {

namespace {

using nlohmann::json;
using namespace open_status;

// Plain ASCII ranges, so the locale has no say and bytes of accented letters are refused. "_mod2"
// passes, while "2mod", "my-mod" and the empty text do not.
bool is_identifier(const std::string& text) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !letter(text.front())) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.end(), [&](char c) { return letter(c) || digit(c); });
}

// The member, or null when absent.
const json* find_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    // The pointer leads into the document and is good only as long as that lives. A key written
    // with a JSON null counts as present, so it ends as a type error and not as the default.
    return found == object.end() ? nullptr : &*found;
}

// A good status with value left null means an absent optional key, so callers must test value
// before using it.
template <typename IsKind>
ModOpenStatus find_typed(const json*& value, const json& object, std::string_view key, bool required,
                         std::string& detail, IsKind is_kind) {
    value = find_member(object, key);
    if (value == nullptr) {
        if (required) {
            detail = key;
            return missing_manifest_field;
        }
        return good;
    }
    if (!is_kind(*value)) {
        detail = key;
        return incorrect_manifest_field_type;
    }
    return good;
}

// Adds the dependency strings of one key; optional marks them.
ModOpenStatus read_dependencies(ParsedManifest& manifest, const json& object, std::string_view key, bool optional,
                                std::string& detail) {
    std::vector<std::string> texts;
    // The key is optional here: when it is absent, texts stays empty and nothing is added.
    if (const ModOpenStatus status = read_manifest_string_array(texts, object, key, false, detail); status != good) {
        return status;
    }
    for (const std::string& text : texts) {
        ModDependency dependency;
        if (!parse_dependency_string(text, dependency)) {
            detail = text;
            return invalid_dependency_string;
        }
        dependency.optional = optional;
        // size() is the place the entry takes on the next line, and the id must be used before the
        // move there empties it. The first entry of an id wins: "a", "b", "a:2.0.0" gives a = 0
        // and b = 1, with three dependencies.
        manifest.dependency_index.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return good;
}

ModOpenStatus read_native_libraries(ParsedManifest& manifest, const json& object, std::string& detail) {
    const json* libraries = find_member(object, "native_libraries");
    if (libraries == nullptr) {
        return good;
    }
    if (!libraries->is_object()) {
        detail = "native_libraries";
        return incorrect_manifest_field_type;
    }
    // The JSON library keeps object keys sorted, which gives the entries their ascending name
    // order. A bad export list is reported under the outer key, not under the library's name.
    for (const auto& [name, exports] : libraries->items()) {
        NativeLibraryEntry entry{name, {}};
        if (!json_to_string_array(exports, entry.exports)) {
            detail = "native_libraries";
            return incorrect_manifest_field_type;
        }
        manifest.native_libraries.push_back(std::move(entry));
    }
    return good;
}

}  // namespace

ParsedManifest::ParsedManifest() : minimum_vrt_version(no_version()), version(no_version()) {}

ModOpenStatus read_manifest_string(std::string& out, const json& object, std::string_view key, bool required,
                                   std::string& detail, std::string_view default_value) {
    const json* value = nullptr;
    const ModOpenStatus status =
        find_typed(value, object, key, required, detail, [](const json& v) { return v.is_string(); });
    if (status == good) {
        // Both branches are views, so the text is copied just once, into out. On a fault out keeps
        // its old value.
        out = value != nullptr ? std::string_view(value->get_ref<const std::string&>()) : default_value;
    }
    return status;
}

// The default stands in for an absent key only. A number or the string "true" is a type error.
ModOpenStatus read_manifest_bool(bool& out, const json& object, std::string_view key, bool required,
                                 std::string& detail, bool default_value) {
    const json* value = nullptr;
    const ModOpenStatus status =
        find_typed(value, object, key, required, detail, [](const json& v) { return v.is_boolean(); });
    if (status == good) {
        out = value != nullptr ? value->get<bool>() : default_value;
    }
    return status;
}

ModOpenStatus read_manifest_string_array(std::vector<std::string>& out, const json& object, std::string_view key,
                                         bool required, std::string& detail) {
    const json* value = find_member(object, key);
    if (value == nullptr) {
        if (required) {
            detail = key;
            return missing_manifest_field;
        }
        return good;
    }
    // Elements are checked while they are copied, so one that is not a string fails the whole
    // field. An empty array is accepted even when the key is required.
    if (!json_to_string_array(*value, out)) {
        detail = key;
        return incorrect_manifest_field_type;
    }
    return good;
}

// The detail tells the two kinds of fault apart: a missing or non-string field gives the key,
// while a string that does not parse gives the string itself.
ModOpenStatus read_manifest_version(Version& out, const json& object, std::string_view key, std::string& detail,
                                    ModOpenStatus bad_format_status) {
    std::string text;
    if (const ModOpenStatus status = read_manifest_string(text, object, key, true, detail, ""); status != good) {
        return status;
    }
    if (!Version::from_string(text, out)) {
        detail = text;
        return bad_format_status;
    }
    return good;
}

bool parse_dependency_string(const std::string& text, ModDependency& out) {
    const size_t colon = text.find(':');
    // Without a colon, npos makes substr take the whole text. Only the first colon splits, so
    // further ones go to the version parser as part of the version.
    const std::string id = text.substr(0, colon);
    if (id != "*" && id != "." && !is_identifier(id)) {
        return false;
    }
    Version version{0, 0, 0, ""};
    if (colon != std::string::npos && !Version::from_string(text.substr(colon + 1), version)) {
        return false;
    }
    // Written only after both parts have passed, which keeps out unchanged on failure. The
    // optional mark is left to the caller.
    out.mod_id = id;
    out.version = std::move(version);
    return true;
}

bool json_to_string_array(const json& value, std::vector<std::string>& out) {
    out.clear();
    if (!value.is_array()) {
        return false;
    }
    for (const json& element : value) {
        if (!element.is_string()) {
            // Drops the elements already copied: ["a", 1] gives false and an empty list, not "a".
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

// Expects a fresh manifest: game ids, dependencies and native libraries are appended to what is
// there.
ModOpenStatus parse_mod_manifest(ParsedManifest& manifest, std::span<const char> bytes, std::string& detail,
                                 config::Config* config) {
    json document;
    try {
        document = vorn::files::parse_json(std::string_view(bytes.data(), bytes.size()), "mod.json");
    } catch (const vorn::files::Error&) {
        return failed_to_parse_manifest;
    }
    if (!document.is_object()) {
        return invalid_manifest_schema;
    }
    // The fields in a fixed order: the first fault is the one reported.
    ModOpenStatus status = good;
    // Records the status of the latest step. As && stops at the first false, status is left
    // holding the first fault.
    const auto passes = [&status](ModOpenStatus step) {
        status = step;
        return status == good;
    };
    // Read into a local first, so that a fault adds no empty game id to the list.
    std::string game_id;
    if (!passes(read_manifest_string(game_id, document, "game_id", true, detail, ""))) {
        return status;
    }
    manifest.game_ids.push_back(std::move(game_id));
    // Required dependencies are read before optional ones. An id named in both lists is therefore
    // indexed at its required entry.
    const bool read =
        passes(read_manifest_string(manifest.mod_id, document, "id", true, detail, "")) &&
        passes(read_manifest_string(manifest.display_name, document, "display_name", true, detail, "")) &&
        passes(read_manifest_string(manifest.description, document, "description", false, detail, "")) &&
        passes(read_manifest_string(manifest.short_description, document, "short_description", false, detail, "")) &&
        passes(read_manifest_version(manifest.version, document, "version", detail, invalid_version_string)) &&
        passes(read_manifest_string_array(manifest.authors, document, "authors", true, detail)) &&
        passes(read_manifest_version(manifest.minimum_vrt_version, document, "minimum_vrt_version", detail,
                                     invalid_minimum_version_string)) &&
        passes(read_manifest_bool(manifest.enabled_by_default, document, "enabled_by_default", false, detail, true)) &&
        passes(read_manifest_bool(manifest.custom_gamemode, document, "custom_gamemode", false, detail, false)) &&
        passes(read_dependencies(manifest, document, "dependencies", false, detail)) &&
        passes(read_dependencies(manifest, document, "optional_dependencies", true, detail)) &&
        passes(read_native_libraries(manifest, document, detail));
    if (!read) {
        return status;
    }
    return parse_config_schema(document, config, detail);
}

uint64_t shown_text_size(const ParsedManifest& manifest) {
    uint64_t size = manifest.description.size() + manifest.short_description.size();
    // The string object itself is counted with its characters, so a long list of empty author
    // names still has a size.
    for (const std::string& author : manifest.authors) size += sizeof(std::string) + author.size();
    return size;
}

void leave_out_shown_text(ParsedManifest& manifest) {
    // Swapping with an empty string releases the buffer, where clear() could keep its capacity.
    std::string().swap(manifest.description);
    std::string().swap(manifest.short_description);
    std::vector<std::string>().swap(manifest.authors);
}

// path must be set before the call, since the id comes from it: "mods/foo.bar.zip" gives
// "foo.bar".
void fill_manifest_without_file(ParsedManifest& manifest, const std::vector<std::string>& mod_game_ids) {
    manifest.game_ids = mod_game_ids;
    manifest.mod_id = manifest.path.stem().string();
    manifest.display_name = manifest.mod_id;
    manifest.description.clear();
    manifest.short_description.clear();
    manifest.authors = {"Unknown"};
    manifest.enabled_by_default = true;
    manifest.custom_gamemode = false;
    // The lowest ordinary version, so the minimum version check at load does not hold such a mod
    // back.
    manifest.minimum_vrt_version = Version{0, 0, 0, ""};
    manifest.version = Version{0, 0, 0, ""};
    manifest.dependencies.clear();
    // Cleared together with dependencies, because it holds positions in that list.
    manifest.dependency_index.clear();
    manifest.native_libraries.clear();
}

}  // namespace vrt::mods
