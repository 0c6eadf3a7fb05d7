#include "desktop/request_handlers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "desktop/game/live_guest.h"
#include "desktop/game/minimap_region.h"
#include "desktop/module_loader.h"
#include "desktop/session.h"

namespace vorn::desktop {

namespace {

std::atomic<vrt_func_t*> cursor_setter_slot{nullptr};

// Instruction words of the game's code the cursor requests rely on.
constexpr uint32_t pick_code_address = 0x8001AE94;
constexpr uint32_t pick_code_value = 0x27BDFFD8;
constexpr uint32_t cursor_code_address_a = cursor_setter_address;
constexpr uint32_t cursor_code_value_a = 0x00042400;
constexpr uint32_t cursor_code_address_b = cursor_setter_address + 4;
constexpr uint32_t cursor_code_value_b = 0x00042403;

bool request_in_age(uint64_t field, uint64_t request_field) {
    return field >= request_field && field - request_field <= max_request_age_fields;
}

// The in-game screen with no overlay, modal, build menu or minimap block, and
// the game's pick code as the cursor requests expect it.
bool cursor_ui_state_clear(const game::LiveGuest& guest) {
    return game::in_game_unobstructed(guest) && guest.u32(pick_code_address) == pick_code_value;
}

bool game_accepts_calls(Session& session) { return !session.paused_mirror.load() && session.running.load(); }

// A cursor request's position, taken under its mutex when it is pending and
// at most max_request_age_fields old at `field`; the request is left empty
// either way.
template <typename Position>
std::optional<std::pair<Position, Position>> take_request(game::CursorRequest<Position>& request, uint64_t field) {
    std::lock_guard lock(request.mutex);
    std::optional<std::pair<Position, Position>> position;
    if (request.pending && request_in_age(field, request.field)) {
        position.emplace(request.x, request.y);
    }
    request.x = 0;
    request.y = 0;
    request.field = 0;
    request.pending = false;
    return position;
}

uint64_t sign_extend(int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

// Runs a guest function with (x, y) in a0 and a1; the caller's registers are
// restored whole afterwards, so the game thread continues as it was.
void call_with_position(vrt_func_t* function, uint8_t* rdram, vrt_context* ctx, int32_t x, int32_t y) {
    vrt_context saved;
    std::memcpy(&saved, ctx, sizeof saved);
    ctx->r4 = sign_extend(x);
    ctx->r5 = sign_extend(y);
    function(rdram, ctx);
    std::memcpy(ctx, &saved, sizeof saved);
}

}  // namespace

void set_cursor_setter(vrt_func_t* function) { cursor_setter_slot.store(function); }
vrt_func_t* cursor_setter() { return cursor_setter_slot.load(); }

void run_minimap_jump(uint8_t* rdram, vrt_context* ctx, const game::MinimapJumpTarget* target, int32_t) {
    Session& session = Session::instance();
    const uint64_t field = session.vi_fields.load();
    if (!game_accepts_calls(session) || !request_in_age(field, target->field)) {
        return;
    }
    call_with_position(game::loaded_module()->pointer_function, rdram, ctx, target->x, target->y);
    session.minimap_field.store(field);
    session.minimap_jumps.fetch_add(1);
}

void run_cursor_pick(uint8_t* rdram, vrt_context* ctx) {
    Session& session = Session::instance();
    const uint64_t field = session.vi_fields.load();
    game::CursorPickRequest& request = game::cursor_pick_request();
    const auto position = take_request(request, field);
    if (!position || !cursor_ui_state_clear(game::LiveGuest(rdram)) || !game_accepts_calls(session)) {
        return;
    }
    call_with_position(game::loaded_module()->pointer_function, rdram, ctx, position->first, position->second);
    request.applied_field.store(field + 1);
}

void run_direct_cursor(uint8_t* rdram, vrt_context* ctx) {
    Session& session = Session::instance();
    const uint64_t field = session.vi_fields.load();
    game::DirectCursorRequest& request = game::direct_cursor_request();
    const auto position = take_request(request, field);
    if (!position) {
        return;
    }
    const auto [x, y] = *position;
    const game::LiveGuest guest(rdram);
    if (!cursor_ui_state_clear(guest) || guest.u32(cursor_code_address_a) != cursor_code_value_a ||
        guest.u32(cursor_code_address_b) != cursor_code_value_b) {
        return;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x >= 320 || y < 0 || y >= 240) {
        return;
    }
    vrt_func_t* setter = cursor_setter();
    if (!game_accepts_calls(session) || setter == nullptr) {
        return;
    }
    const auto half_pixels_x = static_cast<int32_t>(std::clamp(std::lround(2 * x), 0L, 639L));
    const auto half_pixels_y = static_cast<int32_t>(std::clamp(std::lround(2 * y), 0L, 479L));
    call_with_position(setter, rdram, ctx, half_pixels_x, half_pixels_y);
    request.applied_field.store(field + 1);
}

}  // namespace vorn::desktop
