// The controller and rumble services against scripted input callbacks.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "libvrt/src/services_controller.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using guestos::ConnectedDeviceInfo;
using vorn::testing::set_arg;

// The four areas share one block of 0x200 bytes, which the fixture fills with a pattern. Status
// records start at its base, the present byte is at 0x20, pad records at 0x40 and the rumble state
// at 0x100. An area moved past the block would lose the pattern its checks rely on.
constexpr uint32_t status_array = 0x80100000;
constexpr uint32_t present_byte = 0x80100020;
constexpr uint32_t pad_array = 0x80100040;
constexpr uint32_t rumble_state = 0x80100100;

// What one scripted port answers. The device is reported whether or not answers is set; that flag
// controls the pad read alone.
struct Port {
    ConnectedDeviceInfo device;
    bool answers = false;
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
std::array<Port, 4> ports;
std::vector<std::pair<int, bool>> rumble_calls;

ConnectedDeviceInfo query_device(int port) { return ports.at(static_cast<size_t>(port)).device; }
// A port that does not answer returns false before any output is written. at() throws on a port
// outside 0 to 3, so a wrong port number cannot pass unnoticed.
bool read_controller(int port, uint16_t* buttons, float* x, float* y) {
    const Port& p = ports.at(static_cast<size_t>(port));
    if (!p.answers) {
        return false;
    }
    *buttons = p.buttons;
    *x = p.x;
    *y = p.y;
    return true;
}
void set_rumble(int port, bool on) { rumble_calls.emplace_back(port, on); }

class ControllerServiceTest : public vorn::testing::GuestTest {
protected:
    ControllerServiceTest() {
        // Zero stands for the state before cont_init, which the pad test without initialisation
        // needs. The value is global and would otherwise carry over from an earlier test.
        guestos::max_controllers = 0;
        ports = {};
        rumble_calls.clear();
        guestos::set_input_callbacks({nullptr, &read_controller, &set_rumble, &query_device});
        // 0xAA differs from the zeros and codes the services write, so a byte left alone can be
        // told from one set to zero.
        std::memset(vrt::guest_pointer(rdram, status_array), 0xAA, 0x200);
    }
    ~ControllerServiceTest() override { guestos::set_input_callbacks({}); }

