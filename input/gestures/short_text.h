// Equality of the short texts the recognizer compares every frame (pointer
// keys, interface mode names): a few characters, whose compare costs less
// in a few word loads than in the library call that string equality makes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorn::input {

namespace short_text_detail {

template <typename Word>
inline Word load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace short_text_detail

inline bool same_text(std::string_view a, std::string_view b) {
    using short_text_detail::load;
    const size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        // Whole words, the last one overlapping the one before.
        for (size_t k = 0; k + 8 < n; k += 8) {
            if (load<uint64_t>(p + k) != load<uint64_t>(q + k)) {
                return false;
            }
        }
        return load<uint64_t>(p + n - 8) == load<uint64_t>(q + n - 8);
    }
    if (n >= 4) {
        return load<uint32_t>(p) == load<uint32_t>(q) && load<uint32_t>(p + n - 4) == load<uint32_t>(q + n - 4);
    }
    // Up to 3 characters: the first, the middle and the last cover them all.
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

}  // namespace vorn::input
