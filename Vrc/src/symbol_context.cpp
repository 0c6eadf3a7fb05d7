/*
 * Moves the module model between objects, registers event symbols and finds a symbol from its
 * section index and position. Both move operations run through the move assignment, which hands
 * over the containers one at a time and leaves the source with empty ones, while the source's
 * flags are copied and keep their values. An event is entered in the name table and in the event
 * list together, so that a lookup by name yields the pair that get_reference_symbol accepts.
 */
#include "Vrc/src/symbol_context.h"

#include <utility>

namespace Vrc {

namespace {
// Takes every container of `from`, leaving it empty (a plain std::move of a
// container only promises a valid state, not an empty one).
template <typename T>
void take(T& to, T& from) {
    to = std::move(from);
    from.clear();
}
}  // namespace

SymbolContext::SymbolContext(SymbolContext&& other) noexcept {
    *this = std::move(other);
}

// Nothing is transferred by default here: a member added to the class needs its own line, or the
// target keeps its old value after a move.
SymbolContext& SymbolContext::operator=(SymbolContext&& other) noexcept {
    // Without this test a self-move would empty each container, because take clears its source
    // last.
    if (this == &other) return *this;
    take(reference_sections, other.reference_sections);
    take(reference_symbols, other.reference_symbols);
    take(symbols_by_name, other.symbols_by_name);
    all_reference_sections_relocatable = other.all_reference_sections_relocatable;
    take(sections, other.sections);
    take(functions, other.functions);
    take(section_functions, other.section_functions);
    take(functions_by_vram, other.functions_by_vram);
    take(reloc_section_remap, other.reloc_section_remap);
    take(rom, other.rom);
    skip_reference_symbol_validation = other.skip_reference_symbol_validation;
    lookup_all_calls = other.lookup_all_calls;
    take(dependencies, other.dependencies);
    take(dependencies_by_name, other.dependencies_by_name);
    take(import_symbols, other.import_symbols);
    take(dependency_events, other.dependency_events);
    take(dependency_event_names, other.dependency_event_names);
    take(dependency_import_names, other.dependency_import_names);
    take(replacements, other.replacements);
    take(exported_functions, other.exported_functions);
    take(callbacks, other.callbacks);
    take(event_symbols, other.event_symbols);
    take(hooks, other.hooks);
    trace_mode = other.trace_mode;
    return *this;
}

void SymbolContext::add_event_symbol(const std::string& name) {
    // The index is read before push_back, so it is the position the new symbol will get, 0 for the
    // first event. A repeated name makes the name table point to the newer entry, while the older
    // one stays in the list.
    const size_t index = event_symbols.size();
    symbols_by_name[name] = SymbolLookup{section_event, index};
    event_symbols.push_back(RefSymbol{name, section_event, 0, true});
}

// Any index other than the two pseudo-sections selects reference_symbols. A position past the end
// throws std::out_of_range, since at() checks it.
const RefSymbol& SymbolContext::get_reference_symbol(uint16_t section_index, size_t symbol_index) const {
    if (section_index == section_import) return import_symbols.at(symbol_index);
    if (section_index == section_event) return event_symbols.at(symbol_index);
    return reference_symbols.at(symbol_index);
}

}  // namespace Vrc
