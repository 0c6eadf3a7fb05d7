/*
 * Gives the rest of the program a locked, copying view of the mod context, next to a few runtime
 * facts that need no lock. A typical wrapper passes a lambda to with_mod_context, which takes
 * mod_context_mutex, runs the lambda on the single context and returns its result by value. The
 * lock covers one call only, so two wrappers in a row are not one atomic step and the state may
 * change between them.
 */
#include "libvrt/src/mod_services.h"

namespace vrt {

namespace {

// Stands outside the mod context and is not covered by its mutex.
Version project_version;

// One call into the mod context under its mutex. The result is returned by
// value, so nothing that points into the context outlives the lock.
template <typename Call>
auto with_mod_context(Call&& call) {
    // std::mutex is not recursive: a lambda that called another wrapper of this namespace would
    // lock it a second time on the same thread.
    std::lock_guard lock(mod_context_mutex);
    // The plain auto return type drops references, so the result is copied or moved out before the
    // lock guard is destroyed.
    return call(mod_context());
}

}  // namespace

// Returns a reference to the stored version, so a caller that keeps it sees a later
// set_project_version; copy it to keep the old value.
const Version& get_project_version() { return project_version; }
void set_project_version(const Version& version) { project_version = version; }

// Built anew on each call, so it follows a later set_storage_folder. It only joins the path and
// does not create the folder.
std::filesystem::path get_mods_folder() { return get_storage_folder() / "mods"; }

std::string get_block_reason_text(mods::ModBlockReason reason) {
    // Works on the value alone and takes no lock. A number outside 1 to 3, such as 0, gets the
    // default text.
    switch (reason) {
        case 1:
            return "This mod has already been integrated into the game";
        case 2:
            return "This version of the mod is known to cause issues. Please update it";
        case 3:
            return "This mod is known to cause issues. Please uninstall it";
        default:
            return "Reason is unknown";
    }
}

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> zip_bytes) {
    // Capturing by reference is enough here and in the other wrappers, because the lambda has
    // finished before the wrapper returns. The span is handed on as it is; this layer makes no
    // copy of the bytes.
    with_mod_context([&](mods::ModContext& context) { context.add_embedded_mod(mod_id, zip_bytes); });
}

void block_mod(const std::string& mod_id, mods::ModBlockReason reason, const Version& up_to) {
    with_mod_context([&](mods::ModContext& context) { context.block_mod(mod_id, reason, up_to); });
}

void forget_opened_mods() {
    with_mod_context([](mods::ModContext& context) { context.forget_opened_mods(); });
}

mods::ModContentKindId register_mod_content_kind(const mods::ModContentKind& kind) {
    // The returned id is what register_mod_container_kind takes in its list, so content kinds are
    // registered before the containers that hold them.
    return with_mod_context([&](mods::ModContext& context) { return context.add_content_kind(kind); });
}

bool register_mod_container_kind(const std::string& extension,
                                 const std::vector<mods::ModContentKindId>& content_kinds, bool requires_manifest) {
    return with_mod_context([&](mods::ModContext& context) {
        return context.add_container_kind(extension, content_kinds, requires_manifest);
    });
}

std::string get_mod_display_name(size_t mod_index) {
    return with_mod_context([&](mods::ModContext& context) { return context.get_mod_display_name(mod_index); });
}

std::filesystem::path get_mod_file_path(size_t mod_index) {
    return with_mod_context([&](mods::ModContext& context) { return context.get_mod_path(mod_index); });
}

std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) {
    return with_mod_context(
        [&](mods::ModContext& context) { return context.describe_mod_import(mod_index, import_index); });
}

mods::DependencyState is_dependency_met(size_t mod_index, const std::string& dependency_id) {
    return with_mod_context(
        [&](mods::ModContext& context) { return context.dependency_state(mod_index, dependency_id); });
}

void enable_mod(const std::string& mod_id, bool enabled) {
    // The last argument is fixed to true: it asks the context to save the change, and callers of
    // this wrapper cannot turn that off.
    with_mod_context([&](mods::ModContext& context) { context.set_mod_enabled(mod_id, enabled, true); });
}

bool is_mod_enabled(const std::string& mod_id) {
    return with_mod_context([&](mods::ModContext& context) { return context.is_enabled(mod_id); });
}

bool is_mod_enabled_as_dependency(const std::string& mod_id) {
    return with_mod_context([&](mods::ModContext& context) { return context.is_enabled_as_dependency(mod_id); });
}

bool is_mod_blocked(const std::string& mod_id, const Version& version) {
    return with_mod_context([&](mods::ModContext& context) { return context.is_mod_blocked(mod_id, version); });
}

mods::ModBlockReason get_mod_block_reason(const std::string& mod_id) {
    // get_block_reason_text turns the result into a message without a further lock.
    return with_mod_context([&](mods::ModContext& context) { return context.get_block_reason(mod_id); });
}

