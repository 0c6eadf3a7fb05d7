// Test scenes for the game UI code: set guest values (big-endian, as the game
// sees them) at guest addresses of either a big-endian RDRAM snapshot or live
// guest memory, and build the game records the rules read.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "desktop/game/game_revision.h"
#include "desktop/game/snapshot_reader.h"
#include "guestcore/guest_memory.h"

namespace vorn::desktop::game::testing {

namespace rv = revision;

struct WidgetFields {
    uint32_t next = 0;
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t flags = 0;
    uint16_t slot = 0;
    uint32_t handler = 0;
    uint32_t type = 0;
    uint32_t focused = 0;
    uint32_t first_child = 0;
};

class GuestScene {
public:
    using ByteWriter = std::function<void(uint32_t address, uint8_t value)>;
    explicit GuestScene(ByteWriter write) : write_(std::move(write)) {}

    void u8(uint32_t address, uint8_t value) { write_(address, value); }
    void u16(uint32_t address, uint16_t value) {
        u8(address, static_cast<uint8_t>(value >> 8));
        u8(address + 1, static_cast<uint8_t>(value));
    }
    void s16(uint32_t address, int16_t value) { u16(address, static_cast<uint16_t>(value)); }
    void u32(uint32_t address, uint32_t value) {
        u16(address, static_cast<uint16_t>(value >> 16));
        u16(address + 2, static_cast<uint16_t>(value));
    }
    void f32(uint32_t address, float value) { u32(address, std::bit_cast<uint32_t>(value)); }

    void widget(uint32_t address, const WidgetFields& w) {
        u32(address + 0, w.next);
        s16(address + 4, w.x0);
        s16(address + 6, w.y0);
        s16(address + 8, w.x1);
        s16(address + 10, w.y1);
        u32(address + 24, w.flags);
        u16(address + 32, w.slot);
        u32(address + 44, w.type);
        u32(address + 48, w.handler);
        u32(address + 64, w.focused);
        u32(address + 68, w.first_child);
    }

    // Play on the game screen with nothing in front of it.
    void in_game() { u16(rv::screen_mode, rv::screen_in_game); }
    void menus(uint32_t page) {
        u16(rv::screen_mode, rv::screen_menus);
        u32(rv::menu_page, page);
    }

    // A minimap that passes every range check.
    void minimap() {
        in_game();
        u8(rv::minimap_shown, 1);
        s16(rv::minimap_x0, 10);
        s16(rv::minimap_y0, 150);
        s16(rv::minimap_x1, 90);
        s16(rv::minimap_y1, 230);
        u16(rv::minimap_scale_x, 64);
        u16(rv::minimap_scale_y, 64);
        u16(rv::minimap_size_x, 2);
        u16(rv::minimap_shift, 2);
        u16(rv::minimap_size_y, 32);
        u16(rv::minimap_limit_x, 320);
        u16(rv::minimap_limit_y, 240);
    }

    // A game object with an owner and a type.
    void object(uint32_t address, uint8_t owner, uint16_t type) {
        u8(address + rv::object_owner, owner);
        u16(address + rv::object_type, type);
    }
    // The player's selection: count and the selected objects (first one also
    // as the first-selected pointer).
    void selection(uint32_t owner, const std::vector<uint32_t>& objects) {
        u32(rv::player_owner, owner);
        u8(rv::selection_count, static_cast<uint8_t>(objects.size()));
        u32(rv::first_selected, objects.empty() ? 0 : objects[0]);
        for (size_t i = 0; i < objects.size(); ++i) {
            u32(rv::selected_objects + 4 * static_cast<uint32_t>(i), objects[i]);
        }
    }
    void type_flags(uint16_t type, uint8_t byte2, uint8_t byte3) {
        u8(rv::type_flags + 4u * type + 2, byte2);
        u8(rv::type_flags + 4u * type + 3, byte3);
    }

private:
    ByteWriter write_;
};

// An 8 MiB big-endian snapshot, zero-filled.
struct SnapshotScene : GuestScene {
    explicit SnapshotScene(size_t size = snapshot_size)
        : GuestScene([this](uint32_t address, uint8_t value) {
              const size_t offset = address - kseg0;
              if (offset < bytes.size()) {
                  bytes[offset] = value;
              }
          }),
          bytes(size, 0) {}
    SnapshotScene(const SnapshotScene&) = delete;
    SnapshotScene& operator=(const SnapshotScene&) = delete;
    std::span<const uint8_t> view() const { return bytes; }
    std::vector<uint8_t> bytes;
};

// Live guest memory (native words).
inline GuestScene live_scene(uint8_t* rdram) {
    return GuestScene([rdram](uint32_t address, uint8_t value) { vrt::write_u8(rdram, address, value); });
}

}  // namespace vorn::desktop::game::testing