    // The present byte is argument 1 and the status array argument 2. Argument 0 is not set here.
    void cont_init() {
        set_arg(ctx, 1, present_byte);
        set_arg(ctx, 2, status_array);
        vrt::cont_init(rdram, &ctx);
    }
    // Reads a four-byte status record as one word: type in the upper half, then status, with the
    // error in the lowest byte. 0xAAAAAA08 therefore means that error 8 was written and nothing
    // else.
    uint32_t status_word(int port) { return vrt::read_u32(rdram, status_array + 4 * port); }
    // A pad record takes six bytes: two of buttons, stick x, stick y, the error and one byte that
    // is never written.
    std::array<uint8_t, 6> pad(int port) {
        std::array<uint8_t, 6> bytes;
        vrt::read_guest_bytes(rdram, pad_array + 6 * port, bytes.data(), bytes.size());
        return bytes;
    }
};

TEST(StickMapping, MapsTheCircleOntoTheOctagon) {
    struct Case {
        float x, y;
        int8_t stick_x, stick_y;
    };
    // Full deflection along one axis gives 82, and along both gives 69 each. Between the axes the
    // stick is stretched but keeps its direction: 0.3 and 0.4 would be 24.6 and 32.8 at the axis
    // scale, yet become 27 and 36, still 3 to 4.
    const Case cases[] = {
        {1.0f, 0.0f, 82, 0},   {0.5f, 0.0f, 41, 0},    {1.0f, 1.0f, 69, 69},   {0.3f, 0.4f, 27, 36},
        {-1.0f, -1.0f, -69, -69}, {0.0f, 0.0f, 0, 0},  {0.0f, -1.0f, 0, -82},  {-1.0f, 0.0f, -82, 0},
    };
    for (const Case& c : cases) {
        const guestos::StickPosition stick = guestos::map_stick(c.x, c.y);
        EXPECT_EQ(stick.x, c.stick_x) << c.x << ", " << c.y;
        EXPECT_EQ(stick.y, c.stick_y) << c.x << ", " << c.y;
    }
}

TEST_F(ControllerServiceTest, InitReportsEveryPortAndThePresentBits) {
    ports[0].device = {1, 1};  // controller with a rumble pack
    ports[1].device = {1, 0};  // controller alone
    ports[2].device = {0, 0};  // nothing
    ports[3].device = {2, 0};  // some other device
    ctx.r2 = 77;
    cont_init();
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(guestos::max_controllers, 4);
    // Ports 0, 1 and 3 give 1 + 2 + 8. Port 3 counts as present although its device is not a
    // controller.
    EXPECT_EQ(vrt::read_u8(rdram, present_byte), 0b1011);
    // Guest bytes: type (16 bits), status, error.
    EXPECT_EQ(vrt::read_u16(rdram, status_array), 5);
    // The status byte is 1 for the rumble pack; port 1, without one, has 0 there.
    EXPECT_EQ(vrt::read_u8(rdram, status_array + 2), 1);
    EXPECT_EQ(vrt::read_u8(rdram, status_array + 3), 0);
    EXPECT_EQ(status_word(1), 0x00050000u);
    // An absent port gets only its error byte.
    EXPECT_EQ(status_word(2), 0xAAAAAA08u);
    // The unknown device gets a fully written record of type 0 without an error, unlike the empty
    // port.
    EXPECT_EQ(status_word(3), 0x00000000u);
}

TEST_F(ControllerServiceTest, WithoutQueryCallbackEveryPortHasErrorEight) {
    guestos::set_input_callbacks({});
    cont_init();
    EXPECT_EQ(vrt::read_u8(rdram, present_byte), 0);
    for (int port = 0; port < 4; ++port) {
        EXPECT_EQ(status_word(port), 0xAAAAAA08u) << port;
    }
    // This array lies in a part of the block that cont_init did not write, so the error bytes
    // found there must come from cont_read_status.
    set_arg(ctx, 0, status_array + 0x40);
    vrt::cont_read_status(rdram, &ctx);
    EXPECT_EQ(vrt::read_u32(rdram, status_array + 0x40), 0xAAAAAA08u);
}

TEST_F(ControllerServiceTest, PadsBeforeInitTouchNothing) {
    // The port would answer with every button pressed, so only the missing initialisation can keep
    // the record unchanged.
    ports[0] = {{1, 0}, true, 0xFFFF, 1.0f, 1.0f};
    set_arg(ctx, 0, pad_array);
    vrt::cont_read_pads(rdram, &ctx);
    EXPECT_EQ(pad(0), (std::array<uint8_t, 6>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST_F(ControllerServiceTest, PadsOfAnsweringPortsAreWrittenOthersKeepTheirRecord) {
    ports[0] = {{1, 0}, true, 0x8001, 1.0f, 0.0f};
    ports[1] = {{1, 0}, false, 0x1234, 0.0f, 0.0f};
    ports[2] = {{1, 0}, true, 0x0002, -1.0f, -1.0f};
    // Needed before the pads are read: it raises max_controllers from 0 to 4, and with 0 no record
    // would be written.
    cont_init();
    set_arg(ctx, 0, pad_array);
    vrt::cont_read_pads(rdram, &ctx);
    EXPECT_EQ(vrt::read_u16(rdram, pad_array), 0x8001);
    EXPECT_EQ(static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 2)), 82);
    EXPECT_EQ(static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 3)), 0);
    EXPECT_EQ(vrt::read_u8(rdram, pad_array + 4), 0);
    EXPECT_EQ(vrt::read_u8(rdram, pad_array + 5), 0xAA);  // never touched
    // A port that does not answer keeps even its error byte, so the guest sees the record from
    // before the call.
    EXPECT_EQ(pad(1), (std::array<uint8_t, 6>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    // Records are six bytes apart, so port 2 starts at offset 12.
    EXPECT_EQ(static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 12 + 2)), -69);
    EXPECT_EQ(static_cast<int8_t>(vrt::read_u8(rdram, pad_array + 12 + 3)), -69);
}

