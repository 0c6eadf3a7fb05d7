// Plain C++ compression functions of SHA-1 and SHA-256, fully unrolled with
// rotating variable names so that no round moves registers around.

#include <bit>
#include <cstring>

#include "setup/digest_blocks.h"

namespace vorn::setup::digest_blocks {

namespace {

// Both rotations need n between 1 and 31, since shifting a 32-bit value by 32 is undefined.
inline std::uint32_t rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t ror(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// One 32-bit load, also where the optimizer would not merge four byte loads
// (sanitizer builds at -O1 then check one access instead of four).
inline std::uint32_t load_be(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    // Both algorithms read message words big-endian: bytes 01 02 03 04 must become 0x01020304.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    return word;
}

}  // namespace

// Carries the five chaining words in locals across the blocks and stores them once at the end; a
// count of zero leaves the state as it was.
void sha1_portable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; count > 0; --count, blocks += 64) {
        // Sixteen slots are enough for the whole schedule, because round i needs nothing older
        // than word i - 16, the one it overwrites. Round 16 combines slots 13, 8, 2 and 0 and
        // stores the result in slot 0.
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be(blocks + 4 * i);
        const std::uint32_t sa = a, sb = b, sc = c, sd = d, se = e;

// The message word of round i: the block's own words first, then the schedule.
#define VORN_SHA1_W(i)                                                                                     \
    ((i) < 16 ? w[(i)&15]                                                                                  \
              : (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))
// The message word macro may appear just once in here, as it writes to w from round 16 on. x is
// rotated last because f needs its old value.
#define VORN_SHA1_ROUND(f, k, v, x, y, z, t, i) \
    t += (f) + VORN_SHA1_W(i) + (k) + rol(v, 5); \
    x = rol(x, 30);
// Picks the bits of y where x is 1 and those of z where x is 0.
#define VORN_SHA1_F0(x, y, z) ((x & (y ^ z)) ^ z)
#define VORN_SHA1_F1(x, y, z) (x ^ y ^ z)
#define VORN_SHA1_F2(x, y, z) (((x | y) & z) | (x & y))
// The variable just summed into (e, then d, c, b, a) takes the first role in the next round. After
// five rounds the names are back in place, so groups of five can be chained.
#define VORN_SHA1_FIVE(F, k, i)                                 \
    VORN_SHA1_ROUND(F(b, c, d), k, a, b, c, d, e, i)            \
    VORN_SHA1_ROUND(F(a, b, c), k, e, a, b, c, d, (i) + 1)      \
    VORN_SHA1_ROUND(F(e, a, b), k, d, e, a, b, c, (i) + 2)      \
    VORN_SHA1_ROUND(F(d, e, a), k, c, d, e, a, b, (i) + 3)      \
    VORN_SHA1_ROUND(F(c, d, e), k, b, c, d, e, a, (i) + 4)
#define VORN_SHA1_TWENTY(F, k, i) \
    VORN_SHA1_FIVE(F, k, i) VORN_SHA1_FIVE(F, k, (i) + 5) VORN_SHA1_FIVE(F, k, (i) + 10) VORN_SHA1_FIVE(F, k, (i) + 15)

        VORN_SHA1_TWENTY(VORN_SHA1_F0, 0x5A827999u, 0)
        VORN_SHA1_TWENTY(VORN_SHA1_F1, 0x6ED9EBA1u, 20)
        VORN_SHA1_TWENTY(VORN_SHA1_F2, 0x8F1BBCDCu, 40)
        VORN_SHA1_TWENTY(VORN_SHA1_F1, 0xCA62C1D6u, 60)

#undef VORN_SHA1_TWENTY
#undef VORN_SHA1_FIVE
#undef VORN_SHA1_F2
#undef VORN_SHA1_F1
#undef VORN_SHA1_F0
#undef VORN_SHA1_ROUND
#undef VORN_SHA1_W

        a += sa, b += sb, c += sc, d += sd, e += se;
    }
    state[0] = a, state[1] = b, state[2] = c, state[3] = d, state[4] = e;
}

void sha256_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = load_be(blocks + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Sums wrap modulo 2^32 as the algorithm requires. w[16], for one, comes from w[0],
            // w[1], w[9] and w[14].
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// Changes only d and h, which become the next round's e and a; the calls below shift the argument
// names by one instead of copying values.
#define VORN_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                      \
    {                                                                                                     \
        const std::uint32_t t1 =                                                                          \
            h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + (g ^ (e & (f ^ g))) + sha256_k[i] + w[i];         \
        d += t1;                                                                                          \
        h = t1 + (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) | (c & (a | b)));                       \
    }
        // Eight rounds bring each name back to its own role, so the loop body can repeat
        // unchanged.
        for (int i = 0; i < 64; i += 8) {
            VORN_SHA256_ROUND(a, b, c, d, e, f, g, h, i)
            VORN_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1)
            VORN_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2)
            VORN_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3)
            VORN_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4)
            VORN_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5)
            VORN_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6)
            VORN_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7)
        }
#undef VORN_SHA256_ROUND

        // Adding the previous state chains the blocks, so they must be processed in order.
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

}  // namespace vorn::setup::digest_blocks
