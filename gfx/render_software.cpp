#include "gfx/render_software.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "gfx/raster_bounds.h"
#include "gfx/rasterizer.h"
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

// Gives the bytes of [first, end) that lie in the band the list's image.
void take_image(const DrawList& list, RenderOutput& output, const BandResult& band, uint64_t first, uint64_t end) {
    first = std::max(first, band.start);
    end = std::min(end, band.end);
    if (first < end) {
        std::memcpy(output.rdram.data() + first, list.rdram.data() + first, end - first);
    }
}

// Each band starts from the list's image where it draws: a pixel's bytes lie
// in one band, so the band that draws them copies them too, on the thread
// that is about to read them.
void draw_banded(const DrawList& list, RenderOutput& output, std::vector<BandResult>& bands, uint64_t first,
                 uint64_t end, const std::function<void()>& service, RasterPool& pool,
                 std::atomic<uint32_t>& first_failure) {
    const std::function<void(unsigned)> job = [&](unsigned band) {
        take_image(list, output, bands[band], first, end);
        rasterize_band(list, output, bands[band], nullptr, first_failure);
    };
    pool.post(job, static_cast<uint32_t>(bands.size()));
    try {
        while (const std::optional<uint32_t> band = pool.take_band()) {
            job(*band);
            if (service) {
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
    return render_software(list, service, pool, std::vector<uint8_t>(list.rdram));
}

RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool,
                             std::vector<uint8_t>&& target) {
    RenderOutput output;
    const Survey area = survey(list);
    output.rdram = std::move(target);
    // Drawing reads and writes only the bytes between the first and the last
    // covered pixel; they start as the list's image.
    uint64_t first = 0;
    uint64_t end = 0;
    if (output.rdram.size() != list.rdram.size()) {
        output.rdram = list.rdram;
    } else if (area.lo < area.hi) {
        first = area.lo;
        end = std::min<uint64_t>(area.hi, list.rdram.size());
    }
    std::atomic<uint32_t> first_failure{no_failure};
    std::vector<BandResult> bands;
    const unsigned helpers = pool != nullptr ? pool->helpers() : 0;
    if (!banded(area, helpers)) {
        bands.resize(1);
        take_image(list, output, bands[0], first, end);
        rasterize_band(list, output, bands[0], service ? &service : nullptr, first_failure);
    } else {
        bands = split(area, helpers * bands_per_thread + bands_per_thread);
        draw_banded(list, output, bands, first, end, service, *pool, first_failure);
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
