/*
 * Draws the rects of a list into one band, in list order, and records the first failure. Bands
 * share only the lowest failing index through first_failure, which has to start no lower than the
 * last rect's index or rects would be skipped.
 */
#include "gfx/rasterizer.h"

#include "gfx/band_writer.h"
#include "gfx/rect_raster.h"

namespace vorn::gfx {

namespace {

// Lowers the shared first failure to `rect` unless it is lower already.
void lower_first_failure(std::atomic<uint32_t>& first_failure, uint32_t rect) {
    // A failed exchange reloads seen, so the loop ends once the stored index is no higher.
    // Failures at 5 and 3 leave 3 in either order.
    uint32_t seen = first_failure.load();
    while (rect < seen && !first_failure.compare_exchange_weak(seen, rect)) {
    }
}

}  // namespace

void rasterize_band(const DrawList& list, RenderOutput& output, BandResult& band,
                    const std::function<void()>* service, std::atomic<uint32_t>& first_failure,
                    SharedColumnTaps* shared_columns) {
    rasterize_band(list, output.rdram.data(), output.rdram.size(), band, service, first_failure, shared_columns);
}

void rasterize_band(const DrawList& list, uint8_t* image, uint64_t image_size, BandResult& band,
                    const std::function<void()>* service, std::atomic<uint32_t>& first_failure,
                    SharedColumnTaps* shared_columns) {
    BandWriter writer(band);
    for (size_t i = 0; i < list.rects.size(); ++i) {
        const auto index = static_cast<uint32_t>(i);
        // Strictly lower: after a failure at 5 this band still draws up to rect 5, since it may
        // hold an earlier failure.
        if (first_failure.load() < index) {
            break;
        }
        if (service != nullptr) {
            (*service)();
        }
        // Tells the catch block whether setting up the rect (0) or drawing it (1) threw.
        uint32_t stage = 0;
        try {
            RectRaster raster(list, list.rects[i]);
            stage = 1;
            raster.draw(image, image_size, band, writer, service,
                        shared_columns != nullptr ? &shared_columns[i] : nullptr);
        } catch (...) {
            // The early return skips the flush after the loop, so it is done here.
            writer.flush();
            band.error = std::current_exception();
            band.error_start = band.start;
            band.error_stage = stage;
            band.error_rect = index;
            lower_first_failure(first_failure, index);
            return;
        }
    }
    writer.flush();
}

}  // namespace vorn::gfx
