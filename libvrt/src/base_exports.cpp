/*
 * Keeps three name tables, for plain exports, extended exports and event indices, each reached
 * through a function that owns it. Registration only adds names and never overwrites them. No lock
 * guards the tables, so registering must not overlap other access from another thread.
 */
#include "libvrt/src/base_exports.h"

#include <unordered_map>

namespace vrt {

namespace {

template <typename Value>
Value* find_or_null(const std::unordered_map<std::string, Value*>& map, const std::string& name) {
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// Built on first call, so it is ready even when registration runs during static initialization.
std::unordered_map<std::string, vrt_func_t*>& base_exports() {
    static std::unordered_map<std::string, vrt_func_t*> exports;
    return exports;
}

std::unordered_map<std::string, ext_base_export_t*>& ext_base_exports() {
    static std::unordered_map<std::string, ext_base_export_t*> exports;
    return exports;
}

std::unordered_map<std::string, size_t>& base_events() {
    static std::unordered_map<std::string, size_t> events;
    return events;
}

}  // namespace

void register_base_export(const std::string& name, vrt_func_t* func) { base_exports().try_emplace(name, func); }

void register_ext_base_export(const std::string& name, ext_base_export_t* func) {
    ext_base_exports().try_emplace(name, func);
}

vrt_func_t* find_base_export(const std::string& name) { return find_or_null(base_exports(), name); }

ext_base_export_t* find_ext_base_export(const std::string& name) { return find_or_null(ext_base_exports(), name); }

void register_base_events(const char* const* names) {
    // A repeated name still uses up a position: a, b, a, c gives c index 3.
    for (size_t index = 0; names[index] != nullptr; ++index) {
        base_events().try_emplace(names[index], index);
    }
}

int64_t find_base_event_index(const std::string& name) {
    const auto it = base_events().find(name);
    return it == base_events().end() ? -1 : static_cast<int64_t>(it->second);
}

size_t base_event_count() { return base_events().size(); }

}  // namespace vrt