Version get_mod_block_version(const std::string& mod_id) {
    // Read under its own lock, so a block_mod on another thread can fall between reading the
    // reason and reading this version.
    return with_mod_context([&](mods::ModContext& context) { return context.get_block_version(mod_id); });
}

config::OptionSchema get_mod_config_schema(const std::string& mod_id) {
    // The explicit return type makes the lambda yield a whole schema by value, copied while the
    // lock is held.
    return with_mod_context(
        [&](mods::ModContext& context) -> config::OptionSchema { return context.config_schema_of(mod_id); });
}

std::optional<config::Config> get_mod_config(const std::string& mod_id) {
    // The return type has to be spelled out, since the two return statements have different types
    // and could not be deduced to one.
    return with_mod_context([&](mods::ModContext& context) -> std::optional<config::Config> {
        if (const config::Config* config = context.config_of(mod_id)) {
            // Copies the configuration while the pointer is still protected by the lock. Changing
            // the copy does not change the context; set_mod_config_value does that.
            return *config;
        }
        return std::nullopt;
    });
}

std::vector<char> get_mod_thumbnail(const std::string& mod_id) {
    // Copies all thumbnail bytes on each call while other users of the mod context wait, so a
    // caller that draws often should keep its result.
    return with_mod_context(
        [&](mods::ModContext& context) -> std::vector<char> { return context.thumbnail_of(mod_id); });
}

void set_mod_config_value(size_t mod_index, const std::string& option_id, const config::OptionValue& value) {
    with_mod_context([&](mods::ModContext& context) { context.write_config_value(mod_index, option_id, value); });
}

void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                const config::OptionValue& value) {
    with_mod_context(
        [&](mods::ModContext& context) { context.write_config_value_by_id(mod_id, option_id, value); });
}

config::OptionValue get_mod_config_value(size_t mod_index, const std::string& option_id) {
    return with_mod_context(
        [&](mods::ModContext& context) { return context.read_config_value(mod_index, option_id); });
}

config::OptionValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    return with_mod_context(
        [&](mods::ModContext& context) { return context.read_config_value_by_id(mod_id, option_id); });
}

std::string get_latest_game_mode() {
    // This is the mode held by the mod context, not current_game_mode, which lives under
    // runtime_mutex. start_game writes both.
    return with_mod_context([](mods::ModContext& context) { return context.latest_game_mode(); });
}

void set_latest_game_mode(const std::string& mode) {
    // Changes only the context's mode and leaves current_game_mode alone. start_game calls the
    // context directly instead of using this wrapper, because it already holds mod_context_mutex.
    with_mod_context([&](mods::ModContext& context) { context.set_latest_game_mode(mode); });
}

std::string get_mod_id_from_filename(const std::wstring& file_name) {
    return with_mod_context([&](mods::ModContext& context) { return context.mod_id_for_filename(file_name); });
}

std::filesystem::path get_mod_path_by_id(const std::string& mod_id) {
    return with_mod_context([&](mods::ModContext& context) { return context.get_mod_path_by_id(mod_id); });
}

size_t get_mod_order_position_by_id(const std::string& mod_id) {
    return with_mod_context([&](mods::ModContext& context) { return context.mod_order_position_by_id(mod_id); });
}

size_t get_mod_order_position(size_t mod_index) {
    return with_mod_context([&](mods::ModContext& context) { return context.mod_order_position(mod_index); });
}

std::optional<mods::ModInfo> get_mod_info(const std::string& mod_id) {
    // The optional holds its own ModInfo, so it can be kept after the lock is released, but it
    // does not follow later changes.
    return with_mod_context([&](mods::ModContext& context) { return context.find_mod_info(mod_id); });
}

std::vector<mods::ModInfo> get_mod_infos(const std::string& mod_game_id) {
    return with_mod_context([&](mods::ModContext& context) { return context.list_mod_infos(mod_game_id); });
}

size_t count_game_modes(const std::string& mod_game_id, bool include_disabled) {
    return with_mod_context(
        [&](mods::ModContext& context) { return context.count_game_modes(mod_game_id, include_disabled); });
}

Version get_mod_version(size_t mod_index) {
    return with_mod_context([&](mods::ModContext& context) { return context.get_mod_version(mod_index); });
}

std::string get_mod_id(size_t mod_index) {
    return with_mod_context([&](mods::ModContext& context) { return context.get_mod_id(mod_index); });
}

void move_mod_in_order(const std::string& mod_game_id, const std::string& mod_id, size_t position) {
    // A position read through get_mod_order_position before this call describes the earlier order,
    // so read it again afterwards.
    with_mod_context(
        [&](mods::ModContext& context) { context.move_mod_in_order(mod_game_id, mod_id, position); });
}

}  // namespace vrt
