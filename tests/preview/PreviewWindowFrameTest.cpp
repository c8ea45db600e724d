/*
 * Checks the arithmetic that places a preview window, with plain numbers and no real window.
 * Remembered values become a frame inside limits, a frame to be saved is rounded or refused, and a
 * frame is tested against a list of screens. The cases sit on both sides of each limit.
 */
#include "platform/ScreenFrames.h"
#include "preview/PreviewWindowFrame.h"

#include <gtest/gtest.h>

#include <limits>

namespace brimwell {
namespace {

const QRectF screen(0, 0, 1920, 1055);

TEST(PreviewWindowFrame, RememberedValuesAreClampedAndCentred)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A missing origin is centred, but not before the visible area's edge: 780 wide on a 700 wide
    // screen would start at -40, so 0 is expected. An infinite width beside finite values gives
    // the minimum 780, not the default 1100.
    const struct {
        const char* what;
        RememberedPreviewFrame remembered;
        QRectF visible;
        QRectF expected;
    } cases[] = {
        {"nothing remembered", {}, screen, {410, 147.5, 1100, 760}},
        {"wider than the screen", {100, 50, 5000, 800}, screen, {100, 50, 1920, 800}},
        {"narrower than the minimum", {100, 50, 500, 300}, screen, {100, 50, 780, 520}},
        {"only a width", {{}, {}, 800, {}}, screen, {560, 147.5, 800, 760}},
        {"origin off every screen", {-9000, -9000, 900, 600}, screen, {510, 227.5, 900, 600}},
        {"screen narrower than the minimum", {{}, {}, 900, {}}, QRectF(0, 0, 700, 900), {0, 70, 780, 760}},
        {"width not finite", {10, 10, inf, 600}, screen, {10, 10, 780, 600}},
        {"only non-finite values", {inf, inf, inf, inf}, screen, {410, 147.5, 1100, 760}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(previewWindowFrame(c.remembered, c.visible, {c.visible}), c.expected) << c.what;
    }
}

TEST(PreviewWindowFrame, SavedFramesAreRoundedHalfAwayFromZero)
{
    // Halves move away from zero, so -0.5 becomes -1, while 812.4 drops to 812.
    EXPECT_EQ(previewFrameToRemember(100.5, -0.5, 812.4, 600.5), QRectF(101, -1, 812, 601));
    EXPECT_FALSE(previewFrameToRemember(std::numeric_limits<double>::quiet_NaN(), 0, 800, 600));
    EXPECT_FALSE(previewFrameToRemember(0, 0, 0, 600));
}

TEST(ScreenFrames, EnoughOfTheWindowMustBeOnOneScreen)
{
    const QList<QRectF> two {QRectF(0, 0, 1000, 800), QRectF(1000, 0, 1000, 800)};
    EXPECT_TRUE(windowFrameIsOnScreen(100, 100, 900, 600, two));
    // 240 wide and 180 high are enough for a large window...
    EXPECT_TRUE(windowFrameIsOnScreen(1760, 620, 1200, 900, two));
    // Only 2000 - 1761 = 239 of the width is left on the second screen.
    EXPECT_FALSE(windowFrameIsOnScreen(1761, 620, 1200, 900, two));
    EXPECT_FALSE(windowFrameIsOnScreen(1760, 621, 1200, 900, two));
    // ...a third of a small one.
    EXPECT_TRUE(windowFrameIsOnScreen(-200, 0, 300, 300, two));
    // Leaves 99 of 300 visible, one short of a third.
    EXPECT_FALSE(windowFrameIsOnScreen(-201, 0, 300, 300, two));
    // Half on each of two screens counts for the one that holds enough.
    EXPECT_TRUE(windowFrameIsOnScreen(900, 0, 200, 200, two));
    // With no screens listed, every position passes, even one far outside.
    EXPECT_TRUE(windowFrameIsOnScreen(-5000, -5000, 10, 10, {}));
}

} // namespace
} // namespace brimwell
