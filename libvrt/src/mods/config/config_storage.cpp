/*
 * Turns a configuration into a JSON document and back, and decides where its file lies. A save
 * commits staged values, builds the document with build_values_object and writes it; a read takes
 * the file or its backup, lets the caller refuse the document, then converts and reports one
 * option at a time in schema order. A mod document wraps its values in "storage" beside id and
 * versions, while a host document is the values object itself. Both ways through a read that is
 * not refused end in finish_load, which closes the schema.
 */
#include "libvrt/src/mods/config/config_storage.h"

#include "guestos/errors.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/config/json_file.h"
#include "libvrt/src/mods/versions.h"

namespace vrt::config {

namespace {

using nlohmann::json;

// Length of the UTF-8 sequence that starts at text[at], 0 when it is not a
// well-formed one (overlong forms, surrogates and values past U+10FFFF
// included).
size_t utf8_sequence_length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // Allowed range of the second byte, narrowed below for the leads where the full range would
    // admit a bad form. E0 needs A0 or more (E0 9F BF would be overlong), ED at most 9F (ED A0 80
    // would be the surrogate U+D800), F0 needs 90 or more, and F4 at most 8F (F4 90 80 80 would be
    // U+110000).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Refuses stray continuation bytes, C0 and C1, which could only start overlong forms, and
        // leads from F5 up.
        return 0;
    }
    // The length test has to stand first, as it keeps the second byte from being read past the end
    // of the text.
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// The stored form of one option's value; nothing for an option that is
// left out of the values object.
std::optional<json> stored_form(const OptionDef& option, OptionValue value) {
    // The variant's alternatives are in the order of OptionType, so the index tells whether the
    // value fits. set_value stores any type unchecked, and a misfit would make the std::get calls
    // below throw; the default is saved in its place.
    if (value.index() != static_cast<size_t>(option.type)) {
        value = option_default_value(option);
    }
    switch (option.type) {
        case OptionType::Enum: {
            const auto& data = std::get<EnumOptionData>(option.data);
            const auto choice = data.find_choice_by_value(std::get<uint32_t>(value));
            if (choice == data.choices.end()) {
                // A value that matches no choice has no key to write. The option is left out, and
                // the next load gives it its default.
                return std::nullopt;
            }
            return json(choice->key);
        }
        case OptionType::Number: {
            const double number = std::get<double>(value);
            if (std::get<NumberOptionData>(option.data).precision == 0) {
                return json(saturating_int32(number));
            }
            return json(number);
        }
        case OptionType::String:
            return json(std::get<std::string>(value));
        case OptionType::Bool:
            return json(std::get<bool>(value));
        default:
            return std::nullopt;
    }
}

// The values object of a read document: "storage" of a mod document, the
// document itself for the host; null when there is none.
const json& stored_values_of(const Config& config, const json& document) {
    // Static because a reference is returned, and it must outlive the call. Otherwise the result
    // points into the document and is valid only as long as that is.
    static const json none;
    if (!config.is_mod_config) {
        return document;
    }
    if (!document.is_object()) {
        return none;
    }
    const auto storage = document.find("storage");
    return storage == document.end() ? none : *storage;
}

}  // namespace

std::filesystem::path mod_config_folder(bool for_mod) {
    const std::filesystem::path storage = get_storage_folder();
    return for_mod ? storage / "mod_config" : storage;
}

// The id becomes part of a file name, so names that could lead to another folder are refused, as
// are control characters and malformed UTF-8. An empty id fails too, so a mod has no storage path
// until set_id was called.
bool can_name_storage_file(std::string_view mod_id) {
    if (mod_id.empty() || mod_id == "." || mod_id == "..") {
        return false;
    }
    for (const char c : mod_id) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // non-ASCII id would be refused as a control character.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return is_valid_utf8(mod_id);
}

std::optional<std::filesystem::path> storage_file_path(const Config& config) {
    // The host chooses its own id, so that one is not tested.
    if (config.is_mod_config && !can_name_storage_file(config.id)) {
        return std::nullopt;
    }
    return mod_config_folder(config.is_mod_config) / config.storage_file_name;
}

json build_values_object(const Config& config) {
    json object = json::object();
    for (const OptionDef& option : config.schema.options) {
        const OptionValue value = config.get_value(option.id);
        // A custom writer takes precedence and gets the committed value as it is, without the type
        // check that stored_form makes.
        if (const auto writer = config.value_writers.find(option.id); writer != config.value_writers.end()) {
            object[option.id] = writer->second(value);
        } else if (std::optional<json> stored = stored_form(option, value)) {
            object[option.id] = std::move(*stored);
        }
    }
    return object;
}

