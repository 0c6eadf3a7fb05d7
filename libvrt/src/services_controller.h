// The controller and rumble-pack services: status and pad records in guest
// memory filled from the host's input callbacks, the stick mapping onto the
// console's octagonal range, and the rumble state record.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace guestos {

// What the host reports for one controller port.
struct ConnectedDeviceInfo {
    uint32_t device_kind = 0;     // 0 none, 1 controller
    uint32_t accessory_kind = 0;  // 0 none, 1 rumble pack
};

// Each callback may be null.
struct InputCallbacks {
    void (*poll)() = nullptr;
    bool (*read_controller)(int controller, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int controller, bool on) = nullptr;
    ConnectedDeviceInfo (*query_device)(int controller) = nullptr;
};

void set_input_callbacks(const InputCallbacks& callbacks);

inline constexpr int controller_ports = 4;
// Record sizes in guest memory.
inline constexpr uint32_t cont_status_size = 4;  // type (16 bits), status, error
inline constexpr uint32_t cont_pad_size = 6;     // buttons, stick x, stick y, error, one spare byte
inline constexpr uint8_t cont_error_no_device = 8;
inline constexpr uint32_t rumble_state_size = 104;
inline constexpr uint32_t rumble_ready = 8;

// The number of controllers the services look at: 0 at program start, 4
// after init_controllers. Guest threads only.
extern int max_controllers;

struct StickPosition {
    int8_t x;
    int8_t y;
};
// Maps a stick in the unit circle (x, y in -1 to 1) onto the console's
// octagon: 82 on the axes, 69 / 69 on the diagonals.
StickPosition map_stick(float x, float y);

// Fills the status record of every controller below the count; returns the count.
int read_controller_status(uint8_t* rdram, uint32_t status_array);
// The count becomes 4; writes the present-controller bits and the status records.
void init_controllers(uint8_t* rdram, uint32_t present_byte, uint32_t status_array);
// Writes the pad record of every controller below the count that answers.
void read_controllers(uint8_t* rdram, uint32_t pad_array);
void set_max_controllers(uint32_t count);

// Results as the console's rumble-pack functions give them: 0 success,
// 1 no pack, 4 no controller, 5 not ready, 11 another accessory.
int32_t motor_init(uint8_t* rdram, uint32_t queue, uint32_t state, int32_t channel);
int32_t motor_access(uint8_t* rdram, uint32_t state, bool on);
int32_t motor_start(uint8_t* rdram, uint32_t state);
int32_t motor_stop(uint8_t* rdram, uint32_t state);
// The host's poll callback, when set.
void poll_input();

}  // namespace guestos

namespace vrt {

void motor_access(uint8_t* rdram, vrt_context* ctx);             // slot 4
void cont_read_status(uint8_t* rdram, vrt_context* ctx);         // slot 13
void cont_read_pads(uint8_t* rdram, vrt_context* ctx);           // slot 14
void cont_init(uint8_t* rdram, vrt_context* ctx);                // slot 15
void cont_request_status(uint8_t* rdram, vrt_context* ctx);      // slot 16
void cont_request_pads(uint8_t* rdram, vrt_context* ctx);        // slot 17
void motor_init(uint8_t* rdram, vrt_context* ctx);               // slot 34
void cont_set_max_controllers(uint8_t* rdram, vrt_context* ctx);
void motor_start(uint8_t* rdram, vrt_context* ctx);
void motor_stop(uint8_t* rdram, vrt_context* ctx);
void cont_noop_service(uint8_t* rdram, vrt_context* ctx);
[[noreturn]] void cont_unsupported_service(uint8_t* rdram, vrt_context* ctx);

}  // namespace vrt
