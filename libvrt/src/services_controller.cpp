/*
 * Turns host input into the records the guest reads, and guest rumble calls into host calls. The
 * vrt entries decode arguments and forward to the guestos functions, which use one shared set of
 * callbacks and max_controllers, the count that bounds both the range checks and the loops. A
 * request entry posts the SI event, and a separate read entry then fills the records. Rumble keeps
 * its state in a guest record, so motor_init has to succeed before motor_access will drive the
 * host.
 */
#include "libvrt/src/services_controller.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "guestos/events.h"
#include "libvrt/src/services_args.h"

namespace guestos {

int max_controllers = 0;

namespace {

InputCallbacks input_callbacks;

// Guest offsets inside the records (the accessors apply the word order).
constexpr uint32_t status_type_offset = 0;
constexpr uint32_t status_status_offset = 2;
constexpr uint32_t status_error_offset = 3;
constexpr uint32_t pad_buttons_offset = 0;
constexpr uint32_t pad_stick_x_offset = 2;
constexpr uint32_t pad_stick_y_offset = 3;
constexpr uint32_t pad_error_offset = 4;
constexpr uint32_t rumble_queue_offset = 4;
constexpr uint32_t rumble_channel_offset = 8;
constexpr uint32_t rumble_marker_offset = 101;

constexpr uint32_t device_controller = 1;
constexpr uint32_t accessory_rumble_pack = 1;

// Writes the status records below the count; returns the bits of the
// controllers that are present.
uint8_t write_status_records(uint8_t* rdram, uint32_t status_array) {
    // Bit i stands for port i: devices on ports 0 and 2 give 0b101, or 5.
    uint8_t present = 0;
    for (int i = 0; i < max_controllers; ++i) {
        const uint32_t record = status_array + cont_status_size * static_cast<uint32_t>(i);
        if (input_callbacks.query_device == nullptr) {
            // Only the error byte is written for an absent device; the type and status bytes keep
            // what the guest had there.
            vrt::write_u8(rdram, record + status_error_offset, cont_error_no_device);
            continue;
        }
        const ConnectedDeviceInfo info = input_callbacks.query_device(i);
        if (info.device_kind == 0) {
            vrt::write_u8(rdram, record + status_error_offset, cont_error_no_device);
            continue;
        }
        present |= static_cast<uint8_t>(1u << i);
        vrt::write_u8(rdram, record + status_error_offset, 0);
        vrt::write_u8(rdram, record + status_status_offset, info.accessory_kind != 0 ? 1 : 0);
        // A device of another non-zero kind still counts as present with error 0, but its type
        // reads 0.
        vrt::write_u16(rdram, record + status_type_offset, info.device_kind == device_controller ? 5 : 0);
    }
    return present;
}

// Covers all records at once, 16 bytes for four controllers, so the loop needs no check of its
// own. The product is 64 bits wide and cannot wrap.
bool status_array_ok(uint32_t status_array) {
    return vrt::check_guest_range("Controller status records", status_array,
                                  uint64_t{cont_status_size} * static_cast<uint32_t>(max_controllers));
}

}  // namespace

void set_input_callbacks(const InputCallbacks& callbacks) { input_callbacks = callbacks; }

// Works in polar form: the angle gives the distance to the octagon's edge, the magnitude scales
// it, and cosine and sine bring it back to x and y. A centred stick has magnitude 0 and gives 0 /
// 0.
StickPosition map_stick(float x, float y) {
    constexpr float pi = 3.14159265358979323846f;
    // A corner input such as (1, 1) has length 1.41 and is cut to 1, so the result stays on the
    // octagon and within int8_t.
    const float magnitude = std::min(std::sqrt(x * x + y * y), 1.0f);
    const float angle = std::atan2(y, x);
    // Fold the angle into the first eighth of the circle.
    float a = static_cast<float>(
        std::fmod(static_cast<long double>(angle + 2.0f * pi), static_cast<long double>(pi / 2.0f)));
    // atan2 can be negative and fmod keeps the sign, hence the full turn added above. The
    // remainder lies within a quarter turn, and its upper half is mirrored: 60 degrees becomes 30,
    // and so does -30, by way of 330 and 60.
    if (a > pi / 4.0f) {
        a = pi / 2.0f - a;
    }
    // Law of sines for the edge of one octagon segment. At a = 0 the reach is about 82; at 45
    // degrees it is about 98.4, and 98.4 times cos 45 is 69.6.
    const float reach = static_cast<float>(80.72390081142709 / std::sin(static_cast<double>(pi - a - 1.3941457f)));
    const float scale = reach * magnitude;
    // The casts through int cut toward zero, so 69.6 becomes 69 and -69.6 becomes -69.
    return StickPosition{static_cast<int8_t>(static_cast<int>(std::cos(angle) * scale)),
                         static_cast<int8_t>(static_cast<int>(std::sin(angle) * scale))};
}

int read_controller_status(uint8_t* rdram, uint32_t status_array) {
    if (status_array_ok(status_array)) {
        write_status_records(rdram, status_array);
    }
    return max_controllers;
}

void init_controllers(uint8_t* rdram, uint32_t present_byte, uint32_t status_array) {
    // Set before the range check and the record loop, which both use the count; with the initial 0
    // they would cover no controller.
    max_controllers = controller_ports;
    uint8_t present = 0;
    if (status_array_ok(status_array)) {
        present = write_status_records(rdram, status_array);
    }
    // Checked apart from the status array: if that array is out of range, this byte is still
    // written, as 0.
    if (vrt::check_guest_range("Present-controller byte", present_byte, 1)) {
        vrt::write_u8(rdram, present_byte, present);
    }
}

void read_controllers(uint8_t* rdram, uint32_t pad_array) {
    struct Pad {
        uint16_t buttons = 0;
        StickPosition stick{0, 0};
        bool answered = false;
    };
    // At most controller_ports, since the count is set to 0, to 4 or through the clamp in
    // set_max_controllers; pads is indexed on that basis.
    const int count = max_controllers;
    if (!vrt::check_guest_range("Controller pad records", pad_array,
                                uint64_t{cont_pad_size} * static_cast<uint32_t>(count))) {
        return;
    }
    std::array<Pad, controller_ports> pads{};
    // All controllers are read before any guest record changes. Without a callback no pad is
    // marked as answered, and guest memory stays as it was.
    for (int i = 0; i < count && input_callbacks.read_controller != nullptr; ++i) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (input_callbacks.read_controller(i, &buttons, &x, &y)) {
            pads[i] = Pad{buttons, map_stick(x, y), true};
        }
    }
    // A controller that did not answer keeps its previous record.
    for (int i = 0; i < count; ++i) {
        if (!pads[i].answered) {
            continue;
        }
        const uint32_t record = pad_array + cont_pad_size * static_cast<uint32_t>(i);
        vrt::write_u16(rdram, record + pad_buttons_offset, pads[i].buttons);
        vrt::write_u8(rdram, record + pad_stick_x_offset, static_cast<uint8_t>(pads[i].stick.x));
        vrt::write_u8(rdram, record + pad_stick_y_offset, static_cast<uint8_t>(pads[i].stick.y));
        // Clears an earlier error; the sixth byte of the record is not written.
        vrt::write_u8(rdram, record + pad_error_offset, 0);
    }
}

