/*
 * Reads game memory to work out what a button press at the cursor would act on, and returns either
 * a filled state or an empty one. Screen and flag tests come first, then the target pointer, the
 * selection limits and the cursor position; failing any of them drops the whole result. Nothing is
 * written to the guest.
 */
#include "desktop/game/cursor_pick.h"

namespace vorn::desktop::game {

namespace {

constexpr uint32_t button_a = 0x8000;
constexpr uint32_t button_b = 0x4000;
constexpr uint32_t neutral_owner = 11;

bool valid_object(uint32_t object) {
    return valid_aligned_pointer(object, revision::object_last);
}

uint8_t owner_of(const LiveGuest& guest, uint32_t object) {
    return guest.u8(through_pointer(object, revision::object_owner));
}

uint16_t type_of(const LiveGuest& guest, uint32_t object) {
    return guest.u16(through_pointer(object, revision::object_type));
}

// Byte `byte` of a known type's flags; 0 for types outside the table.
uint8_t type_flag_byte(const LiveGuest& guest, int32_t type, uint32_t byte) {
    if (type < 0 || type > static_cast<int32_t>(revision::max_object_type)) {
        return 0;
    }
    // Four bytes per type, so byte 3 of type 10 is at offset 43. The test above keeps the read
    // inside the table.
    return guest.u8(revision::type_flags + 4 * static_cast<uint32_t>(type) + byte);
}

uint32_t selected_object(const LiveGuest& guest, uint32_t index) {
    return guest.u32(revision::selected_objects + 4 * index);
}

// One of the player's selected objects is a worker.
bool worker_selected(const LiveGuest& guest, uint32_t count, uint32_t owner) {
    // If the first selected object is not the player's own, no slot is examined.
    const uint32_t first = guest.u32(revision::first_selected);
    if (!valid_object(first) || count == 0 || owner_of(guest, first) != owner) {
        return false;
    }
    // Goes through all 18 slots, not just the first `count`; null and misaligned pointers fail
    // valid_object and are skipped.
    for (uint32_t i = 0; i < revision::max_selected; ++i) {
        const uint32_t object = selected_object(guest, i);
        if (valid_object(object) && owner_of(guest, object) == owner &&
            (type_flag_byte(guest, type_of(guest, object), 3) & revision::type_flag_worker) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CursorPickState read_cursor_pick(const LiveGuest& guest, const vrt_context& ctx, uint32_t phase) {
    using namespace revision;
    if (phase > 1 || guest.u16(screen_mode) != screen_in_game || guest.u8(pick_block_flag) != 0 ||
        guest.u8(overlay_flag) != 0 || guest.u8(build_flag) != 0 || guest.u16(modal_flag) != 0) {
        return {};
    }
    const uint32_t target = phase == 1 ? reg_u32(ctx.r2) : 0;
    // Zero means no target and can still give a valid state, while a non-zero pointer that fails
    // the test rejects the call.
    if (target != 0 && !valid_object(target)) {
        return {};
    }
    const uint32_t count = guest.u8(selection_count);
    const uint32_t owner = guest.u32(player_owner);
    // The loop over `count` below relies on this limit to stay within the 18 slots.
    if (count > max_selected || owner > max_owner) {
        return {};
    }

    CursorPickState state;
    state.context = selection_hash(guest);
    state.worker_selected = worker_selected(guest, count, owner);
    state.target_type = -1;
    state.buttons = button_a;
    if (target != 0) {
        // Sign extension turns a stored 0xFFFF into -1, for which type_flag_byte returns 0.
        const int32_t type = static_cast<int16_t>(type_of(guest, target));
        const uint32_t target_owner = owner_of(guest, target);
        state.target_type = type;
        if (count > 0 && target_owner == owner) {
            for (uint32_t i = 0; i < count; ++i) {
                state.target_selected = state.target_selected || selected_object(guest, i) == target;
            }
        }
        const bool b_acts = (type_flag_byte(guest, type, 2) & type_flag_b_button) != 0;
        if (state.worker_selected && b_acts && (target_owner == neutral_owner || target_owner == owner)) {
            state.buttons = button_b;
        }
    }
    // A raw x of 639 becomes 319.5 and is accepted; 640 becomes 320 and is rejected, as is a
    // negative value.
    state.x = static_cast<float>(guest.s16(cursor_x)) * 0.5f;
    state.y = static_cast<float>(guest.s16(cursor_y)) * 0.5f;
    if (!(state.x >= 0 && state.x < 320 && state.y >= 0 && state.y < 240)) {
        return {};
    }
    state.check_a = guest.u32(camera_x);
    state.check_b = guest.u32(camera_y);
    state.valid = true;
    return state;
}

}  // namespace vorn::desktop::game
