/*
 * Sets a deadline when constructed and counts rounds against it, so setup done between
 * construction and the first round uses up the same time.
 */
#include "fuzz_budget.h"

#include <cstdlib>
#include <string>

namespace vorn::input::test_support {

FuzzBudget::FuzzBudget(double default_seconds) {
    double seconds = default_seconds;
    if (const char* text = std::getenv("VORN_FUZZ_SECONDS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const double given = std::strtod(text, &end);
        // Takes the value only if the whole text is a positive number; "5s" or "0" leaves the
        // default.
        if (end != text && *end == '\0' && given > 0) {
            seconds = given;
        }
    }
    if (const char* text = std::getenv("VORN_FUZZ_SEED"); text != nullptr && *text != '\0') {
        first_seed_ = std::strtoull(text, nullptr, 10);
    }
    end_ = std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool FuzzBudget::next_round() {
    // Counts from the second call on, so the first round runs with the first seed itself.
    if (started_) {
        ++rounds_;
    }
    const bool first = !started_;
    started_ = true;
    return first || std::chrono::steady_clock::now() < end_;
}

}  // namespace vorn::input::test_support
