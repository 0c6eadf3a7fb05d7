#include "gfx/render_software.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "gfx/raster_bounds.h"
#include "gfx/rasterizer.h"
#include "gfx/texel_sampler.h"
#include "gfx/texels.h"

namespace vorn::gfx {

namespace {

// Lists covering fewer pixels are drawn on the calling thread alone.
constexpr uint64_t min_banded_pixels = 4096;
constexpr uint32_t bands_per_thread = 4;

// The covered area and the bytes from the first covered pixel to the end of the last.
struct Survey {
    uint64_t area = 0;
    uint64_t lo = ~uint64_t{0};
    uint64_t hi = 0;
    bool even_targets = true;
};

Survey survey(const DrawList& list) {
    Survey result;
    for (const DrawRect& rect : list.rects) {
        const PixelBounds bounds = raster_bounds(rect);
        if (bounds.empty()) {
            continue;
        }
        result.area += static_cast<uint64_t>(bounds.x1 - bounds.x0) * static_cast<uint64_t>(bounds.y1 - bounds.y0);
        const ByteExtent extent = byte_extent(rect, bounds);
        result.lo = std::min(result.lo, extent.first);
        result.hi = std::max(result.hi, extent.end);
        result.even_targets = result.even_targets && (rect.target.address & 1) == 0;
    }
    return result;
}

bool banded(const Survey& survey, unsigned helpers) {
    return helpers > 0 && survey.area >= min_banded_pixels && survey.even_targets;
}

// Band k of n starts at the even offset lo + (hi - lo) * k / n; the first
// starts at 0 and the last is unbounded.
std::vector<BandResult> split(const Survey& survey, uint32_t n) {
    std::vector<BandResult> bands(n);
    for (uint32_t k = 1; k < n; ++k) {
        const uint64_t boundary = (survey.lo + (survey.hi - survey.lo) * k / n) & ~uint64_t{1};
        bands[k].start = boundary;
        bands[k - 1].end = boundary;
    }
    return bands;
}

void rethrow_chosen_failure(const std::vector<BandResult>& bands) {
    const BandResult* chosen = nullptr;
    for (const BandResult& band : bands) {
        if (band.error && (chosen == nullptr || std::tie(band.error_rect, band.error_stage, band.error_start) <
                                                    std::tie(chosen->error_rect, chosen->error_stage, chosen->error_start))) {
            chosen = &band;
        }
    }
    if (chosen != nullptr) {
        std::rethrow_exception(chosen->error);
    }
}

// The bands' pixels and ranges, sorted by offset and merged so no two touch.
void merge(std::vector<BandResult>& bands, RenderOutput& output) {
    std::vector<WriteRange> all;
    for (BandResult& band : bands) {
        output.pixels_written += band.pixels;
        all.insert(all.end(), band.writes.begin(), band.writes.end());
    }
    const auto by_offset = [](const WriteRange& a, const WriteRange& b) { return a.offset < b.offset; };
    if (!std::is_sorted(all.begin(), all.end(), by_offset)) {
        std::sort(all.begin(), all.end(), by_offset);
    }
    for (const WriteRange& range : all) {
        if (!output.writes.empty()) {
            WriteRange& last = output.writes.back();
            const uint64_t last_end = uint64_t{last.offset} + last.length;
            if (range.offset <= last_end) {
                last.length = static_cast<uint32_t>(std::max(last_end, uint64_t{range.offset} + range.length) - last.offset);
                continue;
            }
        }
        output.writes.push_back(range);
    }
}

// The image that the bands of a render draw into. A target of the image's
// size takes only the covered bytes [lo, hi), each band copying its share
// from the list's image before drawing it. A new target is sized on the
// calling thread (which fills it with zeros) while the helpers draw: a band
// begun before that draws into a scratch image and moves its bytes over
// once the target is there, by itself or by the calling thread, whichever
// comes second; after the bands, the threads copy the rest of the list's
// image in pieces, so that no thread copies the whole image alone.
class BandImage {
public:
    BandImage(const DrawList& list, std::vector<uint8_t>& target, bool new_target, uint64_t lo, uint64_t hi,
              const std::vector<BandResult>& bands)
        : list_(list), target_(target), lo_(lo), hi_(hi), bands_(bands) {
        if (new_target) {
            scratch_ = std::make_unique_for_overwrite<uint8_t[]>(hi);
            parked_ = std::make_unique<std::atomic<uint8_t>[]>(bands.size());
            pieces_ = static_cast<uint32_t>((list.rdram.size() - (hi - lo) + piece_bytes - 1) / piece_bytes);
        } else {
            data_ = target.data();
            state_.store(sized);
        }
    }

