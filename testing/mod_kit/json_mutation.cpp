/*
 * Damages a JSON document in place with a few random edits, drawing its choices from the caller's
 * generator. Each edit picks one node, then replaces it, removes one of its children or adds one.
 * Removing and adding do nothing on a node that cannot take them, so a call may leave the document
 * unchanged.
 */
#include "testing/mod_kit/json_mutation.h"

#include <string>
#include <vector>

namespace vorn::testing::mod_kit {

namespace {

using nlohmann::json;

// Besides ordinary values this yields doubles up to about 1.4e302, integers from the whole
// unsigned 64-bit range and the byte FF, which is not valid UTF-8, so dumping the result with the
// library's default settings can throw.
json random_value(std::mt19937_64& rng) {
    static const char* const words[] = {"id", "Enum", "Number", "String", "Bool", "options", "matches", "",
                                        "x", "1.0.0", "\xC3\xA9t\xC3\xA9", "\xFF"};
    switch (rng() % 9) {
        case 0:
            return nullptr;
        case 1:
            return static_cast<int64_t>(rng() % 5) - 2;
        case 2:
            return static_cast<double>(rng() % 1000) / 7.0 * ((rng() & 1) != 0 ? 1e300 : 1.0);
        case 3:
            return words[rng() % std::size(words)];
        case 4:
            return (rng() & 1) != 0;
        case 5:
            return json::array({words[rng() % std::size(words)], static_cast<int64_t>(rng() % 3)});
        case 6:
            return json::object({{words[rng() % std::size(words)], nullptr}});
        case 7:
            return rng();
        default:
            return json::array();
    }
}

// Every node of the document, parents before children.
void collect(json& node, std::vector<json*>& nodes) {
    nodes.push_back(&node);
    if (node.is_structured()) {
        for (json& child : node) {
            collect(child, nodes);
        }
    }
}

}  // namespace

void mutate_json(json& document, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int edit = 0; edit < edits; ++edit) {
        // Collected anew for each edit, since the previous one may have destroyed or moved nodes.
        // The root is always listed, so the modulo below never divides by zero.
        std::vector<json*> nodes;
        collect(document, nodes);
        json& node = *nodes[rng() % nodes.size()];
        switch (rng() % 3) {
            case 0:
                node = random_value(rng);
                break;
            case 1:
                if (node.is_object() && !node.empty()) {
                    auto victim = node.begin();
                    // Object iterators do not support adding an offset, so this one is stepped.
                    std::advance(victim, static_cast<std::ptrdiff_t>(rng() % node.size()));
                    node.erase(victim);
                } else if (node.is_array() && !node.empty()) {
                    node.erase(rng() % node.size());
                }
                break;
            default:
                if (node.is_array()) {
                    node.push_back(random_value(rng));
                } else if (node.is_object()) {
                    static const char* const keys[] = {"id", "name", "type", "default", "options", "disabled_from",
                                                       "hidden_from", "matches", "storage", "mod_id"};
                    // A key already present has its value overwritten instead of gaining a
                    // sibling.
                    node[keys[rng() % std::size(keys)]] = random_value(rng);
                }
                break;
        }
    }
}

}  // namespace vorn::testing::mod_kit
