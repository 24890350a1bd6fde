// The ellipse handle: outline, radius ticks and their drags.
#include "overlays/EllipseOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::EllipseOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

// Radii (0.2, 0.1) of the smaller side 1080: half-axes 216 and 108.
FakeParamHost ellipse() {
    FakeParamHost host;
    host.vec2["r"] = {0.2, 0.1};
    host.vec2["c"] = {0.5, 0.5};
    return host;
}

TEST(EllipseOverlayDraw, OutlineTicksAndLabel) {
    FakeParamHost host = ellipse();
    EllipseOverlay shape(host, "r", "c");
    shape.setLabel("Lens");
    RecordingSurface surface;
    shape.draw(surface, drawAt());
    ASSERT_EQ(surface.calls.size(), 7u);
    EXPECT_EQ(surface.calls[1], "width 1.500");
    // One call of 48 segments; the first from angle 0 to 7.5 degrees.
    const std::string& outline = surface.calls[2];
    EXPECT_EQ(outline.rfind("lines (1176.000,540.000) (1174.152,554.097) (1174.152,554.097) ", 0), 0u) << outline;
    EXPECT_EQ(std::count(outline.begin(), outline.end(), '('), 96);
    EXPECT_EQ(surface.calls[3], "width 2.500");
    EXPECT_EQ(surface.calls[4], "lines (1172.400,540.000) (1188.000,540.000)");
    EXPECT_EQ(surface.calls[5], "lines (960.000,644.400) (960.000,660.000)");
    EXPECT_EQ(surface.calls[6], "text Lens (960.000,417.000)");
}

TEST(EllipseOverlayPen, HandlesAndRadii) {
    FakeParamHost host = ellipse();
    EllipseOverlay shape(host, "r", "c");
    EXPECT_FALSE(shape.penDown(pen(1176 + 26, 540)));
    ASSERT_TRUE(shape.penDown(pen(960, 648 + 20)));
    ASSERT_TRUE(shape.penMotion(pen(990, 540 + 500)));
    EXPECT_NEAR(host.vec2["r"].second, 0.46296, 1e-5);
    EXPECT_EQ(host.vec2["r"].first, 0.2);
    ASSERT_TRUE(shape.penUp(pen(990, 1040)));
    ASSERT_TRUE(shape.penDown(pen(1176, 540)));
    ASSERT_TRUE(shape.penMotion(pen(960 - 5000, 0)));
    EXPECT_EQ(host.vec2["r"].first, 1.0);
    ASSERT_TRUE(shape.penUp(pen(0, 0)));
    EXPECT_EQ(host.events, (Calls{"begin Drag ellipse Y", "set r 0.200 0.463", "end", "begin Drag ellipse X",
                                  "set r 1.000 0.463", "end"}));
}

TEST(EllipseOverlayPen, AMissingCentreIsDrawnButCannotBeGrabbed) {
    FakeParamHost host = ellipse();
    host.vec2.erase("c");
    EllipseOverlay shape(host, "r", "c");
    RecordingSurface surface;
    shape.draw(surface, drawAt());
    EXPECT_EQ(surface.calls[4], "lines (1172.400,540.000) (1188.000,540.000)");
    EXPECT_FALSE(shape.penDown(pen(1176, 540)));
}

}  // namespace
