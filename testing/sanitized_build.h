// Whether this test binary was built with a sanitizer that checks every
// memory access (address or thread): such builds run memory-heavy tests many
// times slower, and tests that draw hundreds of random cases take a smaller
// sample there. The build says so (VORN_SANITIZED_BUILD), because the
// compilers disagree on how to ask: GCC defines __SANITIZE_ADDRESS__, clang
// only answers __has_feature(address_sanitizer).
#pragma once

namespace vorn::testing {

#if defined(VORN_SANITIZED_BUILD) && VORN_SANITIZED_BUILD
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace vorn::testing