    uint32_t pieces() const { return pieces_; }

    // On the calling thread, before it takes any band.
    void size_target() {
        if (state_.load() == sized) {
            return;
        }
        try {
            target_.clear();
            target_.resize(list_.rdram.size());
        } catch (...) {
            state_.store(abandoned);
            state_.notify_all();
            throw;
        }
        data_ = target_.data();
        state_.store(sized);
        state_.notify_all();
        for (size_t band = 0; band < bands_.size(); ++band) {
            move_parked(band);
        }
    }

    // Draws the band into the target, or into the scratch image while the
    // target is not sized yet.
    void draw(uint32_t band, BandResult& result, std::atomic<uint32_t>& first_failure, SharedColumnTaps* columns) {
        const bool sized_first = state_.load() == sized;
        uint8_t* image = sized_first ? data_ : scratch_.get();
        const auto [from, to] = covered(band);
        copy(image, from, to);
        rasterize_band(list_, image, list_.rdram.size(), result, nullptr, first_failure, columns);
        if (!sized_first) {
            parked_[band].store(parked);
            if (state_.load() == sized) {
                move_parked(band);
            }
        }
    }

    // Piece p of the bytes outside [lo, hi), counted as if those were cut out.
    void copy_piece(uint32_t p) {
        state_.wait(sizing);
        if (state_.load() != sized) {
            return;
        }
        const uint64_t outside = list_.rdram.size() - (hi_ - lo_);
        const uint64_t from = uint64_t{p} * piece_bytes;
        const uint64_t to = std::min(from + piece_bytes, outside);
        copy(data_, from, std::min(to, lo_));
        copy(data_, std::max(from, lo_) + (hi_ - lo_), to + (hi_ - lo_));
    }

private:
    static constexpr uint64_t piece_bytes = 256 * 1024;
    enum : uint32_t { sizing, sized, abandoned };
    enum : uint8_t { unparked, parked, moved };

    std::pair<uint64_t, uint64_t> covered(size_t band) const {
        return {std::max(bands_[band].start, lo_), std::min(bands_[band].end, hi_)};
    }
    void copy(uint8_t* image, uint64_t from, uint64_t to) const {
        if (from < to) {
            std::memcpy(image + from, list_.rdram.data() + from, to - from);
        }
    }
    void move_parked(size_t band) {
        uint8_t expected = parked;
        if (parked_[band].compare_exchange_strong(expected, moved)) {
            const auto [from, to] = covered(band);
            if (from < to) {
                std::memcpy(data_ + from, scratch_.get() + from, to - from);
            }
        }
    }

    const DrawList& list_;
    std::vector<uint8_t>& target_;
    const uint64_t lo_, hi_;
    const std::vector<BandResult>& bands_;
    std::unique_ptr<uint8_t[]> scratch_;
    std::unique_ptr<std::atomic<uint8_t>[]> parked_;
    uint32_t pieces_ = 0;
    uint8_t* data_ = nullptr;  // the target's bytes once sized
    std::atomic<uint32_t> state_{sizing};
};

void draw_banded(const DrawList& list, RenderOutput& output, std::vector<BandResult>& bands, uint64_t lo, uint64_t hi,
                 bool new_target, const std::function<void()>& service, RasterPool& pool,
                 std::atomic<uint32_t>& first_failure) {
    const auto band_total = static_cast<uint32_t>(bands.size());
    const auto columns = std::make_unique<SharedColumnTaps[]>(list.rects.size());
    BandImage image(list, output.rdram, new_target, lo, hi, bands);
    const std::function<void(unsigned)> job = [&](unsigned item) {
        if (item < band_total) {
            image.draw(item, bands[item], first_failure, columns.get());
        } else {
            image.copy_piece(item - band_total);
        }
    };
    pool.post(job, band_total + image.pieces());
    try {
        image.size_target();
        while (const std::optional<uint32_t> item = pool.take_band()) {
            job(*item);
            if (service && *item < band_total) {
                service();
            }
        }
        pool.wait_helpers(service);
    } catch (...) {
        // The helpers draw into this frame's records and image: no more
        // bands, and no return before every helper has finished.
        pool.stop_handing_out();
        pool.wait_helpers({});
        throw;
    }
}

}  // namespace

uint32_t band_count(const DrawList& list, unsigned helpers) {
    return banded(survey(list), helpers) ? helpers * bands_per_thread + bands_per_thread : 1;
}

RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool) {
    return render_software(list, service, pool, std::vector<uint8_t>());
}

RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool,
                             std::vector<uint8_t>&& target) {
    RenderOutput output;
    const Survey area = survey(list);
    const uint64_t size = list.rdram.size();
    const bool whole = target.size() != size;
    output.rdram = std::move(target);
    // Drawing reads and writes only the bytes between the first and the
    // last covered pixel; they start as the list's image.
    const uint64_t lo = std::min(area.lo, size);
    const uint64_t hi = std::max(lo, std::min(area.hi, size));
    std::atomic<uint32_t> first_failure{no_failure};
    std::vector<BandResult> bands;
    const unsigned helpers = pool != nullptr ? pool->helpers() : 0;
    if (!banded(area, helpers)) {
        if (whole) {
            output.rdram = list.rdram;
        } else if (lo < hi) {
            std::memcpy(output.rdram.data() + lo, list.rdram.data() + lo, hi - lo);
        }
        bands.resize(1);
        rasterize_band(list, output, bands[0], service ? &service : nullptr, first_failure);
    } else {
        bands = split(area, helpers * bands_per_thread + bands_per_thread);
        draw_banded(list, output, bands, lo, hi, whole, service, *pool, first_failure);
    }
    rethrow_chosen_failure(bands);
    merge(bands, output);
    return output;
}

namespace {

// Every 16-bit pixel decoded once into its four output bytes, so an export is
// one table read per pixel: the frame fetch exports a whole image per frame.
const std::array<uint32_t, 65536>& rgba16_bytes() {
    static const auto table = [] {
        std::array<uint32_t, 65536> bytes{};
        for (uint32_t raw = 0; raw < bytes.size(); ++raw) {
            const Rgba colour = decode_rgba16(raw);
            const uint8_t channels[4] = {static_cast<uint8_t>(colour.r), static_cast<uint8_t>(colour.g),
                                         static_cast<uint8_t>(colour.b), static_cast<uint8_t>(colour.a)};
            std::memcpy(&bytes[raw], channels, 4);
        }
        return bytes;
    }();
    return table;
}

}  // namespace

std::vector<uint8_t> export_rgba16_target(RdramView image, const ColorTarget& target, unsigned rows) {
    if (target.format != 0 || target.size != 2 || target.width < 1 || target.width > 1024 || rows < 1 ||
        rows > 1024) {
        throw std::runtime_error("Only bounded RGBA16 target export is supported");
    }
    const std::array<uint32_t, 65536>& table = rgba16_bytes();
    std::vector<uint8_t> pixels(static_cast<size_t>(rows) * target.width * 4);
    uint8_t* out = pixels.data();
    for (uint32_t y = 0; y < rows; ++y) {
        const uint64_t row = target.address + uint64_t{y} * target.width * 2;
        if (row + uint64_t{target.width} * 2 > image.size) {
            throw std::runtime_error("Texture read outside RDRAM");
        }
        for (uint32_t x = 0; x < target.width; ++x) {
            const uint8_t* bytes = image.data + row + 2 * x;
            std::memcpy(out, &table[uint32_t{bytes[0]} << 8 | bytes[1]], 4);
            out += 4;
        }
    }
    return pixels;
}

}  // namespace vorn::gfx
