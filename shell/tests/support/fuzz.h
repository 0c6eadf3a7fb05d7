// A small mutation fuzzer for the shell's text parsers. Each parser has its
// own seed corpus, the files in tests/corpus/<parser>/; inputs are made from
// the seeds by byte flips, byte and token insertions, deletions, truncation
// and splices of two seeds, and, for JSON corpora, half of them by changing
// the values, members and elements of a seed's document, so that most
// inputs get past the JSON parser. A run lasts VORN_FUZZ_SECONDS seconds
// (default 1); VORN_FUZZ_SEED repeats a run, whose seed each run prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::shell::testing {

// How long a randomized loop runs: VORN_FUZZ_SECONDS, default 1.
double budget_seconds();

// The files of one parser's corpus, in name order; fails the test when empty.
std::vector<std::string> load_corpus(std::string_view parser);

enum class CorpusKind { text, json };

class Mutator {
public:
    Mutator(uint64_t seed, std::vector<std::string> seeds, CorpusKind kind);
    std::string next();

private:
    size_t below(size_t n);
    const std::string& any_seed();
    void mutate_bytes(std::string& text);
    nlohmann::json any_value();
    void mutate_document(nlohmann::json& document);

    std::mt19937_64 random_;
    std::vector<std::string> seeds_;
    std::vector<nlohmann::json> documents_;  // the seeds that parse as JSON
};

// Runs `target` on the seeds and then on mutated inputs until the time is
// spent or a check in `target` failed; a failure names the input (escaped)
// and the seed. Returns how many inputs ran.
size_t fuzz(std::string_view parser, CorpusKind kind, const std::function<void(const std::string&)>& target);

}  // namespace vorn::shell::testing
