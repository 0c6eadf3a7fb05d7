#pragma once

// Compression functions over whole 64-byte blocks, shared by the digest front
// end and its two paths.

#include <cstddef>
#include <cstdint>

namespace vorn::setup::digest_blocks {

void sha1_portable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
void sha256_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

// x86 SHA extensions; call only when sha_extensions_present() is true.
bool sha_extensions_present();
void sha1_accelerated(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
void sha256_accelerated(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

}  // namespace vorn::setup::digest_blocks
