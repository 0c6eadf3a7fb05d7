#include "gfx/render_software.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>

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

// Runs `items` items of `job` on the pool's helpers and the calling thread,
// which first runs `first` (may be empty) and serves after each item below
// `served` that it runs.
void run_on_pool(RasterPool& pool, const std::function<void(unsigned)>& job, uint32_t items, uint32_t served,
                 const std::function<void()>& first, const std::function<void()>& service) {
    pool.post(job, items);
    try {
        if (first) {
            first();
        }
        while (const std::optional<uint32_t> item = pool.take_band()) {
            job(*item);
            if (service && *item < served) {
                service();
            }
        }
        pool.wait_helpers(service);
    } catch (...) {
        // The helpers draw into this frame's records and image: no more
        // items, and no return before every helper has finished.
        pool.stop_handing_out();
        pool.wait_helpers({});
        throw;
    }
}

void copy_image(const DrawList& list, uint8_t* target, uint64_t from, uint64_t to) {
    if (from < to) {
        std::memcpy(target + from, list.rdram.data() + from, to - from);
    }
}

// Pieces of a new target that the threads fill after drawing.
constexpr uint64_t copy_piece_bytes = 256 * 1024;

// The bands draw the covered bytes [lo, hi), each first copying its share
// of them from the list's image. Into a target of the image's size they
// draw directly. A new target is sized on the calling thread (which fills
// it with zeros) while the helpers draw into a scratch image; the threads
// then fill the target piece by piece from the list's image and the drawn
// bytes, so that no thread copies the whole image alone.
void draw_banded(const DrawList& list, RenderOutput& output, std::vector<BandResult>& bands, uint64_t lo, uint64_t hi,
                 bool new_target, const std::function<void()>& service, RasterPool& pool,
                 std::atomic<uint32_t>& first_failure) {
    const uint64_t size = list.rdram.size();
    const auto band_total = static_cast<uint32_t>(bands.size());
    const auto columns = std::make_unique<SharedColumnTaps[]>(list.rects.size());
    std::unique_ptr<uint8_t[]> scratch;
    uint8_t* image = output.rdram.data();
    std::function<void()> size_target;
    if (new_target) {
        scratch = std::make_unique_for_overwrite<uint8_t[]>(hi);
        image = scratch.get();
        size_target = [&] {
            output.rdram.clear();
            output.rdram.resize(size);
        };
    }
    const std::function<void(unsigned)> draw = [&](unsigned band) {
        copy_image(list, image, std::max(bands[band].start, lo), std::min(bands[band].end, hi));
        rasterize_band(list, image, size, bands[band], nullptr, first_failure, columns.get());
    };
    run_on_pool(pool, draw, band_total, band_total, size_target, service);
    if (!new_target || first_failure.load() != no_failure) {
        return;  // nothing of a failed render is returned
    }
    const std::function<void(unsigned)> fill = [&](unsigned piece) {
        const uint64_t from = piece * copy_piece_bytes;
        const uint64_t to = std::min(from + copy_piece_bytes, size);
        uint8_t* target = output.rdram.data();
        copy_image(list, target, from, std::min(to, lo));
        const uint64_t drawn_from = std::max(from, lo), drawn_to = std::min(to, hi);
        if (drawn_from < drawn_to) {
            std::memcpy(target + drawn_from, scratch.get() + drawn_from, drawn_to - drawn_from);
        }
        copy_image(list, target, std::max(from, hi), to);
    };
    run_on_pool(pool, fill, static_cast<uint32_t>((size + copy_piece_bytes - 1) / copy_piece_bytes), 0, {}, service);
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
