/*
 * Computes a 64-bit key from a texture's contents and remembers the keys of sixteen textures
 * backed by texture memory. For those, remembered_content_key first searches the memory by full
 * comparison, and only on a miss hashes the texture and stores the result. The memory is shared by
 * the whole process and guarded by a mutex.
 */
#include "gfx/content_key.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace vorn::gfx {

namespace {

constexpr uint64_t key_basis = 0xCBF29CE484222325ull;
constexpr uint64_t byte_prime = 0x100000001B3ull;
constexpr uint64_t word_prime = 0xCAEE32A7D4F6A63ull;
constexpr uint64_t mix_prime = 0x1EFAC7090AEF4A21ull;
constexpr size_t tmem_service_bytes = 512;
constexpr size_t payload_service_texels = 256;

// Least significant byte first; the last byte with its own multiplier.
uint64_t word_step(uint64_t h, uint32_t v) {
    // 0x01020304 goes in as 4, 3 and 2 with byte_prime, then 1 with word_prime; products wrap
    // modulo 2^64.
    h = (h ^ (v & 0xFF)) * byte_prime;
    h = (h ^ ((v >> 8) & 0xFF)) * byte_prime;
    h = (h ^ ((v >> 16) & 0xFF)) * byte_prime;
    return (h ^ (v >> 24)) * word_prime;
}

uint64_t mix(uint64_t h, uint64_t value) { return (h ^ value) * mix_prime; }

// The pointer may be null, but a function it points to must not be empty, since calling an empty
// std::function throws.
void serve(const std::function<void()>* service) {
    if (service != nullptr) {
        (*service)();
    }
}

}  // namespace

uint64_t content_key(const DrawTexture& texture, const std::function<void()>* service) {
    uint64_t h = key_basis;
    h = word_step(h, texture.width);
    h = word_step(h, texture.height);
    h = mix(h, texture.owned ? 1 : 0);
    h = word_step(h, texture.tlut_mode);
    if (!texture.owned) {
        // The inner loop reads whole blocks without a bound of its own, so tmem_bytes must be a
        // multiple of tmem_service_bytes.
        for (size_t block = 0; block < tmem_bytes; block += tmem_service_bytes) {
            serve(service);
            for (size_t i = block; i < block + tmem_service_bytes; ++i) {
                h = mix(h, texture.tmem[i]);
            }
        }
    }
    const TileDescriptor& t = texture.tile;
    // The order is part of the key: each step multiplies, so swapping two fields would change the
    // result.
    for (uint32_t word : {t.format, t.size, t.line, t.tmem, t.palette, t.cms, t.cmt, t.masks, t.maskt, t.shifts,
                          t.shiftt, t.uls, t.ult, t.lrs, t.lrt}) {
        h = word_step(h, word);
    }
    for (size_t i = 0; i < texture.payload.size(); ++i) {
        if (i % payload_service_texels == 0) {
            serve(service);
        }
        const Rgba& texel = texture.payload[i];
        for (int32_t channel : {texel.r, texel.g, texel.b, texel.a}) {
            h = mix(h, static_cast<uint8_t>(channel));
        }
    }
    return h;
}

bool same_contents(const DrawTexture& a, const DrawTexture& b) {
    // The cheap fields come first, so most of the cost, the comparison of texture memory, is paid
    // only when everything else agrees.
    return a.width == b.width && a.height == b.height && a.tile == b.tile && a.owned == b.owned &&
           a.tlut_mode == b.tlut_mode && a.payload == b.payload &&
           std::memcmp(a.tmem.data(), b.tmem.data(), tmem_bytes) == 0;
}

namespace {

// Textures of texture memory with their keys, replaced oldest first.
class KeyMemory {
public:
    // Leaves key untouched on a miss.
    bool find(const DrawTexture& texture, uint64_t& key) {
        std::lock_guard lock(mutex_);
        for (const DrawTexture& known : known_) {
            if (known.width != 0 && same_contents(known, texture)) {
                key = known.key;
                return true;
            }
        }
        return false;
    }

    // Neither owned nor payload is copied, so an entry matches only textures that have the
    // defaults of both.
    void keep(const DrawTexture& texture, uint64_t key) {
        std::lock_guard lock(mutex_);
        DrawTexture& slot = known_[next_];
        // Wraps from 15 to 0, so the seventeenth texture kept replaces the first.
        next_ = (next_ + 1) % known_.size();
        slot.width = texture.width;
        slot.height = texture.height;
        slot.tile = texture.tile;
        slot.tlut_mode = texture.tlut_mode;
        slot.tmem = texture.tmem;
        slot.key = key;
    }

private:
    std::mutex mutex_;
    std::array<DrawTexture, 16> known_{};  // width 0: empty
    size_t next_ = 0;
};

KeyMemory& key_memory() {
    static KeyMemory memory;
    return memory;
}

}  // namespace

uint64_t remembered_content_key(const DrawTexture& texture, const std::function<void()>* service) {
    // A texture of width 0 would look like an empty slot once stored and could not be found again.
    if (texture.owned || texture.width == 0) {
        return content_key(texture, service);
    }
    uint64_t key = 0;
    // The lock is released between find and keep, so hashing and the service calls run without it.
    // Two threads that miss together may store the same texture twice, with equal keys.
    if (!key_memory().find(texture, key)) {
        key = content_key(texture, service);
        key_memory().keep(texture, key);
    }
    return key;
}

}  // namespace vorn::gfx
