// The scale handle: a rectangle around its centre with X, Y and corner handles.
#include "overlays/Scale2DOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::Scale2DOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

// Scale and centre as given, with the centre in the middle of the 1920 × 1080 image.
FakeParamHost scaled(double sx, double sy) {
    FakeParamHost host;
    host.vec2["s"] = {sx, sy};
    host.vec2["c"] = {0.5, 0.5};
    return host;
}

TEST(Scale2DOverlayDraw, RectangleHandlesCentreMarkAndLabel) {
    FakeParamHost host = scaled(0.2, 0.2);
    Scale2DOverlay scale(host, "s", "c");
    scale.setLabel("Zoom");
    RecordingSurface surface;
    scale.draw(surface, drawAt());
    // Half-sizes are 0.2 × 1920 = 384 and 0.2 × 1080 = 216, giving 576..1344 by 324..756. The
    // 16-unit handle squares sit at X (1344,540), Y (960,756) and the corner (1344,756), followed
    // by a centre mark with arms of 5 and the label 15 beyond 756.
    EXPECT_EQ(surface.calls,
              (Calls{"color 1.000 1.000 1.000 1.000", "width 1.500", "lines (576.000,324.000) (1344.000,324.000)",
                     "lines (1344.000,324.000) (1344.000,756.000)", "lines (1344.000,756.000) (576.000,756.000)",
                     "lines (576.000,756.000) (576.000,324.000)", "rect (1336.000,532.000) (1352.000,548.000)",
                     "rect (952.000,748.000) (968.000,764.000)", "rect (1336.000,748.000) (1352.000,764.000)",
                     "lines (955.000,540.000) (965.000,540.000)", "lines (960.000,535.000) (960.000,545.000)",
                     "text Zoom (960.000,771.000)"}));
}

TEST(Scale2DOverlayDraw, HandlesGrowWithTheZoomTheRectangleDoesNot) {
    FakeParamHost host = scaled(0.2, 0.2);
    Scale2DOverlay scale(host, "s", "c");
    RecordingSurface surface;
    scale.draw(surface, drawAt({2, 2}));
    // Handle squares double to a half-side of 16 at scale 2, while the rectangle keeps its
    // image-based size.
    EXPECT_EQ(surface.of("rect")[0], "rect (1328.000,524.000) (1360.000,556.000)");
    EXPECT_EQ(surface.of("lines")[0], "lines (576.000,324.000) (1344.000,324.000)");
    EXPECT_EQ(surface.of("lines")[5], "lines (960.000,530.000) (960.000,550.000)");  // x scale on both axes
}

TEST(Scale2DOverlayDraw, CentredCoordinatesAndAMissingScale) {
    FakeParamHost host;
    host.vec2["c"] = {0.0, 0.0};
    Scale2DOverlay scale(host, "s", "c");
    scale.setCoordSystem(XMLEffectDefinition::OverlayCoordSystem::Centered);
    RecordingSurface surface;
    scale.draw(surface, drawAt());
    // In the centred system (0,0) is the image centre. A missing scale draws the same rectangle as
    // 0.2, yet it cannot be grabbed.
    EXPECT_EQ(surface.of("lines")[0], "lines (576.000,324.000) (1344.000,324.000)");
    EXPECT_FALSE(scale.penDown(pen(1344, 756)));
}

struct HandleCase {
    double sx, sy;
    OfxPointD at;
    const char* block;  // nullptr: no grab
};

TEST(Scale2DOverlayPen, HandlesAreTestedCornerFirst) {
    const HandleCase kCases[] = {
        {0.2, 0.2, {1344, 756}, "begin Drag scale corner"},
        {0.2, 0.2, {1340, 545}, "begin Drag scale X"},
        {0.2, 0.2, {965, 770}, "begin Drag scale Y"},
        {0.2, 0.01, {1344, 545}, "begin Drag scale corner"},  // flat: near both, the corner wins
        {0.2, 0.2, {1300, 650}, nullptr},
    };
    for (const HandleCase& c : kCases) {
        SCOPED_TRACE(c.block ? c.block : "none");
        FakeParamHost host = scaled(c.sx, c.sy);
        Scale2DOverlay scale(host, "s", "c");
        EXPECT_EQ(scale.penDown(pen(c.at.x, c.at.y)), c.block != nullptr);
        EXPECT_EQ(host.events, c.block ? Calls{c.block} : Calls{});
    }
}

TEST(Scale2DOverlayPen, DraggingTheXHandleClampsAndKeepsY) {
    FakeParamHost host = scaled(0.2, 0.3);
    Scale2DOverlay scale(host, "s", "c");
    ASSERT_TRUE(scale.penDown(pen(1344, 540)));
    // The X handle follows the pen's distance from the centre over 1920 and ignores the pen's y:
    // 2000 / 1920 is clamped to 1.0, while y stays 0.3.
    ASSERT_TRUE(scale.penMotion(pen(960 + 2000, 540)));
    EXPECT_EQ(host.vec2["s"], std::make_pair(1.0, 0.3));
    // A pen at the centre's x gives 0, which is clamped up to 0.01.
    ASSERT_TRUE(scale.penMotion(pen(960, 700)));
    EXPECT_EQ(host.vec2["s"], std::make_pair(0.01, 0.3));
    // A pen 192 to the left gives 192 / 1920 = 0.1, positive because the distance is used.
    ASSERT_TRUE(scale.penMotion(pen(960 - 192, 100)));  // across the centre: by distance
    EXPECT_DOUBLE_EQ(host.vec2["s"].first, 0.1);
    ASSERT_TRUE(scale.penUp(pen(0, 0)));
    EXPECT_EQ(host.events.back(), "end");
    EXPECT_EQ(host.openBlocks, 0);
}

TEST(Scale2DOverlayPen, TheCornerSetsBoth) {
    FakeParamHost host = scaled(0.2, 0.2);
    Scale2DOverlay scale(host, "s", "c");
    ASSERT_TRUE(scale.penDown(pen(1344, 756)));
    // Each axis is set from its own offset: 480 / 1920 = 0.25 and 270 / 1080 = 0.25.
    ASSERT_TRUE(scale.penMotion(pen(960 + 480, 540 - 270)));
    EXPECT_DOUBLE_EQ(host.vec2["s"].first, 0.25);
    EXPECT_DOUBLE_EQ(host.vec2["s"].second, 0.25);
}

}  // namespace
