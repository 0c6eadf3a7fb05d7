/*
 * Feeds a parser its corpus files unchanged, then inputs derived from them, until the time budget
 * runs out or a check fails. fuzz() loads the corpus, picks one seed number and hands both to a
 * Mutator, whose single random engine makes the choices, so adding or reordering draws changes
 * what a given seed number produces. next() either edits a parsed JSON document and dumps it, or
 * edits raw bytes. Targets report through gtest checks, because the loop looks at the test's
 * failure state and not at a return value.
 */
#include "shell/tests/support/fuzz.h"
#include "testing/build_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorn::shell::testing {
namespace {

// Fragments that steer the parsers into their less common paths.
constexpr std::string_view tokens[] = {
    "{",   "}",     "[",    "]",     "\"",   ":",       ",",       "null", "true",  "false", "-",
    "1e400", "-0",  "2.7",  "0x10",  "nan",  "inf",     "\\u0000", "\\ud800", "\xff", "\xc3\xa9", "=",
    "#",   "\n",    "\r",   "\t",    " ",    "--config=", "\"key\"", "\"pointer\"", "\"pan\"", "\"player\"",
    "\"field\"", "\"hover\"", "\"ui_swipe\"", "\"version\"", "\"controls\"", "/*", std::string_view("\0", 1)};

// Member names the parsers look for, and values at the edges of their types.
constexpr const char* member_names[] = {
    "field", "duration", "key", "when_ui", "when_token", "pointer", "touch", "right", "auto", "hover",
    "ui_click", "point", "ui_swipe", "pan", "buttons", "x", "y", "player", "version", "controls",
    "size", "opacity", "a", "stick", "cup", "10", "2", ""};
// Each entry must be valid JSON, because any_value() parses it with the overload that throws. The
// numbers sit at type limits: 4294967297 is 2^32 + 1, which becomes 1 when cut to 32 bits, and
// 18446744073709551615 is the largest 64-bit unsigned value.
const char* const edge_values[] = {
    "null", "true", "false", "0", "-1", "2.7", "-2.7", "1", "1.9", "1e308", "-1e308", "4294967297",
    "-9223372036854775808", "18446744073709551615", "\"\"", "\"down\"", "\"up\"", "\"0.5\"", "[]", "[1]",
    "[1, \"down\"]", "[1, 2, 3]", "[\"down\", 1, 2]", "[0, 1, 2, 3, 4]", "{}", "{\"x\": 1}"};

uint64_t run_seed() {
    // Base 0 accepts decimal and 0x forms. Text that is no number gives seed 0, not a random one.
    if (const char* text = std::getenv("VORN_FUZZ_SEED")) return std::strtoull(text, nullptr, 0);
    return std::random_device()();
}

// The backslash is escaped as well, so a literal backslash (\x5c) can't be confused with the start
// of an escape; a newline becomes \x0a. Looping over unsigned char keeps 0xff from being
// sign-extended and printed with more than two digits.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

}  // namespace

double budget_seconds() {
    if (const char* text = std::getenv("VORN_FUZZ_SECONDS")) {
        const double seconds = std::strtod(text, nullptr);
        // strtod gives 0 for text that is no number, so such text falls back to the default just
        // as zero and negative values do.
        if (seconds > 0) return seconds;
    }
    return 1.0;
}

std::vector<std::string> load_corpus(std::string_view parser) {
    const std::filesystem::path folder =
        std::filesystem::path(vorn::build_paths::test_source_dir()) / "corpus" / parser;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error_code a missing folder gives an empty loop, not an exception, and the check
    // below reports it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified. Sorting fixes each file's index, without which the same seed
    // number could pick different files.
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // This check is not fatal, so the caller still receives the empty vector.
    EXPECT_FALSE(seeds.empty()) << "no seed files in " << folder;
    return seeds;
}

Mutator::Mutator(uint64_t seed, std::vector<std::string> seeds, CorpusKind kind)
    : random_(seed), seeds_(std::move(seeds)) {
    // any_seed() indexes without a check, so the list must hold at least one string, even an empty
    // one.
    if (seeds_.empty()) seeds_.emplace_back();
    if (kind != CorpusKind::json) return;
    for (const std::string& text : seeds_) {
        // With exceptions off, text that doesn't parse comes back as a discarded value. It gets no
        // document but stays in seeds_ for the byte mutations.
        nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        if (!document.is_discarded()) documents_.push_back(std::move(document));
    }
}

// The result lies in 0..n-1, or is 0 for n == 0, where no random number is drawn. An index into a
// container is therefore valid only if the container isn't empty.
size_t Mutator::below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }

const std::string& Mutator::any_seed() { return seeds_[below(seeds_.size())]; }

