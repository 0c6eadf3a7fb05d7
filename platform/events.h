// Platform events in one flat form: window changes are events of their own,
// keys carry the scancodes of the current SDL numbering (AC Back is 282),
// pointer positions are floats, and gamepads are named by their joystick
// instance id from the moment they are added.
#pragma once

#include <cstdint>

namespace vorn::platform {

enum class EventType : uint32_t {
    none,
    quit,
    terminating,
    will_enter_background,
    did_enter_foreground,
    window_focus_lost,
    window_focus_gained,
    window_minimized,
    window_restored,
    window_pixel_size_changed,
    window_mouse_leave,
    key_down,
    key_up,
    mouse_motion,
    mouse_button_down,
    mouse_button_up,
    finger_down,
    finger_up,
    finger_motion,
    finger_canceled,
    gamepad_added,
    gamepad_removed,
    gamepad_button_down,
    gamepad_button_up,
    gamepad_axis_motion,
    render_device_reset,
    // The connection to the display broke (platform/display.h); reported once,
    // after which no more events come.
    display_lost,
    // Another program destroyed a window of this program (platform/display.h);
    // reported once, and events go on.
    window_destroyed,
};

// Scancodes are USB usage numbers up to 257; above that the current SDL
// numbering, where AC Back is 282 (SDL 2 reports it as 270).
inline constexpr uint32_t scancode_ac_back = 282;

enum MouseButton : uint8_t {
    mouse_button_left = 1,
    mouse_button_middle = 2,
    mouse_button_right = 3,
};

enum class GamepadButton : uint8_t {
    south,
    east,
    west,
    north,
    back,
    guide,
    start,
    left_stick,
    right_stick,
    left_shoulder,
    right_shoulder,
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right,
    misc1,
    right_paddle1,
    left_paddle1,
    right_paddle2,
    left_paddle2,
    touchpad,
};

enum class GamepadAxis : uint8_t {
    left_x,
    left_y,
    right_x,
    right_y,
    left_trigger,
    right_trigger,
};

struct WindowEvent {
    uint32_t window_id = 0;
    int32_t data1 = 0;  // pixel size changed: width in pixels
    int32_t data2 = 0;  // pixel size changed: height in pixels
};

struct KeyEvent {
    uint32_t window_id = 0;
    uint32_t scancode = 0;
    bool down = false;
    bool repeat = false;
};

// Mouse motion and buttons; positions in window points, origin top left.
struct MouseEvent {
    uint32_t window_id = 0;
    float x = 0;
    float y = 0;
    uint8_t button = 0;  // buttons only
    bool down = false;   // buttons only
};

// Positions normalised to the window, 0 to 1.
struct FingerEvent {
    uint32_t window_id = 0;
    uint64_t touch_id = 0;
    uint64_t finger_id = 0;
    float x = 0;
    float y = 0;
    float dx = 0;
    float dy = 0;
    float pressure = 0;
};

struct GamepadEvent {
    uint32_t which = 0;  // joystick instance id
    GamepadButton button = GamepadButton::south;
    bool down = false;
    GamepadAxis axis = GamepadAxis::left_x;
    int16_t value = 0;
};

// One event; only the part that belongs to `type` is filled.
struct Event {
    EventType type = EventType::none;
    WindowEvent window;
    KeyEvent key;
    MouseEvent mouse;
    FingerEvent finger;
    GamepadEvent gamepad;
};

// Takes the next waiting event; false when there is none. Once the display
// is lost, the loss is the next event and then there are none; a window that
// another program destroyed is the next event once.
bool poll_event(Event& event);

// Like poll_event, but first waits up to `timeout_ms` for an event to arrive
// (also one pushed from another thread); false when none came in that time.
// The wait counts whole milliseconds and can end up to one early.
bool wait_event(Event& event, uint32_t timeout_ms);

// Queues an event as if the platform had reported it (event watches see it at
// once); false with the error text set when the event system is not running.
bool push_event(const Event& event);

// Called for every event as it is queued, on the thread that queues it (for
// background and foreground transitions that can be another thread). The
// result is ignored.
using EventWatch = bool (*)(void* userdata, const Event& event);
bool add_event_watch(EventWatch watch, void* userdata);
void remove_event_watch(EventWatch watch, void* userdata);

}  // namespace vorn::platform