// The clamp is applied while the value is still unsigned, so a huge count becomes 4 rather than a
// negative int. Zero is accepted and makes the status and pad loops do nothing.
void set_max_controllers(uint32_t count) { max_controllers = static_cast<int>(std::min<uint32_t>(count, 4)); }

// Fills the record first and marks it ready last. Every failure return leaves the state word 0, so
// a later motor_access on that record gives 5, even if an earlier motor_init had succeeded.
int32_t motor_init(uint8_t* rdram, uint32_t queue, uint32_t state, int32_t channel) {
    vrt::write_u32(rdram, state + rumble_queue_offset, queue);
    vrt::write_u32(rdram, state + rumble_channel_offset, static_cast<uint32_t>(channel));
    vrt::write_u8(rdram, state + rumble_marker_offset, 0xFF);
    vrt::write_u32(rdram, state, 0);
    if (input_callbacks.query_device == nullptr) {
        return 4;
    }
    const ConnectedDeviceInfo info = input_callbacks.query_device(channel);
    if (info.device_kind != device_controller) {
        return 4;
    }
    if (info.accessory_kind == 0) {
        return 1;
    }
    // The order of the tests picks the result: no controller gives 4, a controller without
    // accessory 1, and an accessory other than the rumble pack 11.
    if (info.accessory_kind != accessory_rumble_pack) {
        return 11;
    }
    vrt::write_u32(rdram, state, rumble_ready);
    return 0;
}

