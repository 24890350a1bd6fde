// The line handle: a line across the image, moved by its centre or turned by the rest.
#include "overlays/LineOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::LineOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

FakeParamHost line(double angle) {
    FakeParamHost host;
    host.doubles["a"] = angle;
    host.vec2["c"] = {0.5, 0.5};
    return host;
}

TEST(LineOverlayDraw, LineTicksCentreAndLabel) {
    FakeParamHost host = line(0.0);
    LineOverlay shape(host, "c", "a");
    shape.setLabel("Horizon");
    RecordingSurface surface;
    shape.draw(surface, drawAt());
    EXPECT_EQ(surface.calls,
              (Calls{"color 1.000 1.000 1.000 1.000", "width 2.000", "lines (-1242.907,540.000) (3162.907,540.000)",
                     "lines (910.000,532.000) (910.000,548.000)", "lines (1010.000,532.000) (1010.000,548.000)",
                     "ellipse (955.000,535.000) (965.000,545.000)", "text Horizon (975.000,555.000)"}));
}

TEST(LineOverlayDraw, ALineAtThirtyDegreesCrossesTheWholeImage) {
    FakeParamHost host = line(30.0);
    LineOverlay shape(host, "c", "a");
    RecordingSurface surface;
    shape.draw(surface, drawAt({2, 2}));
    EXPECT_EQ(surface.of("lines")[0], "lines (-947.774,-561.454) (2867.774,1641.454)");
}

struct GrabCase {
    double along, beside;
    const char* block;
};

TEST(LineOverlayPen, TheCentreWinsThenTheLineByTrueDistance) {
    const GrabCase kCases[] = {
        {0, 10, "begin Drag line center"}, {20, 20, "begin Drag line center"},  // the centre is a square
        {100, 10, "begin Rotate line"},    {100, 25, "begin Rotate line"},     {100, 26, nullptr},
        {2000, 0, "begin Rotate line"},
    };
    for (const GrabCase& c : kCases) {
        SCOPED_TRACE(c.along * 1000 + c.beside);
        FakeParamHost host = line(0.0);
        LineOverlay shape(host, "c", "a");
        EXPECT_EQ(shape.penDown(pen(960 + c.along, 540 + c.beside)), c.block != nullptr);
        EXPECT_EQ(host.events, c.block ? Calls{c.block} : Calls{});
    }
}

TEST(LineOverlayPen, TurningFollowsTheDirectionFromTheCentre) {
    FakeParamHost host = line(0.0);
    LineOverlay shape(host, "c", "a");
    ASSERT_TRUE(shape.penDown(pen(1060, 545)));
    ASSERT_TRUE(shape.penMotion(pen(760, 540)));
    EXPECT_EQ(host.doubles["a"], 180.0);
    ASSERT_TRUE(shape.penMotion(pen(760, 539)));
    EXPECT_NEAR(host.doubles["a"], -179.7135, 1e-4);
    ASSERT_TRUE(shape.penUp(pen(760, 539)));
    EXPECT_EQ(host.events.back(), "end");
}

TEST(LineOverlayPen, TheCentreJumpsOntoThePen) {
    FakeParamHost host = line(0.0);
    LineOverlay shape(host, "c", "a");
    shape.setCoordSystem(XMLEffectDefinition::OverlayCoordSystem::Centered);
    host.vec2["c"] = {0.0, 0.0};
    ASSERT_TRUE(shape.penDown(pen(965, 545)));
    ASSERT_TRUE(shape.penMotion(pen(1440, 810)));
    EXPECT_EQ(host.vec2["c"], std::make_pair(0.25, 0.25));
    EXPECT_TRUE(LineOverlay::isNearLine(OfxPointD{3, 4}, 0, 0, 0, 0, 5.0));  // a point-like segment
    EXPECT_FALSE(LineOverlay::isNearLine(OfxPointD{3, 4.1}, 0, 0, 0, 0, 5.0));
}

}  // namespace
