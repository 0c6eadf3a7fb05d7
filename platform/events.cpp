#include "platform/events.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/display.h"
#include "platform/pushed_events.h"
#include "platform/sdl_error.h"

namespace vorn::platform {

namespace {

// SDL 2 numbers the keys above Mode (257) differently; this is its range
// 258..290 in the current numbering (0: the key no longer exists).
constexpr uint32_t upper_scancodes[] = {
    267,  // 258 audio next: media next track
    268,  // 259 audio previous: media previous track
    269,  // 260 audio stop: media stop
    262,  // 261 audio play: media play
    127,  // 262 audio mute: mute
    272,  // 263 media select
    0,    // 264 WWW
    0,    // 265 mail
    0,    // 266 calculator
    0,    // 267 computer
    280,  // 268 AC search
    281,  // 269 AC home
    282,  // 270 AC back
    283,  // 271 AC forward
    284,  // 272 AC stop
    285,  // 273 AC refresh
    286,  // 274 AC bookmarks
    0,    // 275 brightness down
    0,    // 276 brightness up
    0,    // 277 display switch
    0,    // 278 keyboard illumination toggle
    0,    // 279 keyboard illumination down
    0,    // 280 keyboard illumination up
    270,  // 281 eject: media eject
    258,  // 282 sleep
    0,    // 283 app 1
    0,    // 284 app 2
    266,  // 285 audio rewind: media rewind
    265,  // 286 audio fast forward: media fast forward
    287,  // 287 soft left
    288,  // 288 soft right
    289,  // 289 call
    290,  // 290 end call
};
constexpr uint32_t first_upper_scancode = 258;

uint32_t current_scancode(SDL_Scancode code) {
    const auto value = static_cast<uint32_t>(code);
    if (value < first_upper_scancode) {
        return value;
    }
    const uint32_t index = value - first_upper_scancode;
    return index < std::size(upper_scancodes) ? upper_scancodes[index] : 0;
}

// Events that push_event queued: their SDL event carries only a number that
// names the stored copy.
struct InjectedEvents {
    std::mutex mutex;
    uint32_t sdl_type = 0;
    int32_t next_number = 0;
    std::unordered_map<int32_t, Event> waiting;
};

InjectedEvents& injected() {
    static InjectedEvents events;
    return events;
}

uint32_t injected_event_type() {
    InjectedEvents& events = injected();
    std::lock_guard lock(events.mutex);
    if (events.sdl_type == 0) {
        events.sdl_type = SDL_RegisterEvents(1);
    }
    return events.sdl_type;
}

bool translate_injected(const SDL_Event& sdl, Event& event, bool take) {
    InjectedEvents& events = injected();
    std::lock_guard lock(events.mutex);
    if (events.sdl_type == 0 || sdl.type != events.sdl_type) {
        return false;
    }
    const auto found = events.waiting.find(sdl.user.code);
    if (found == events.waiting.end()) {
        return false;
    }
    event = found->second;
    if (take) {
        events.waiting.erase(found);
    }
    return true;
}

bool translate_window_event(const SDL_WindowEvent& sdl, Event& event) {
    event.window.window_id = sdl.windowID;
    switch (sdl.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.type = EventType::window_focus_lost;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.type = EventType::window_focus_gained;
            return true;
        case SDL_WINDOWEVENT_MINIMIZED:
            event.type = EventType::window_minimized;
            return true;
        case SDL_WINDOWEVENT_RESTORED:
            event.type = EventType::window_restored;
            return true;
        case SDL_WINDOWEVENT_LEAVE:
            event.type = EventType::window_mouse_leave;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            event.type = EventType::window_pixel_size_changed;
            event.window.data1 = sdl.data1;
            event.window.data2 = sdl.data2;
            if (SDL_Window* window = SDL_GetWindowFromID(sdl.windowID)) {
                SDL_GetWindowSizeInPixels(window, &event.window.data1, &event.window.data2);
            }
            return true;
        }
        default:
            return false;
    }
}

void fill_key(const SDL_KeyboardEvent& sdl, Event& event) {
    event.type = sdl.type == SDL_KEYDOWN ? EventType::key_down : EventType::key_up;
    event.key.window_id = sdl.windowID;
    event.key.scancode = current_scancode(sdl.keysym.scancode);
    event.key.down = sdl.state == SDL_PRESSED;
    event.key.repeat = sdl.repeat != 0;
}

void fill_finger(const SDL_TouchFingerEvent& sdl, EventType type, Event& event) {
    event.type = type;
    event.finger.window_id = sdl.windowID;
    event.finger.touch_id = static_cast<uint64_t>(sdl.touchId);
    event.finger.finger_id = static_cast<uint64_t>(sdl.fingerId);
    event.finger.x = sdl.x;
    event.finger.y = sdl.y;
    event.finger.dx = sdl.dx;
    event.finger.dy = sdl.dy;
    event.finger.pressure = sdl.pressure;
}

// The event in the flat form; false for events the program has no use for.
bool translate(const SDL_Event& sdl, Event& event, bool take_injected) {
    event = Event{};
    switch (sdl.type) {
        case SDL_QUIT:
            event.type = EventType::quit;
            return true;
        case SDL_APP_TERMINATING:
            event.type = EventType::terminating;
            return true;
        case SDL_APP_WILLENTERBACKGROUND:
            event.type = EventType::will_enter_background;
            return true;
        case SDL_APP_DIDENTERFOREGROUND:
            event.type = EventType::did_enter_foreground;
            return true;
        case SDL_RENDER_DEVICE_RESET:
            event.type = EventType::render_device_reset;
            return true;
        case SDL_WINDOWEVENT:
            return translate_window_event(sdl.window, event);
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            fill_key(sdl.key, event);
            return true;
        case SDL_MOUSEMOTION:
            event.type = EventType::mouse_motion;
            event.mouse.window_id = sdl.motion.windowID;
            event.mouse.x = static_cast<float>(sdl.motion.x);
            event.mouse.y = static_cast<float>(sdl.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.type = sdl.type == SDL_MOUSEBUTTONDOWN ? EventType::mouse_button_down : EventType::mouse_button_up;
            event.mouse.window_id = sdl.button.windowID;
            event.mouse.x = static_cast<float>(sdl.button.x);
            event.mouse.y = static_cast<float>(sdl.button.y);
            event.mouse.button = sdl.button.button;
            event.mouse.down = sdl.button.state == SDL_PRESSED;
            return true;
        case SDL_FINGERDOWN:
            fill_finger(sdl.tfinger, EventType::finger_down, event);
            return true;
        case SDL_FINGERUP:
            fill_finger(sdl.tfinger, EventType::finger_up, event);
            return true;
        case SDL_FINGERMOTION:
            fill_finger(sdl.tfinger, EventType::finger_motion, event);
            return true;
        case SDL_CONTROLLERDEVICEADDED: {
            // SDL 2 names a new device by its index; the program knows
            // gamepads by instance id only.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(sdl.cdevice.which);
            if (id < 0) {
                return false;
            }
            event.type = EventType::gamepad_added;
            event.gamepad.which = static_cast<uint32_t>(id);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED:
            event.type = EventType::gamepad_removed;
            event.gamepad.which = static_cast<uint32_t>(sdl.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            event.type =
                sdl.type == SDL_CONTROLLERBUTTONDOWN ? EventType::gamepad_button_down : EventType::gamepad_button_up;
            event.gamepad.which = static_cast<uint32_t>(sdl.cbutton.which);
            event.gamepad.button = static_cast<GamepadButton>(sdl.cbutton.button);
            event.gamepad.down = sdl.cbutton.state == SDL_PRESSED;
            return true;
        case SDL_CONTROLLERAXISMOTION:
            event.type = EventType::gamepad_axis_motion;
            event.gamepad.which = static_cast<uint32_t>(sdl.caxis.which);
            event.gamepad.axis = static_cast<GamepadAxis>(sdl.caxis.axis);
            event.gamepad.value = sdl.caxis.value;
            return true;
        default:
            return translate_injected(sdl, event, take_injected);
    }
}

struct Watch {
    EventWatch watch;
    void* userdata;
};

std::mutex watches_mutex;
// Stable addresses: SDL keeps a pointer to each entry as its user data.
std::list<Watch> watches;

// Once the display is lost the window system is not asked again: the loss is
// handed out as one last event, and then nothing is. A window that another
// program destroyed is handed out once too, and events go on.
std::atomic<bool> loss_reported{false};
std::atomic<bool> destruction_reported{false};

// The loss of the display or of a window as the event, when it happened and
// was not handed out yet.
bool take_loss(Event& event) {
    EventType type = EventType::none;
    if (display_lost() && !loss_reported.exchange(true)) {
        type = EventType::display_lost;
    } else if (window_destroyed() && !display_lost() && !destruction_reported.exchange(true)) {
        type = EventType::window_destroyed;
    } else {
        return false;
    }
    event = Event{};
    event.type = type;
    return true;
}

int run_watch(void* userdata, SDL_Event* sdl) {
    const Watch* watch = static_cast<const Watch*>(userdata);
    Event event;
    if (translate(*sdl, event, false)) {
        watch->watch(watch->userdata, event);
    }
    return 1;
}

}  // namespace

bool poll_event(Event& event) {
    SDL_Event sdl;
    while (!take_loss(event)) {
        if (display_lost() || SDL_PollEvent(&sdl) != 1) {
            return false;
        }
        if (translate(sdl, event, true)) {
            return true;
        }
    }
    return true;
}

bool wait_event(Event& event, uint32_t timeout_ms) {
    const Uint64 start = SDL_GetTicks64();
    SDL_Event sdl;
    for (;;) {
        if (take_loss(event)) {
            return true;
        }
        if (display_lost()) {
            return false;
        }
        const Uint64 waited = SDL_GetTicks64() - start;
        if (waited >= timeout_ms) {
            return poll_event(event);
        }
        // SDL 2 sleeps in the window system's wait while a window is shown and
        // no joystick is attached; otherwise it looks every millisecond.
        const int left = static_cast<int>(std::min<Uint64>(timeout_ms - waited, std::numeric_limits<int>::max()));
        if (SDL_WaitEventTimeout(&sdl, left) != 1) {
            return take_loss(event);
        }
        if (translate(sdl, event, true)) {
            return true;
        }
    }
}

bool push_event(const Event& event) {
    const uint32_t type = injected_event_type();
    if (type == static_cast<uint32_t>(-1)) {
        set_error("No event numbers left for pushed events");
        return false;
    }
    InjectedEvents& events = injected();
    SDL_Event sdl{};
    sdl.type = type;
    {
        std::lock_guard lock(events.mutex);
        sdl.user.code = events.next_number++;
        events.waiting[sdl.user.code] = event;
    }
    // No SDL error call on the way to success: SDL keeps its error text per
    // thread and allocates it on first use, which a thread SDL did not start
    // never frees.
    if (SDL_PushEvent(&sdl) == 1) {
        return true;
    }
    // SDL 2 leaves no error text when its event queue is not running.
    set_error(SDL_WasInit(SDL_INIT_EVENTS) == 0 ? "The event system is not running" : SDL_GetError());
    std::lock_guard lock(events.mutex);
    events.waiting.erase(sdl.user.code);
    return false;
}

bool add_event_watch(EventWatch watch, void* userdata) {
    std::lock_guard lock(watches_mutex);
    Watch& entry = watches.emplace_back(Watch{watch, userdata});
    SDL_AddEventWatch(run_watch, &entry);
    return true;
}

void remove_event_watch(EventWatch watch, void* userdata) {
    std::lock_guard lock(watches_mutex);
    const auto found = std::find_if(watches.begin(), watches.end(), [&](const Watch& entry) {
        return entry.watch == watch && entry.userdata == userdata;
    });
    if (found != watches.end()) {
        SDL_DelEventWatch(run_watch, &*found);
        watches.erase(found);
    }
}

// Drops pushed events that were never taken (the SDL queue goes with them).
void forget_pushed_events() {
    InjectedEvents& events = injected();
    std::lock_guard lock(events.mutex);
    events.waiting.clear();
}

}  // namespace vorn::platform