int32_t motor_access(uint8_t* rdram, uint32_t state, bool on) {
    if ((vrt::read_u32(rdram, state) & rumble_ready) == 0) {
        return 5;
    }
    // The channel comes from the record that motor_init filled. Without a host callback the call
    // still reports success.
    if (input_callbacks.set_rumble != nullptr) {
        input_callbacks.set_rumble(vrt::read_s32(rdram, state + rumble_channel_offset), on);
    }
    return 0;
}

int32_t motor_start(uint8_t* rdram, uint32_t state) { return motor_access(rdram, state, true); }
int32_t motor_stop(uint8_t* rdram, uint32_t state) { return motor_access(rdram, state, false); }

void poll_input() {
    if (input_callbacks.poll != nullptr) {
        input_callbacks.poll();
    }
}

}  // namespace guestos

namespace vrt {

void motor_access(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::motor_access(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1) != 0));
}

// The count that read_controller_status returns is dropped; no guest result is set.
void cont_read_status(uint8_t* rdram, vrt_context* ctx) {
    guestos::read_controller_status(rdram, service_arg(rdram, ctx, 0));
}

void cont_read_pads(uint8_t* rdram, vrt_context* ctx) { guestos::read_controllers(rdram, service_arg(rdram, ctx, 0)); }

// Arguments 1 and 2 are the output addresses; argument 0 is not read.
void cont_init(uint8_t* rdram, vrt_context* ctx) {
    guestos::init_controllers(rdram, service_arg(rdram, ctx, 1), service_arg(rdram, ctx, 2));
    set_result_s32(ctx, 0);
}

void cont_request_status(uint8_t*, vrt_context* ctx) {
    guestos::post_si_event();
    set_result_s32(ctx, 0);
}

void cont_request_pads(uint8_t*, vrt_context* ctx) {
    // Polling comes before the event, so the host's input is refreshed by the time a guest woken
    // by the event reads the pads.
    guestos::poll_input();
    guestos::post_si_event();
    set_result_s32(ctx, 0);
}

void motor_init(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::motor_init(rdram, service_arg(rdram, ctx, 0), service_arg(rdram, ctx, 1),
                                            service_arg_s32(rdram, ctx, 2)));
}

void cont_set_max_controllers(uint8_t* rdram, vrt_context* ctx) {
    // Only the low byte counts: 0x102 gives 2, and 0x100 gives 0.
    guestos::set_max_controllers(service_arg(rdram, ctx, 0) & 0xFF);
    set_result_s32(ctx, 0);
}

void motor_start(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::motor_start(rdram, service_arg(rdram, ctx, 0)));
}

void motor_stop(uint8_t* rdram, vrt_context* ctx) {
    set_result_s32(ctx, guestos::motor_stop(rdram, service_arg(rdram, ctx, 0)));
}

void cont_noop_service(uint8_t*, vrt_context*) {}

void cont_unsupported_service(uint8_t*, vrt_context*) { VORN_FATAL("Unsupported controller service"); }

}  // namespace vrt
