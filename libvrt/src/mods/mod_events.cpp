/*
 * Keeps one list of callbacks per global event number in a single table and runs a list, in its
 * stored order, when that event is triggered. The table has to be sized before callbacks are
 * added, because adding indexes it without a check, and sorting belongs after the last addition,
 * since new callbacks go to the end.
 */
#include "libvrt/src/mods/mod_events.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libvrt/src/mods/mod_context.h"

namespace vrt::mods {

namespace {

std::vector<std::vector<EventCallback>>& event_table() {
    // Leaked on purpose: see the header.
    static auto* table = new std::vector<std::vector<EventCallback>>();
    return *table;
}

}  // namespace

void end_process_with_line(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
    // _Exit need not flush open streams, so the line could be lost without the flush above.
    std::_Exit(EXIT_FAILURE);
}

void trigger_mod_event(uint8_t* rdram, vrt_context* ctx, uint32_t event_index) {
    const auto& table = event_table();
    if (event_index >= table.size()) {
        char line[160];
        std::snprintf(line, sizeof line, "Event %u triggered, but only %zu events have been registered!\n",
                      event_index, table.size());
        end_process_with_line(line);
    }
    // The copy lives in this call's own stack frame, so a callback that triggers another event
    // nests without disturbing it.
    vrt_context saved;
    std::memcpy(&saved, ctx, sizeof saved);
    for (const EventCallback& callback : table[event_index]) {
        std::get<vrt_func_t*>(callback.function)(rdram, ctx);
        // Also done after the last callback, which is how the caller gets its registers back; what
        // callbacks wrote through rdram stays.
        std::memcpy(ctx, &saved, sizeof saved);
    }
}

void resize_event_table(size_t count) { event_table().resize(count); }

void add_event_callback(size_t event_index, size_t mod_index, ModFunction function) {
    event_table()[event_index].push_back(EventCallback{mod_index, function});
}

void sort_event_callbacks(ModContext& context) {
    for (auto& callbacks : event_table()) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const EventCallback& a, const EventCallback& b) {
            return context.mod_order_position(a.mod_index) < context.mod_order_position(b.mod_index);
        });
    }
}

void clear_event_table() {
    auto& table = event_table();
    table.clear();
    table.shrink_to_fit();
}

size_t event_table_size() { return event_table().size(); }

}  // namespace vrt::mods
