#include "shell/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vorn::shell {

std::string number_text(double x) {
    std::array<char, 64> buffer{};
    std::to_chars_result result;
    if (!std::isnan(x) && x == std::trunc(x) && std::fabs(x) < 1e15) {
        // Negative zero reads as 0.
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<int64_t>(x));
    } else {
        // to_chars with a precision formats as printf's %g does in the "C" locale.
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::general, 14);
    }
    return std::string(buffer.data(), result.ptr);
}

}  // namespace vorn::shell
