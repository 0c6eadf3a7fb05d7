#include <gtest/gtest.h>

#include <string>

#include "input/gestures/short_text.h"

namespace vorn::input {
namespace {

// Every length the word loads treat apart (none, a few characters, one or
// two 4-byte words, whole and overlapping 8-byte words), with a difference
// at each position: only the equal text matches, and no prefix does.
TEST(ShortText, EqualOnlyWhenEveryCharacterAndTheLengthAgree) {
    for (size_t n = 0; n <= 26; ++n) {
        std::string text;
        for (size_t k = 0; k < n; ++k) {
            text += static_cast<char>('a' + k);
        }
        EXPECT_TRUE(same_text(text, std::string(text))) << n;
        for (size_t k = 0; k < n; ++k) {
            std::string other = text;
            other[k] = '#';
            EXPECT_FALSE(same_text(text, other)) << n << " at " << k;
            EXPECT_FALSE(same_text(text, text.substr(0, k))) << n << " prefix " << k;
        }
        EXPECT_FALSE(same_text(text, text + 'x')) << n;
    }
}

}  // namespace
}  // namespace vorn::input
