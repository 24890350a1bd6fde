// The radius handle: a ring grabbed anywhere along it.
#include "overlays/RadiusOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::RadiusOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

// A radius of 0.25 centred in the image, which is 270 canonical units on the 1080 smaller side.
FakeParamHost quarterRadius() {
    FakeParamHost host;
    host.doubles["r"] = 0.25;
    host.vec2["c"] = {0.5, 0.5};
    return host;
}

TEST(RadiusOverlayDraw, CircleHandleAndLabel) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        FakeParamHost host = quarterRadius();
        RadiusOverlay radius(host, "r", "c");
        radius.setLabel("Size");
        RecordingSurface surface;
        // The ring spans 960 ± 270 by 540 ± 270. A square handle of half-side 4 × scale sits at
        // its right edge (1230, 540), and the label sits 20 × scale beyond y 810.
        radius.draw(surface, drawAt({scale, scale}));
        // The radius is a fraction of the smaller side and is not scaled; the handle and
        // the label's distance are screen pixels.
        const std::string half = overlaytest::num(4 * scale);
        EXPECT_EQ(surface.calls,
                  (Calls{"color 1.000 1.000 1.000 1.000", "width 2.000", "ellipse (690.000,270.000) (1230.000,810.000)",
                         "rect " + overlaytest::point({1230 - 4 * scale, 540 - 4 * scale}) + " " +
                             overlaytest::point({1230 + 4 * scale, 540 + 4 * scale}),
                         "text Size " + overlaytest::point({960, 810 + 20 * scale})}));
    }
}

TEST(RadiusOverlayDraw, AMissingRadiusDrawsATenthOfTheSmallerSide) {
    FakeParamHost host;
    RadiusOverlay radius(host, "r", "c");
    RecordingSurface surface;
    radius.draw(surface, drawAt());
    // With no radius parameter, 0.1 × 1080 = 108 is drawn, giving 852..1068, but there is nothing
    // to grab.
    EXPECT_EQ(surface.of("ellipse"), (Calls{"ellipse (852.000,432.000) (1068.000,648.000)"}));
    EXPECT_FALSE(radius.penDown(pen(1068, 540)));
}

TEST(RadiusOverlayPen, TheRingIsGrabbedWithinTwentyFiveUnits) {
    // A pen anywhere within 25 units of the ring grabs it: 290 and 250 from the centre are within
    // 20 of 270, while 296 and 244 are 26 away and miss.
    for (const auto& c : {std::pair<double, bool>{290, true}, {250, true}, {296, false}, {244, false}}) {
        SCOPED_TRACE(c.first);
        FakeParamHost host = quarterRadius();
        RadiusOverlay radius(host, "r", "c");
        EXPECT_EQ(radius.penDown(pen(960, 540 + c.first)), c.second);  // anywhere on the ring
    }
}

TEST(RadiusOverlayPen, TheRadiusFollowsThePenDistanceWithinItsClamp) {
    FakeParamHost host = quarterRadius();
    RadiusOverlay radius(host, "r", "c");
    ASSERT_TRUE(radius.penDown(pen(1230, 540)));
    // A distance of 2000 / 1080 exceeds 1 and is clamped to 1.0.
    ASSERT_TRUE(radius.penMotion(pen(960 + 2000, 540)));
    EXPECT_EQ(host.doubles["r"], 1.0);
    // A distance of 0 is clamped up to 0.001.
    ASSERT_TRUE(radius.penMotion(pen(960, 540)));
    EXPECT_EQ(host.doubles["r"], 0.001);
    // A distance of 540 / 1080 gives 0.5 exactly.
    ASSERT_TRUE(radius.penMotion(pen(960, 540 + 540)));
    EXPECT_DOUBLE_EQ(host.doubles["r"], 0.5);
    ASSERT_TRUE(radius.penUp(pen(960, 1080)));
    // The block is labelled "Drag radius" regardless of the parameter's name.
    EXPECT_EQ(host.events, (Calls{"begin Drag radius", "set r 1.000", "set r 0.001", "set r 0.500", "end"}));
}

}  // namespace
