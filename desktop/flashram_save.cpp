// The durable write of the FlashRAM image: the new image goes to
// "<save>.pending" (created anew, never through what stands at that name),
// reaches the disk, is read back and compared, and then replaces the save
// in one rename whose folder entry is flushed too. A crash at any moment
// leaves the save as the old or the new complete image.
#include <stdexcept>

#include "desktop/flashram.h"
#include "files/files.h"

namespace vorn::desktop {

void FlashRam::save(Image image, const PendingCallback& on_pending) {
    if (save_path_.empty()) {
        // Without a loaded path the pending file would land in the working folder.
        throw std::invalid_argument("FlashRAM save path is empty");
    }
    files::write_durably(save_path_, image,
                         {.temp_suffix = ".pending", .verify = true, .on_written = on_pending, .permissions = 0644});
}

}  // namespace vorn::desktop
