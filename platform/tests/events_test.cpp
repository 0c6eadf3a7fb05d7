/*
 * Pushes events into the queue, either as raw SDL2 events with SDL_PushEvent or as the platform's
 * own with push_event, and checks the flat Event values that poll_event and wait_event give back.
 * The fixture starts the event and gamepad systems before a test and shuts them down after it.
 * Between steps drain empties the queue, so a count taken afterwards covers just what was pushed
 * since. Small builders make the SDL events, and a watch is tested alongside the queue because it
 * sees an event before anyone polls for it.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/events.h"
#include "platform/gamepad.h"

namespace vorn::platform {
namespace {

class Events : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, but TearDown still runs, so shutdown
    // also follows a failed init.
    void SetUp() override { ASSERT_TRUE(init(init_events | init_gamepad)) << last_error(); }
    void TearDown() override { shutdown(); }

    // Every event waiting now, in the flat form.
    static std::vector<Event> drain() {
        std::vector<Event> events;
        Event event;
        // The same Event is filled again each round, so it is copied into the list first. An empty
        // queue gives an empty list.
        while (poll_event(event)) {
            events.push_back(event);
        }
        return events;
    }
};

// No test here creates a window, so id 7 names none. The size case depends on this: 800 by 600 has
// to come from data1 and data2.
SDL_Event window_event(Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event sdl{};
    sdl.type = SDL_WINDOWEVENT;
    sdl.window.windowID = 7;
    sdl.window.event = kind;
    sdl.window.data1 = data1;
    sdl.window.data2 = data2;
    return sdl;
}

// The state follows from the type so that the two agree, while repeat is passed on its own, which
// lets a release carry a repeat flag.
SDL_Event key_event(Uint32 type, SDL_Scancode code, Uint8 repeat) {
    SDL_Event sdl{};
    sdl.type = type;
    sdl.key.windowID = 7;
    sdl.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    sdl.key.repeat = repeat;
    sdl.key.keysym.scancode = code;
    return sdl;
}

// SDL_Event is a union: the caller must fill only the member that belongs to this type. The rest
// stays zero.
SDL_Event plain_event(Uint32 type) {
    SDL_Event sdl{};
    sdl.type = type;
    return sdl;
}

// Touch id 3 and finger id 11 differ so that swapping them would show. The coordinates are exact
// in binary, so the checks can compare floats for equality.
SDL_Event finger_event(Uint32 type) {
    SDL_Event sdl{};
    sdl.type = type;
    sdl.tfinger.windowID = 7;
    sdl.tfinger.touchId = 3;
    sdl.tfinger.fingerId = 11;
    sdl.tfinger.x = 0.25f;
    sdl.tfinger.y = 0.75f;
    sdl.tfinger.dx = 0.5f;
    sdl.tfinger.pressure = 1.0f;
    return sdl;
}

TEST_F(Events, PushedSdl2EventsComeOutFlat) {
    SDL_Event motion = plain_event(SDL_MOUSEMOTION);
    motion.motion.windowID = 7;
    motion.motion.x = 10;
    motion.motion.y = 20;
    SDL_Event button = plain_event(SDL_MOUSEBUTTONDOWN);
    button.button.windowID = 7;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.state = SDL_PRESSED;
    button.button.x = 5;
    button.button.y = 6;
    SDL_Event pad_button = plain_event(SDL_CONTROLLERBUTTONUP);
    pad_button.cbutton.which = 4;
    pad_button.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    pad_button.cbutton.state = SDL_RELEASED;
    SDL_Event pad_axis = plain_event(SDL_CONTROLLERAXISMOTION);
    pad_axis.caxis.which = 4;
    pad_axis.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    // The lowest value a 16-bit axis can hold; it must come out as it is, neither scaled nor
    // clamped.
    pad_axis.caxis.value = -32768;
    SDL_Event pad_removed = plain_event(SDL_CONTROLLERDEVICEREMOVED);
    pad_removed.cdevice.which = 4;

    // Each row pairs one SDL event with a check of its flat form, and the name tells which row
    // failed in the messages of the loop below.
    const struct {
        const char* name;
        SDL_Event sdl;
        std::function<void(const Event&)> check;
    } cases[] = {
        {"quit", plain_event(SDL_QUIT), [](const Event& e) { EXPECT_EQ(e.type, EventType::quit); }},
        {"terminating", plain_event(SDL_APP_TERMINATING),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::terminating); }},
        {"background", plain_event(SDL_APP_WILLENTERBACKGROUND),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::will_enter_background); }},
        {"foreground", plain_event(SDL_APP_DIDENTERFOREGROUND),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::did_enter_foreground); }},
        {"device reset", plain_event(SDL_RENDER_DEVICE_RESET),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::render_device_reset); }},
        {"focus lost", window_event(SDL_WINDOWEVENT_FOCUS_LOST),
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::window_focus_lost);
             EXPECT_EQ(e.window.window_id, 7u);
         }},
        {"focus gained", window_event(SDL_WINDOWEVENT_FOCUS_GAINED),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::window_focus_gained); }},
        {"minimized", window_event(SDL_WINDOWEVENT_MINIMIZED),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::window_minimized); }},
        {"restored", window_event(SDL_WINDOWEVENT_RESTORED),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::window_restored); }},
        {"mouse leave", window_event(SDL_WINDOWEVENT_LEAVE),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::window_mouse_leave); }},
        {"size changed", window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::window_pixel_size_changed);
             EXPECT_EQ(e.window.data1, 800);  // no such window here: the event's own size
             EXPECT_EQ(e.window.data2, 600);
         }},
        {"AC Back", key_event(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK, 0),
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::key_down);
             EXPECT_EQ(e.key.scancode, scancode_ac_back);
             EXPECT_TRUE(e.key.down);
             EXPECT_FALSE(e.key.repeat);
         }},
        {"sleep key", key_event(SDL_KEYDOWN, SDL_SCANCODE_SLEEP, 0),
         [](const Event& e) { EXPECT_EQ(e.key.scancode, 258u); }},
        {"A repeated, released", key_event(SDL_KEYUP, SDL_SCANCODE_A, 1),
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::key_up);
             // A is 4 in SDL2 too and passes unchanged, unlike the sleep key above: SDL2 numbers
             // it 282, and it must come out as 258.
             EXPECT_EQ(e.key.scancode, 4u);
             EXPECT_FALSE(e.key.down);
             EXPECT_TRUE(e.key.repeat);
         }},
        {"mouse motion", motion,
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::mouse_motion);
             // SDL2 gives whole-number positions; the flat form holds them as floats.
             EXPECT_EQ(e.mouse.x, 10.0f);
             EXPECT_EQ(e.mouse.y, 20.0f);
         }},
        {"mouse button", button,
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::mouse_button_down);
             EXPECT_EQ(e.mouse.button, mouse_button_right);
             EXPECT_TRUE(e.mouse.down);
             EXPECT_EQ(e.mouse.x, 5.0f);
         }},
        {"finger down", finger_event(SDL_FINGERDOWN),
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::finger_down);
             EXPECT_EQ(e.finger.finger_id, 11u);
             EXPECT_EQ(e.finger.touch_id, 3u);
             EXPECT_EQ(e.finger.x, 0.25f);
             EXPECT_EQ(e.finger.y, 0.75f);
             EXPECT_EQ(e.finger.dx, 0.5f);
             EXPECT_EQ(e.finger.window_id, 7u);
         }},
        {"finger up", finger_event(SDL_FINGERUP), [](const Event& e) { EXPECT_EQ(e.type, EventType::finger_up); }},
        {"finger motion", finger_event(SDL_FINGERMOTION),
         [](const Event& e) { EXPECT_EQ(e.type, EventType::finger_motion); }},
        {"gamepad button", pad_button,
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::gamepad_button_up);
             EXPECT_EQ(e.gamepad.which, 4u);
             // Buttons and axes come out as the platform's own enums, not as SDL's numbers.
             EXPECT_EQ(e.gamepad.button, GamepadButton::dpad_left);
             EXPECT_FALSE(e.gamepad.down);
         }},
        {"gamepad axis", pad_axis,
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::gamepad_axis_motion);
             EXPECT_EQ(e.gamepad.axis, GamepadAxis::left_trigger);
             EXPECT_EQ(e.gamepad.value, -32768);
         }},
        {"gamepad removed", pad_removed,
         [](const Event& e) {
             EXPECT_EQ(e.type, EventType::gamepad_removed);
             EXPECT_EQ(e.gamepad.which, 4u);
         }},
    };
    for (const auto& item : cases) {
        // SDL_PushEvent takes a pointer to a mutable event and writes the timestamp into it, so
        // the const row is copied first.
        SDL_Event sdl = item.sdl;
        ASSERT_EQ(SDL_PushEvent(&sdl), 1) << item.name << ": " << SDL_GetError();
        const std::vector<Event> events = drain();
        // Exactly one flat event per pushed event. This must be fatal, because the check reads
        // events[0].
        ASSERT_EQ(events.size(), 1u) << item.name;
        item.check(events[0]);
    }
}

TEST_F(Events, EventsWithoutAFlatFormAreSkipped) {
    for (SDL_Event sdl : {window_event(SDL_WINDOWEVENT_SHOWN), window_event(SDL_WINDOWEVENT_MOVED),
                          plain_event(SDL_RENDER_TARGETS_RESET), plain_event(SDL_JOYAXISMOTION)}) {
        // A result of 1 means that SDL did queue the event, so the empty drain below comes from
        // poll_event passing over it and not from a failed push.
        ASSERT_EQ(SDL_PushEvent(&sdl), 1);
    }
    EXPECT_TRUE(drain().empty());
}

TEST_F(Events, AVirtualGamepadIsNamedByItsInstanceIdThroughout) {
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // With a full set of axes and buttons, the virtual pad's button numbers can be given as SDL's
    // controller button constants below.
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    description.name = "vorn test pad";
    // A first device makes index and instance id of the second differ.
    const int first = SDL_JoystickAttachVirtualEx(&description);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    const int index = SDL_JoystickAttachVirtualEx(&description);
    ASSERT_GE(index, 0) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    // If the two were equal, code that mixed up index and instance id would still pass. SDL hands
    // out a new id for each attached device but reuses a freed index, for example index 0 twice
    // with ids 0 and 1.
    ASSERT_NE(id, index);

    std::vector<Event> events = drain();
    ASSERT_FALSE(events.empty());
    // The first device may have left events of its own in the queue, so only the last one is
    // checked.
    EXPECT_EQ(events.back().type, EventType::gamepad_added);
    EXPECT_EQ(events.back().gamepad.which, static_cast<uint32_t>(id));

    const std::unique_ptr<Gamepad> pad = Gamepad::open(static_cast<uint32_t>(id));
    ASSERT_NE(pad, nullptr) << last_error();
    EXPECT_EQ(pad->id(), static_cast<uint32_t>(id));
    // SDL finds a joystick by instance id only while it is open, so this has to come after
    // Gamepad::open.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr);
    // This only stores the new state. SDL turns it into an event at its next joystick update,
    // which the polling in drain brings about.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0);
    events = drain();
    // SDL reports the press both as a joystick and as a controller event; only the latter has a
    // flat form.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::gamepad_button_down);
    EXPECT_EQ(events[0].gamepad.which, static_cast<uint32_t>(id));
    EXPECT_EQ(events[0].gamepad.button, GamepadButton::south);

    // An unknown id gives null, and the error text names the id that was asked for.
    EXPECT_EQ(Gamepad::open(static_cast<uint32_t>(id) + 100), nullptr);
    EXPECT_EQ(last_error(), "No gamepad with id " + std::to_string(id + 100));
}

// Counts what a watch saw.
struct WatchLog {
    std::vector<EventType> seen;
};

// The userdata is the pointer given to add_event_watch, so the WatchLog must live until the watch
// is removed.
bool record(void* userdata, const Event& event) {
    static_cast<WatchLog*>(userdata)->seen.push_back(event.type);
    return true;
}

TEST_F(Events, WatchesSeeEventsAsTheyAreQueuedAndPushedEventsKeepTheirValues) {
    WatchLog log;
    ASSERT_TRUE(add_event_watch(record, &log));
    SDL_Event background = plain_event(SDL_APP_WILLENTERBACKGROUND);
    ASSERT_EQ(SDL_PushEvent(&background), 1);
    // Nothing has been polled yet: the watch ran inside SDL_PushEvent.
    EXPECT_EQ(log.seen, std::vector<EventType>{EventType::will_enter_background});

    Event pushed;
    pushed.type = EventType::mouse_motion;
    pushed.mouse.window_id = 9;
    // SDL2's own motion event holds integers, so a fraction such as 10.25 shows that a pushed
    // event keeps its full value on the way through the queue.
    pushed.mouse.x = 10.25f;
    pushed.mouse.y = 0.5f;
    ASSERT_TRUE(push_event(pushed));
    Event added;
    added.type = EventType::gamepad_added;
    // No device has this id. SDL2's own added event carries a device index, so 77 must come back
    // without being looked up as one.
    added.gamepad.which = 77;
    ASSERT_TRUE(push_event(added));
    EXPECT_EQ(log.seen,
              (std::vector<EventType>{EventType::will_enter_background, EventType::mouse_motion,
                                      EventType::gamepad_added}));

    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].mouse.x, 10.25f);
    EXPECT_EQ(events[1].mouse.y, 0.5f);
    EXPECT_EQ(events[1].mouse.window_id, 9u);
    EXPECT_EQ(events[2].gamepad.which, 77u);

    // The function and the data pointer together name the watch, so both must match those it was
    // added with.
    remove_event_watch(record, &log);
    ASSERT_EQ(SDL_PushEvent(&background), 1);
    // The log stays at three while the event itself still reaches the queue.
    EXPECT_EQ(log.seen.size(), 3u);
    EXPECT_EQ(drain().size(), 1u);
}

TEST_F(Events, WaitingEndsWithAnEventPushedFromAnotherThreadOrAfterTheTimeout) {
    Event event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_event(event, 20));
    // The platform counts whole milliseconds, so the wait can end up to one early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));

    // The delay makes it likely that the main thread is already waiting when the event arrives.
    // The 10000 below is only an upper limit.
    std::thread pusher([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Event key;
        key.type = EventType::key_down;
        key.key.scancode = 4;
        EXPECT_TRUE(push_event(key));
    });
    const bool woken = wait_event(event, 10000);
    // Joined before the assertion, since a fatal failure returns from the test, and destroying a
    // thread that is still joinable ends the process.
    pusher.join();
    ASSERT_TRUE(woken);
    EXPECT_EQ(event.type, EventType::key_down);
    EXPECT_EQ(event.key.scancode, 4u);

    // Events without a flat form do not end the wait.
    SDL_Event moved = window_event(SDL_WINDOWEVENT_MOVED);
    ASSERT_EQ(SDL_PushEvent(&moved), 1);
    EXPECT_FALSE(wait_event(event, 20));
}

// A plain TEST without the fixture, so init has not run for it. The push must return false and
// leave a reason in last_error.
TEST(EventsWithoutPlatform, PushingNeedsTheEventSystem) {
    Event quit;
    quit.type = EventType::quit;
    EXPECT_FALSE(push_event(quit));
    EXPECT_FALSE(last_error().empty());
}

}  // namespace
}  // namespace vorn::platform
