// The CPU scan-out decision at framebuffer swaps and the tracker's store.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/scanout.h"
#include "desktop/session.h"
#include "guestcore/guest_memory.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop {
namespace {

constexpr uint32_t picture_bytes = 320 * 240 * 2;

// The start is in the upper half of h_start and v_start and the end in the lower: 0x6C to 0x2EC is
// 108 to 748, a span of 640.
guestos::ViRegisters sixteen_bit_mode() {
    guestos::ViRegisters regs{};
    regs.control = 0x3002;
    regs.width = 320;
    regs.h_start = (0x6C << 16) | 0x2EC;
    regs.v_start = (0x25 << 16) | 0x1FF;
    regs.y_scale = 0x400;  // 240 rows
    return regs;
}

// The constructor sets only the registers. Stored scan-outs, the task number and cpu_swaps are not
// reset here, so tests that count them expect a session no other test has used.
class Scanout : public vorn::testing::GuestTest {
protected:
    Scanout() {
        std::lock_guard lock(session.vi_mutex);
        session.vi_registers = sixteen_bit_mode();
    }
    // Takes a guest address such as 0x80100000, while the tracker's maps are keyed by the physical
    // one, 0x100000.
    void swap(uint32_t framebuffer) { scan_out_swap(session, rdram, framebuffer); }
    // Takes the tracker's mutex itself, so tests lock it only after their last call. The returned
    // pointer keeps a scan-out alive after a later swap replaces it.
    std::shared_ptr<const CpuScanout> scanout_at(uint32_t address) {
        std::lock_guard lock(session.scanout.mutex);
        auto it = session.scanout.cpu_scanouts.find(address);
        return it == session.scanout.cpu_scanouts.end() ? nullptr : it->second;
    }
    Session& session = Session::instance();
};

TEST_F(Scanout, ANeverRenderedFramebufferIsScannedOutAtEverySwap) {
    vrt::write_u32(rdram, 0x80100000, 0x11223344);
    session.tasks = 3;
    swap(0x80100000);
    const auto first = scanout_at(0x100000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rows, 240u);
    EXPECT_EQ(first->target, (vorn::gfx::ColorTarget{0x100000, 320, 0, 2}));
    EXPECT_EQ(first->task, 3u);
    ASSERT_EQ(first->pixels.size(), picture_bytes);
    EXPECT_EQ(first->pixels[0], 0x11);  // big-endian order
    EXPECT_EQ(first->pixels[3], 0x44);

    // With the task raised to 4, a scan-out stored anew would carry 4, so the same pointer shows
    // that the old one was kept. The swap still adds to cpu_swaps.
    session.tasks = 4;
    swap(0x80100000);
    EXPECT_EQ(scanout_at(0x100000), first);  // unchanged picture: the stored one and its task stay
    EXPECT_EQ(session.cpu_swaps.load(), 2u);

    vrt::write_u32(rdram, 0x80100000, 0x55667788);
    swap(0x80100000);
    EXPECT_EQ(scanout_at(0x100000)->pixels[0], 0x55);
    EXPECT_EQ(scanout_at(0x100000)->task, 4u);
}

TEST_F(Scanout, ARenderedTargetSwappedTwiceWithoutDrawingIsScannedOutAtTheSecondSwap) {
    session.scanout.record_rendered(0x200000, 5);
    session.tasks = 5;
    swap(0x80200000);
    EXPECT_EQ(scanout_at(0x200000), nullptr);
    // No rendering was recorded since the previous swap, so this time the picture is taken from
    // memory.
    swap(0x80200000);
    EXPECT_NE(scanout_at(0x200000), nullptr);
}

TEST_F(Scanout, ATaskDrawingOverAScannedOutFramebufferIsRemembered) {
    swap(0x80100000);
    ASSERT_NE(scanout_at(0x100000), nullptr);
    session.scanout.record_rendered(0x100000, 1);
    session.tasks = 1;
    swap(0x80100000);
    std::lock_guard lock(session.scanout.mutex);
    EXPECT_EQ(session.scanout.rendered_over.at(0x100000), 1u);
}

// The addresses are at least 0x40000 (262144) bytes apart, more than the 153600 of a picture, so
// none overlap. Task 3 is the lowest but was swapped second, so dropping 0x140000 shows that the
// task number decides, not the order of arrival.
TEST_F(Scanout, AFifthAddressEvictsTheOldestTask) {
    const uint32_t addresses[] = {0x100000, 0x140000, 0x180000, 0x1C0000, 0x200000};
    const uint64_t tasks[] = {7, 3, 9, 5, 8};
    for (int i = 0; i < 5; ++i) {
        session.tasks = tasks[i];
        swap(0x80000000 | addresses[i]);
    }
    std::lock_guard lock(session.scanout.mutex);
    EXPECT_EQ(session.scanout.cpu_scanouts.size(), 4u);
    EXPECT_EQ(session.scanout.cpu_scanouts.count(0x140000), 0u);
}

// Task 2 is older than the recorded rendering by task 3, so store must leave the map without an
// entry for the address.
TEST_F(Scanout, AScanOutOlderThanTheLastTaskDrawingTheImageIsDropped) {
    auto scanout = std::make_shared<CpuScanout>();
    scanout->target.address = 0x100000;
    scanout->task = 2;
    session.scanout.record_rendered(0x100000, 3);
    session.scanout.store(scanout);
    EXPECT_EQ(scanout_at(0x100000), nullptr);
}

struct NoScanoutCase {
    const char* name;
    uint32_t framebuffer;
    std::function<void(guestos::ViRegisters&)> change;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const NoScanoutCase& c, std::ostream* os) { *os << c.name; }

class NoScanout : public Scanout, public ::testing::WithParamInterface<NoScanoutCase> {};

// The fixture first sets a mode that does scan out, then the case changes it or picks another
// framebuffer. A refused swap must store nothing, count nothing and record no failure.
TEST_P(NoScanout, MakesNone) {
    {
        std::lock_guard lock(session.vi_mutex);
        GetParam().change(session.vi_registers);
    }
    swap(GetParam().framebuffer);
    std::lock_guard lock(session.scanout.mutex);
    EXPECT_TRUE(session.scanout.cpu_scanouts.empty());
    EXPECT_EQ(session.cpu_swaps.load(), 0u);
    EXPECT_EQ(session.failure_message(), "");
}

// 0x1000 leaves the low 12 bits of y_scale and width zero. 0xA0800000 has the same physical
// address as 0x80800000, the first byte past 8 MiB. The last case starts 2 bytes too late, so one
// 16-bit pixel falls outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoScanout,
    ::testing::Values(
        NoScanoutCase{"YScaleZero", 0x80100000, [](auto& r) { r.y_scale = 0x1000; }},
        NoScanoutCase{"ThirtyTwoBit", 0x80100000, [](auto& r) { r.control = 0x3003; }},
        NoScanoutCase{"Blank", 0x80100000, [](auto& r) { r.control = 0x3000; }},
        NoScanoutCase{"WidthZero", 0x80100000, [](auto& r) { r.width = 0x1000; }},
        NoScanoutCase{"WidthTooLarge", 0x80100000, [](auto& r) { r.width = 1025; }},
        NoScanoutCase{"HorizontalEmpty", 0x80100000, [](auto& r) { r.h_start = (0x2EC << 16) | 0x6C; }},
        NoScanoutCase{"VerticalEmpty", 0x80100000, [](auto& r) { r.v_start = (0x1FF << 16) | 0x1FF; }},
        NoScanoutCase{"AboveEightMiB", 0x80800000, [](auto&) {}},
        NoScanoutCase{"HighAddressBits", 0xA0800000, [](auto&) {}},
        NoScanoutCase{"PictureRunsPastEightMiB", 0x80800000 - picture_bytes + 2, [](auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit: the last byte of the picture is the last one below 0x800000.
TEST_F(Scanout, APictureEndingExactlyAtEightMiBIsScannedOut) {
    swap(0x80800000 - picture_bytes);
    EXPECT_NE(scanout_at(0x800000 - picture_bytes), nullptr);
}

}  // namespace
}  // namespace vorn::desktop
