// SHA-1 and SHA-256 compression with the x86 SHA extensions. Only these
// functions are compiled for them; the caller checks the processor first.

#include "setup/digest_blocks.h"

#include <cstdlib>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VORN_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#endif

namespace vorn::setup::digest_blocks {

#if defined(__x86_64__) || defined(__i386__)

// Needs all three feature bits, because the compression also uses SSSE3 shuffles and SSE4.1 blends
// and extracts. A processor without CPUID leaf 7 counts as lacking them.
bool sha_extensions_present() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

namespace {

// The four 16-byte words of a 64-byte block, each reordered by byte_swap.
VORN_SHA_TARGET inline void load_block(__m128i (&msg)[4], const std::uint8_t* block, __m128i byte_swap) {
    for (int k = 0; k < 4; ++k) {
        msg[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k)), byte_swap);
    }
}

// One group of four SHA-1 rounds; G is the group number (0 to 19).
template <int G>
VORN_SHA_TARGET inline void sha1_group(__m128i& abcd, __m128i (&e)[2], __m128i (&msg)[4]) {
    // The msg slots serve as a ring. The words of group 4, for instance, form in slot 0: sha1msg1
    // in group 1, the XOR in group 2, sha1msg2 in group 3. The bounds on G stop this work once
    // group 19 has its words.
    __m128i& current = msg[G % 4];
    __m128i& e_in = e[G % 2];
    if constexpr (G == 0) {
        e_in = _mm_add_epi32(e_in, current);
    } else {
        // e_in holds abcd from before the previous group, and its A rotated by 30 is the current
        // E. Group 0 gets E itself and so just adds.
        e_in = _mm_sha1nexte_epu32(e_in, current);
    }
    // Saved before the rounds change abcd, since the next group derives its E from this A.
    e[(G + 1) % 2] = abcd;
    if constexpr (G >= 3 && G <= 18) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], current);
    // G / 5 selects the round function and constant: groups 0 to 4, which are rounds 0 to 19, use
    // selector 0.
    abcd = _mm_sha1rnds4_epu32(abcd, e_in, G / 5);
    if constexpr (G >= 1 && G <= 16) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], current);
    if constexpr (G >= 2 && G <= 17) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], current);
}

template <int... G>
VORN_SHA_TARGET inline void sha1_all_groups(__m128i& abcd, __m128i (&e)[2], __m128i (&msg)[4],
                                            std::integer_sequence<int, G...>) {
    (sha1_group<G>(abcd, e, msg), ...);
}

// One group of four SHA-256 rounds; G is the group number (0 to 15).
template <int G>
VORN_SHA_TARGET inline void sha256_group(__m128i& state0, __m128i& state1, __m128i (&msg)[4]) {
    __m128i& current = msg[G % 4];
    // The aligned load requires sha256_k to lie on a 16-byte boundary.
    __m128i m = _mm_add_epi32(current, _mm_load_si128(reinterpret_cast<const __m128i*>(&sha256_k[4 * G])));
    // Does two rounds with the low two words of m and returns the new ABEF, while the old ABEF now
    // serves as CDGH. The variables thus swap roles here and swap back in the second call, which
    // takes the upper two words.
    state1 = _mm_sha256rnds2_epu32(state1, state0, m);
    if constexpr (G >= 3 && G <= 14) {
        __m128i& next = msg[(G + 1) % 4];
        // Adds the words seven places back: for w[16..19] these are w[9..12], spread over two
        // slots. It must happen before sha256msg1 below overwrites the older slot.
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, msg[(G + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
    }
    m = _mm_shuffle_epi32(m, 0x0E);
    state0 = _mm_sha256rnds2_epu32(state0, state1, m);
    if constexpr (G >= 1 && G <= 12) msg[(G + 3) % 4] = _mm_sha256msg1_epu32(msg[(G + 3) % 4], current);
}

template <int... G>
VORN_SHA_TARGET inline void sha256_all_groups(__m128i& state0, __m128i& state1, __m128i (&msg)[4],
                                              std::integer_sequence<int, G...>) {
    (sha256_group<G>(state0, state1, msg), ...);
}

}  // namespace

VORN_SHA_TARGET void sha1_accelerated(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
    // Reverses all 16 bytes, which puts the first message word in the top lane, where the SHA-1
    // instructions expect it.
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcd_saved = abcd;
        const __m128i e_saved = e0;
        __m128i msg[4];
        load_block(msg, blocks, byte_swap);
        __m128i e[2] = {e0, _mm_setzero_si128()};
        sha1_all_groups(abcd, e, msg, std::make_integer_sequence<int, 20>{});
        // After group 19, e[0] holds abcd from before the last four rounds; this rotates its A
        // into the final E and adds the E saved at the block's start.
        e0 = _mm_sha1nexte_epu32(e[0], e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

VORN_SHA_TARGET void sha256_accelerated(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
    // Swaps the bytes within each word but keeps the word order, unlike the SHA-1 mask, because
    // the SHA-256 instructions want the first word lowest.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The round instruction wants the state as ABEF and CDGH, named from the highest lane down, so
    // the words are regrouped once here and put back in memory order after the last block.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i state0 = _mm_alignr_epi8(cdab, efgh, 8);     // ABEF
    __m128i state1 = _mm_blend_epi16(efgh, cdab, 0xF0);  // CDGH
    for (; count > 0; --count, blocks += 64) {
        const __m128i saved0 = state0;
        const __m128i saved1 = state1;
        __m128i msg[4];
        load_block(msg, blocks, byte_swap);
        sha256_all_groups(state0, state1, msg, std::make_integer_sequence<int, 16>{});
        state0 = _mm_add_epi32(state0, saved0);
        state1 = _mm_add_epi32(state1, saved1);
    }
    const __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(state1, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#else

bool sha_extensions_present() { return false; }
void sha1_accelerated(std::uint32_t*, const std::uint8_t*, std::size_t) { std::abort(); }
void sha256_accelerated(std::uint32_t*, const std::uint8_t*, std::size_t) { std::abort(); }

#endif

}  // namespace vorn::setup::digest_blocks