void Mutator::mutate_bytes(std::string& text) {
    // The + 1 lets the position equal the size, so insertions can also append.
    const size_t at = below(text.size() + 1);
    switch (below(7)) {
    case 0:  // flip one bit
        if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
        break;
    case 1:  // any byte
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(below(256)));
        break;
    case 2: {  // a token
        text.insert(at, tokens[below(std::size(tokens))]);
        break;
    }
    case 3:  // drop a run
        // erase() clamps the length: in "abcdef", position 4 with length 10 removes just "ef", and
        // a position at the end removes nothing.
        text.erase(at, 1 + below(16));
        break;
    case 4:  // repeat a run
        // substr() makes a copy first, so the insertion doesn't read from the string it is
        // changing. In "abcd", position 1 with length 2 gives "abcbcd".
        text.insert(at, text.substr(at, 1 + below(32)));
        break;
    case 5:  // truncate
        text.resize(at);
        break;
    default: {  // this input's head, another seed's tail
        const std::string& other = any_seed();
        text = text.substr(0, at) + other.substr(below(other.size() + 1));
        break;
    }
    }
}

nlohmann::json Mutator::any_value() {
    if (below(4) == 0 && !documents_.empty()) {
        // A part of another seed's document.
        std::vector<const nlohmann::json*> parts;
        // The lambda gets itself as a parameter because it can't name itself while being defined.
        // It lists containers as well as leaves: {"a": [1, 2]} gives four parts, namely the
        // object, the array, 1 and 2.
        const auto collect = [&](const auto& self, const nlohmann::json& value) -> void {
            parts.push_back(&value);
            if (value.is_structured())
                for (const nlohmann::json& element : value) self(self, element);
        };
        collect(collect, documents_[below(documents_.size())]);
        return *parts[below(parts.size())];
    }
    return nlohmann::json::parse(edge_values[below(std::size(edge_values))]);
}

// Picks one node among all of them, the root included, and makes one change there. The pointers
// are collected anew on each call because an edit can move or destroy the nodes they point to. An
// object or array has its contents edited half the time and is otherwise replaced whole; a scalar
// is always replaced.
void Mutator::mutate_document(nlohmann::json& document) {
    std::vector<nlohmann::json*> nodes;
    const auto collect = [&](const auto& self, nlohmann::json& value) -> void {
        nodes.push_back(&value);
        if (value.is_structured())
            for (nlohmann::json& element : value) self(self, element);
    };
    collect(collect, document);
    nlohmann::json& node = *nodes[below(nodes.size())];
    if (node.is_object() && below(2) == 0) {
        if (!node.empty() && below(2) == 0) {
            auto member = node.begin();
            std::advance(member, static_cast<std::ptrdiff_t>(below(node.size())));
            node.erase(member);
        } else {
            // Adds the member, or overwrites it if the object already has that name. An empty
            // object always comes here, as it has nothing to erase.
            node[member_names[below(std::size(member_names))]] = any_value();
        }
    } else if (node.is_array() && below(2) == 0) {
        if (!node.empty() && below(2) == 0)
            node.erase(node.begin() + static_cast<std::ptrdiff_t>(below(node.size())));
        else
            node.insert(node.begin() + static_cast<std::ptrdiff_t>(below(node.size() + 1)), any_value());
    } else {
        node = any_value();
    }
}

std::string Mutator::next() {
    if (!documents_.empty() && below(2) == 0) {
        // Works on a copy, so edits don't pile up in documents_ from one input to the next.
        nlohmann::json document = documents_[below(documents_.size())];
        const size_t rounds = 1 + below(4);
        for (size_t i = 0; i < rounds; ++i) mutate_document(document);
        // dump() throws on strings that aren't valid UTF-8. That can't happen here, since the
        // strings come from parsed seeds or from the ASCII tables above.
        return document.dump();
    }
    std::string text = any_seed();
    const size_t rounds = 1 + below(8);
    for (size_t i = 0; i < rounds; ++i) mutate_bytes(text);
    return text;
}

size_t fuzz(std::string_view parser, CorpusKind kind, const std::function<void(const std::string&)>& target) {
    const std::vector<std::string> seeds = load_corpus(parser);
    const uint64_t seed = run_seed();
    std::printf("fuzzing %.*s with VORN_FUZZ_SEED=%llu\n", static_cast<int>(parser.size()), parser.data(),
                static_cast<unsigned long long>(seed));
    const auto failed_on = [&](const std::string& input) {
        // HasFailure() covers the whole current test, so a failure recorded before the target ran
        // also ends the run at the first input.
        if (!::testing::Test::HasFailure()) return false;
        ADD_FAILURE() << "failing input (VORN_FUZZ_SEED=" << seed << "): \"" << escaped(input) << "\"";
        return true;
    };
    size_t runs = 0;
    // The unchanged seeds run before the clock starts, so each gets its turn however short the
    // budget is, unless a failure ends the run.
    for (const std::string& input : seeds) {
        target(input);
        ++runs;
        if (failed_on(input)) return runs;
    }
    Mutator mutator(seed, seeds, kind);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget_seconds());
    // The time is read only between inputs, so a slow target can overrun the budget.
    while (std::chrono::steady_clock::now() < end) {
        const std::string input = mutator.next();
        target(input);
        ++runs;
        if (failed_on(input)) break;
    }
    std::printf("%zu inputs\n", runs);
    return runs;
}

}  // namespace vorn::shell::testing

// Under the undefined-behaviour sanitizer a report ends the test binary with
// a failure instead of scrolling past in a passing run.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