// A value of the wrong JSON type, an unknown Enum key and the null that stands for an absent
// member all give the option's default, so a damaged entry costs one setting and not the whole
// file.
OptionValue convert_stored_value(const Config&, const json& value, const OptionDef& option) {
    switch (option.type) {
        case OptionType::Enum: {
            const auto& data = std::get<EnumOptionData>(option.data);
            if (value.is_string()) {
                const auto choice = data.find_choice_by_key(value.get_ref<const std::string&>());
                if (choice != data.choices.end()) {
                    return choice->value;
                }
            }
            return data.default_value;
        }
        case OptionType::Number:
            // Integers count as numbers as well, so a Number saved with precision 0 as 50 comes
            // back as 50.0.
            if (value.is_number()) {
                return value.get<double>();
            }
            return std::get<NumberOptionData>(option.data).default_value;
        case OptionType::String:
            if (value.is_string()) {
                return value.get<std::string>();
            }
            return std::get<StringOptionData>(option.data).default_value;
        case OptionType::Bool:
            if (value.is_boolean()) {
                return value.get<bool>();
            }
            return std::get<BoolOptionData>(option.data).default_value;
        default:
            return {};
    }
}

bool parse_mod_config_storage(const std::string& mod_id, Config& config) {
    // The check runs on a document that was found and parsed. With no such document the result is
    // true and the values stay as they were; false means that the document belongs to another mod
    // or has no "storage" object.
    return config.read_config_storage_file([mod_id](json& document) {
        if (!document.is_object()) {
            return false;
        }
        const auto id = document.find("mod_id");
        if (id == document.end() || !id->is_string() || id->get_ref<const std::string&>() != mod_id) {
            return false;
        }
        const auto storage = document.find("storage");
        return storage != document.end() && storage->is_object();
    });
}

json Config::build_storage_json() const {
    if (!is_mod_config) {
        return build_values_object(*this);
    }
    if (id.empty()) {
        VORN_FATAL("Mod ID does not exist for this config.");
    }
    // The version has to be set before a mod saves. An empty id does not get this far from
    // save_storage, which finds no path for it and skips the build.
    if (mod_version.empty()) {
        VORN_FATAL("Mod version does not exist for this config.");
    }
    json document = json::object();
    document["mod_id"] = id;
    document["mod_version"] = mod_version;
    document["vrt_version"] = mods::version_to_string(get_project_version());
    document["storage"] = build_values_object(*this);
    return document;
}

json& Config::storage_values(json& document) const {
    if (!is_mod_config) {
        return document;
    }
    if (!document.is_object()) {
        document = json::object();
    }
    // Creates a null member when "storage" is absent, so the caller can fill it in place.
    return document["storage"];
}

bool Config::write_config_storage_file(const json& document) {
    const std::optional<std::filesystem::path> path = storage_file_path(*this);
    // Without a path nothing is written and the result is false, but on_saved below still runs.
    const bool written = path.has_value() && write_json_file(*path, document);
    if (on_saved) {
        on_saved();
    }
    return written;
}

bool Config::save_storage() {
    if (stage_changes) {
        for (const OptionDef& option : schema.options) {
            // Committing comes before the document is built, because build_values_object reads
            // committed values. Options whose value really changes report to their callbacks here.
            commit_option(option.id);
        }
        pending_changes.clear();
    }
    // A mod without a storage file has nothing to build a document for; the
    // write attempt still reports to on_saved.
    if (!storage_file_path(*this)) {
        return write_config_storage_file(json());
    }
    return write_config_storage_file(build_storage_json());
}

void Config::load_without_storage_file() {
    // Drops staged edits first, so that the save below, which commits staged values, does not
    // write them to the host's new file.
    revert_staged_values();
    if (!is_mod_config) {
        save_storage();
    }
    finish_load();
}

void Config::finish_load() {
    evaluate_all_dependencies();
    // Evaluating the rules leaves update records behind; they are emptied afterwards so that a
    // settings screen starts without old updates.
    option_updates.clear();
    loaded = true;
}

bool Config::read_config_storage_file(const std::function<bool(json&)>& accept) {
    std::optional<json> document;
    if (const std::optional<std::filesystem::path> path = storage_file_path(*this)) {
        document = read_json_file_with_backup(*path);
    }
    // A mod whose id cannot name a file also comes here. Neither accept nor on_loaded is called on
    // this path.
    if (!document) {
        load_without_storage_file();
        return true;
    }
    if (accept && !accept(*document)) {
        // A refused document leaves the values and the loaded flag untouched.
        return false;
    }
    const json& stored = stored_values_of(*this, *document);
    // A null that stands in for an absent member, so custom readers and convert_stored_value are
    // called for every option and supply a value themselves.
    static const json missing;
    for (size_t index = 0; index < schema.options.size(); ++index) {
        const OptionDef& option = schema.options[index];
        const json* member = &missing;
        if (stored.is_object()) {
            if (const auto found = stored.find(option.id); found != stored.end()) {
                member = &*found;
            }
        }
        const auto reader = value_readers.find(option.id);
        const OptionValue value =
            reader != value_readers.end() ? reader->second(*member) : convert_stored_value(*this, *member, option);
        values[option.id] = value;
        if (stage_changes) {
            staged_values[option.id] = value;
        }
        // Runs inside the loop, so a callback sees its own option loaded while options later in
        // the schema still hold their earlier values.
        notify_option_change(index, value, value, OptionChangeKind::Load);
    }
    // Finished before on_loaded, so the handler finds the rules applied and the update record
    // empty.
    finish_load();
    if (on_loaded) {
        on_loaded();
    }
    return true;
}

}  // namespace vrt::config
