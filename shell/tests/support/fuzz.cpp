#include "shell/tests/support/fuzz.h"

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

// Pieces that steer the parsers into their less common paths.
constexpr std::string_view tokens[] = {
    "{",   "}",     "[",    "]",     "\"",   ":",       ",",       "null", "true",  "false", "-",
    "1e400", "-0",  "2.7",  "0x10",  "nan",  "inf",     "\\u0000", "\\ud800", "\xff", "\xc3\xa9", "=",
    "#",   "\n",    "\r",   "\t",    " ",    "--config=", "\"key\"", "\"pointer\"", "\"pan\"", "\"player\"",
    "\"field\"", "\"hover\"", "\"ui_swipe\"", "\"version\"", "\"controls\"", "/*", std::string_view("\0", 1)};

double budget_seconds() {
    if (const char* text = std::getenv("VORN_FUZZ_SECONDS")) {
        const double seconds = std::strtod(text, nullptr);
        if (seconds > 0) return seconds;
    }
    return 1.0;
}

uint64_t run_seed() {
    if (const char* text = std::getenv("VORN_FUZZ_SEED")) return std::strtoull(text, nullptr, 0);
    return std::random_device()();
}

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

std::vector<std::string> load_corpus(std::string_view parser) {
    const std::filesystem::path folder = std::filesystem::path(VORN_TEST_SOURCE_DIR) / "corpus" / parser;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(seeds.empty()) << "no seed files in " << folder;
    return seeds;
}

Mutator::Mutator(uint64_t seed, std::vector<std::string> seeds) : random_(seed), seeds_(std::move(seeds)) {
    if (seeds_.empty()) seeds_.emplace_back();
}

size_t Mutator::below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }

const std::string& Mutator::any_seed() { return seeds_[below(seeds_.size())]; }

void Mutator::mutate_once(std::string& text) {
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
        text.erase(at, 1 + below(16));
        break;
    case 4:  // repeat a run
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

std::string Mutator::next() {
    std::string text = any_seed();
    const size_t rounds = 1 + below(8);
    for (size_t i = 0; i < rounds; ++i) mutate_once(text);
    return text;
}

size_t fuzz(std::string_view parser, const std::function<void(const std::string&)>& target) {
    const std::vector<std::string> seeds = load_corpus(parser);
    const uint64_t seed = run_seed();
    std::printf("fuzzing %.*s with VORN_FUZZ_SEED=%llu\n", static_cast<int>(parser.size()), parser.data(),
                static_cast<unsigned long long>(seed));
    const auto failed_on = [&](const std::string& input) {
        if (!::testing::Test::HasFailure()) return false;
        ADD_FAILURE() << "failing input (VORN_FUZZ_SEED=" << seed << "): \"" << escaped(input) << "\"";
        return true;
    };
    size_t runs = 0;
    for (const std::string& input : seeds) {
        target(input);
        ++runs;
        if (failed_on(input)) return runs;
    }
    Mutator mutator(seed, seeds);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget_seconds());
    while (std::chrono::steady_clock::now() < end) {
        const std::string input = mutator.next();
        target(input);
        ++runs;
        if (failed_on(input)) break;
    }
    return runs;
}

}  // namespace vorn::shell::testing
