#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn::setup {

using ByteSpan = std::span<const std::uint8_t>;
using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

inline ByteSpan as_byte_span(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One-shot SHA-1 / SHA-256 (FIPS 180-4) of bytes held in memory. The x86 SHA
// instructions are used when the processor has them; results never differ.
Sha1Digest sha1_digest(ByteSpan bytes);
Sha256Digest sha256_digest(ByteSpan bytes);

// The digests as lowercase hexadecimal text (40 and 64 characters).
std::string sha1_hex(ByteSpan bytes);
std::string sha256_hex(ByteSpan bytes);
inline std::string sha1_hex(std::string_view bytes) { return sha1_hex(as_byte_span(bytes)); }
inline std::string sha256_hex(std::string_view bytes) { return sha256_hex(as_byte_span(bytes)); }

// The two ways of computing the digests, for tests and benchmarks.
enum class DigestPath { portable, accelerated };
bool accelerated_digests_available();
// Throws std::logic_error when the accelerated path is asked for but not available.
Sha1Digest sha1_digest(ByteSpan bytes, DigestPath path);
Sha256Digest sha256_digest(ByteSpan bytes, DigestPath path);

}  // namespace vorn::setup
