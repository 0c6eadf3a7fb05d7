/*
 * Computes one-shot SHA-1 and SHA-256 digests, leaving the block compression to one of two
 * interchangeable functions. Each digest call copies the standard's initial words into a local
 * state, has hash_message run the compression over the data and its padding, and writes the state
 * out as big-endian bytes. The overloads without a path take best_path(), whose processor check
 * runs once and is then remembered.
 */
#include "setup/digest.h"

#include <cstring>
#include <stdexcept>

#include "setup/digest_blocks.h"

namespace vorn::setup {

namespace {

using BlockFunction1 = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

constexpr std::uint32_t sha1_initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr std::uint32_t sha256_initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Compresses every whole block in place, then the padded tail (one or two blocks).
template <std::size_t Words>
void hash_message(std::uint32_t (&state)[Words], ByteSpan bytes, BlockFunction1 compress) {
    const std::size_t whole = bytes.size() / 64;
    if (whole > 0) compress(state, bytes.data(), whole);
    const std::size_t rest = bytes.size() % 64;
    std::uint8_t tail[128] = {};
    if (rest > 0) std::memcpy(tail, bytes.data() + whole * 64, rest);
    tail[rest] = 0x80;
    // The 0x80 marker and the 8-byte length take 9 bytes: 55 leftover bytes still fit one block,
    // while 56 need 65 and spill into a second. An empty message gives one block with just the
    // marker and a zero length.
    const std::size_t tail_size = rest + 9 > 64 ? 128 : 64;
    const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
    // The length in bits goes last, big-endian: k = 0 puts its lowest byte at the very end.
    for (int k = 0; k < 8; ++k) tail[tail_size - 1 - k] = static_cast<std::uint8_t>(bit_length >> (8 * k));
    compress(state, tail, tail_size / 64);
}

template <std::size_t Words>
std::array<std::uint8_t, Words * 4> big_endian_bytes(const std::uint32_t (&state)[Words]) {
    std::array<std::uint8_t, Words * 4> digest{};
    for (std::size_t k = 0; k < Words; ++k) {
        // Shifting makes 0x67452301 come out as 67 45 23 01 whatever the machine's byte order.
        for (std::size_t b = 0; b < 4; ++b) digest[k * 4 + b] = static_cast<std::uint8_t>(state[k] >> (24 - 8 * b));
    }
    return digest;
}

template <std::size_t N>
std::string hex_text(const std::array<std::uint8_t, N>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(N * 2);
    for (std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

BlockFunction1 sha1_blocks(DigestPath path) {
    if (path == DigestPath::portable) return digest_blocks::sha1_portable;
    // Checked here because the accelerated function does not test the processor itself.
    if (!accelerated_digests_available()) throw std::logic_error("SHA extensions are not available");
    return digest_blocks::sha1_accelerated;
}

BlockFunction1 sha256_blocks(DigestPath path) {
    if (path == DigestPath::portable) return digest_blocks::sha256_portable;
    if (!accelerated_digests_available()) throw std::logic_error("SHA extensions are not available");
    return digest_blocks::sha256_accelerated;
}

DigestPath best_path() {
    static const DigestPath path = accelerated_digests_available() ? DigestPath::accelerated : DigestPath::portable;
    return path;
}

}  // namespace

bool accelerated_digests_available() {
    static const bool present = digest_blocks::sha_extensions_present();
    return present;
}

Sha1Digest sha1_digest(ByteSpan bytes, DigestPath path) {
    std::uint32_t state[5];
    std::memcpy(state, sha1_initial, sizeof state);
    hash_message(state, bytes, sha1_blocks(path));
    return big_endian_bytes(state);
}

Sha256Digest sha256_digest(ByteSpan bytes, DigestPath path) {
    std::uint32_t state[8];
    std::memcpy(state, sha256_initial, sizeof state);
    hash_message(state, bytes, sha256_blocks(path));
    return big_endian_bytes(state);
}

Sha1Digest sha1_digest(ByteSpan bytes) { return sha1_digest(bytes, best_path()); }
Sha256Digest sha256_digest(ByteSpan bytes) { return sha256_digest(bytes, best_path()); }
std::string sha1_hex(ByteSpan bytes) { return hex_text(sha1_digest(bytes)); }
std::string sha256_hex(ByteSpan bytes) { return hex_text(sha256_digest(bytes)); }

}  // namespace vorn::setup