TEST_F(ControllerServiceTest, RecordsOutsideGuestMemoryAreLeftAlone) {
    ports[0] = {{1, 0}, true, 0x8001, 1.0f, 0.0f};
    cont_init();
    // The last bytes of guest memory: the records would run past its end.
    set_arg(ctx, 0, 0x9FFFFFFC);
    vrt::cont_read_pads(rdram, &ctx);
    vrt::cont_read_status(rdram, &ctx);
    set_arg(ctx, 1, 0xA0000000);
    // Four records of four bytes from here would end at 0xA0000008. Port 0 alone would fit, yet
    // its word must stay zero, so the array is accepted or refused as a whole.
    set_arg(ctx, 2, 0x9FFFFFF8);
    vrt::cont_init(rdram, &ctx);
    EXPECT_EQ(vrt::read_u32(rdram, 0x9FFFFFFC), 0u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x9FFFFFF8), 0u);
}

TEST_F(ControllerServiceTest, MotorInitAnswersByDevice) {
    struct Case {
        bool callback;
        ConnectedDeviceInfo device;
        int32_t result;
        uint32_t status;
    };
    // Result 4 covers a missing callback, an empty port and a device that is not a controller. A
    // controller gives 1 without a pack, 11 with a different pack and 0 with a rumble pack, and
    // only that last case sets the ready value 8.
    const Case cases[] = {
        {false, {}, 4, 0}, {true, {0, 0}, 4, 0}, {true, {2, 1}, 4, 0},
        {true, {1, 0}, 1, 0}, {true, {1, 3}, 11, 0}, {true, {1, 1}, 0, 8},
    };
    for (const Case& c : cases) {
        guestos::set_input_callbacks({nullptr, nullptr, nullptr, c.callback ? &query_device : nullptr});
        ports[2].device = c.device;
        // Set to all ones so that a failing call is also seen to clear the status word.
        vrt::write_u32(rdram, rumble_state, 0xFFFFFFFF);
        set_arg(ctx, 0, 0x80200000);
        set_arg(ctx, 1, rumble_state);
        set_arg(ctx, 2, 2);
        vrt::motor_init(rdram, &ctx);
        EXPECT_EQ(ctx.r2, static_cast<uint64_t>(c.result)) << c.result;
        EXPECT_EQ(vrt::read_u32(rdram, rumble_state), c.status);
        // The address from argument 0 and the port from argument 2 are stored even when the call
        // reports an error.
        EXPECT_EQ(vrt::read_u32(rdram, rumble_state + 4), 0x80200000u);
        EXPECT_EQ(vrt::read_u32(rdram, rumble_state + 8), 2u);
        // The fixture filled this byte with 0xAA, so 0xFF has to come from motor_init.
        EXPECT_EQ(vrt::read_u8(rdram, rumble_state + 101), 0xFF);
    }
}

TEST_F(ControllerServiceTest, RumbleReachesTheHostOnlyWhenReady) {
    ports[1].device = {1, 1};
    set_arg(ctx, 0, 0x80200000);
    set_arg(ctx, 1, rumble_state);
    set_arg(ctx, 2, 1);
    vrt::motor_init(rdram, &ctx);
    // From here on argument 0 is the rumble state instead of the address given to motor_init. It
    // stays in place for the stop and start calls below.
    set_arg(ctx, 0, rumble_state);
    // This flag of 2 turns the motor on and accounts for the first entry in the expected list; the
    // stop and the start add the other two.
    set_arg(ctx, 1, 2);
    vrt::motor_access(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    vrt::motor_stop(rdram, &ctx);
    vrt::motor_start(rdram, &ctx);
    EXPECT_EQ(rumble_calls, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}, {1, true}}));

    // 0xF7 is every bit of the low byte except 8, so the service must test that one bit; a check
    // for any nonzero status would let the call through.
    vrt::write_u32(rdram, rumble_state, 0xF7);  // ready bit clear
    vrt::motor_start(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 5u);
    EXPECT_EQ(rumble_calls.size(), 3u);
}

}  // namespace
