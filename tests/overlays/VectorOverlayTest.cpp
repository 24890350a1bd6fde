// The vector handle: an arrow grabbed by its head or the outer part of its shaft.
#include "overlays/VectorOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::VectorOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

// Straight up from the image centre, a quarter of the height long: the tip at (960, 810).
FakeParamHost upwards() {
    FakeParamHost host;
    host.doubles["dir"] = 90.0;
    host.doubles["mag"] = 0.25;
    host.vec2["c"] = {0.5, 0.5};
    return host;
}

TEST(VectorOverlayDraw, ShaftHeadCentreAndLabel) {
    FakeParamHost host = upwards();
    VectorOverlay vector(host, "dir", "c", "mag", 0.1f);
    vector.setLabel("Wind");
    RecordingSurface surface;
    vector.draw(surface, drawAt());
    // The head strokes go down-left and down-right, 12 pixels at 25 degrees off the shaft.
    EXPECT_EQ(surface.calls,
              (Calls{"color 1.000 1.000 1.000 1.000", "width 2.000", "lines (960.000,540.000) (960.000,810.000)",
                     "lines (960.000,810.000) (954.929,799.124)", "lines (960.000,810.000) (965.071,799.124)",
                     "ellipse (956.000,536.000) (964.000,544.000)", "text Wind (970.000,810.000)"}));
}

TEST(VectorOverlayDraw, AMissingMagnitudeUsesTheFixedLength) {
    FakeParamHost host = upwards();
    host.doubles.erase("mag");
    VectorOverlay vector(host, "dir", "c", "mag", 0.1f);
    RecordingSurface surface;
    vector.draw(surface, drawAt({2, 2}));
    EXPECT_EQ(surface.of("lines")[0], "lines (960.000,540.000) (960.000,648.000)");
    EXPECT_EQ(surface.of("lines")[1], "lines (960.000,648.000) (949.857,626.249)");  // x scale for the head
}

struct GrabCase {
    double x, y, scale;
    bool grabs;
    const char* why;
};

TEST(VectorOverlayPen, HeadAndOuterShaftGrab) {
    const GrabCase kCases[] = {
        {960, 840, 1, true, "head: within 25 + 12 of the point 6 back from the tip"},
        {960, 842, 1, false, "head: 38 from that point"},
        {960, 845, 2, true, "head: the head's reach grows with the zoom"},
        {970, 675, 1, true, "shaft at half its length, 10 beside"},
        {970, 594, 1, false, "shaft at a fifth of its length: left to the centre"},
        {990, 675, 1, false, "shaft at half its length, 30 beside"},
    };
    for (const GrabCase& c : kCases) {
        SCOPED_TRACE(c.why);
        FakeParamHost host = upwards();
        VectorOverlay vector(host, "dir", "c", "mag", 0.1f);
        EXPECT_EQ(vector.penDown(pen(c.x, c.y, 0, {c.scale, c.scale})), c.grabs);
    }
}

TEST(VectorOverlayPen, TheTipFollowsThePen) {
    FakeParamHost host = upwards();
    VectorOverlay vector(host, "dir", "c", "mag", 0.1f);
    ASSERT_TRUE(vector.penDown(pen(960, 810)));
    ASSERT_TRUE(vector.penMotion(pen(960, 300)));
    EXPECT_EQ(host.doubles["dir"], 270.0);  // not -90
    EXPECT_NEAR(host.doubles["mag"], 240.0 / 1080.0, 1e-12);
    ASSERT_TRUE(vector.penMotion(pen(960 + 5000, 540)));
    EXPECT_EQ(host.doubles["dir"], 0.0);
    EXPECT_EQ(host.doubles["mag"], 1.0);
    ASSERT_TRUE(vector.penMotion(pen(961, 540)));
    EXPECT_EQ(host.doubles["mag"], 0.01);
    ASSERT_TRUE(vector.penUp(pen(961, 540)));
    EXPECT_EQ(host.events.front(), "begin Drag vector");
    EXPECT_EQ(host.events.back(), "end");
}

TEST(VectorOverlayPen, WithoutAMagnitudeNameOnlyTheDirectionChanges) {
    FakeParamHost host = upwards();
    VectorOverlay vector(host, "dir", "c", "", 0.25f);
    ASSERT_TRUE(vector.penDown(pen(960, 810)));
    ASSERT_TRUE(vector.penMotion(pen(500, 540)));
    EXPECT_EQ(host.events, (Calls{"begin Drag vector", "set dir 180.000"}));
}

}  // namespace
