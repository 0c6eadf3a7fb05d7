/*
 * Converts in three stages of falling width, with SSE2 blocks of 16 bytes where available, then
 * single words, then leftover bytes, all sharing one running count.
 */
#include "libvrt/src/rom_word_copy.h"

#include <cstring>

#include "guestcore/guest_memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrt {

void copy_big_endian_to_guest(uint8_t* rdram, uint32_t guest_address, const uint8_t* source, size_t size) {
    uint8_t* out = guest_pointer(rdram, guest_address);
    size_t done = 0;
#if defined(__SSE2__)
    // Four words at a time: swap the bytes of every halfword, then the
    // halfwords of every word.
    for (; done + 16 <= size; done += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
        // Bytes 0 1 2 3 become 1 0 3 2 here, and the two shuffles then make them 3 2 1 0.
        __m128i t = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        t = _mm_shufflelo_epi16(t, _MM_SHUFFLE(2, 3, 0, 1));
        t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), t);
    }
#endif
    for (; done + 4 <= size; done += 4) {
        uint32_t word;
        // memcpy allows a source of any alignment.
        std::memcpy(&word, source + done, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + done, &word, 4);
    }
    // Leftover bytes use write_u8, which places each within its native word; a plain copy would
    // put them at the wrong end.
    for (; done < size; ++done) {
        write_u8(rdram, guest_address + static_cast<uint32_t>(done), source[done]);
    }
}

}  // namespace vrt
