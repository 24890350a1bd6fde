// The point handle: its seven markers, its grab square and its drag.
#include "overlays/PointOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::PointOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Style = PointOverlay::Style;
using Calls = std::vector<std::string>;

struct MarkerCase {
    Style style;
    double scale;
    Calls calls;  // after the colour and the line width
};

// A point at the centre of a 1920 x 1080 image: canonical (960, 540).
TEST(PointOverlayDraw, EveryMarkerAtPixelScalesOneAndTwo) {
    // Screen-pixel sizes scale with the pixel scale: at scale 1 the crosshair has arms of 15 and a
    // circle of radius 10.5, and at scale 2 these become 30 and 21.
    const MarkerCase kCases[] = {
        {Style::Crosshair,
         1,
         {"lines (945.000,540.000) (975.000,540.000)", "lines (960.000,525.000) (960.000,555.000)",
          "ellipse (949.500,529.500) (970.500,550.500)"}},
        {Style::Crosshair,
         2,
         {"lines (930.000,540.000) (990.000,540.000)", "lines (960.000,510.000) (960.000,570.000)",
          "ellipse (939.000,519.000) (981.000,561.000)"}},
        {Style::Target,
         1,
         {"lines (955.500,540.000) (964.500,540.000)", "lines (960.000,535.500) (960.000,544.500)",
          "ellipse (952.500,532.500) (967.500,547.500)", "ellipse (945.000,525.000) (975.000,555.000)"}},
        {Style::Target,
         2,
         {"lines (951.000,540.000) (969.000,540.000)", "lines (960.000,531.000) (960.000,549.000)",
          "ellipse (945.000,525.000) (975.000,555.000)", "ellipse (930.000,510.000) (990.000,570.000)"}},
        {Style::Cross, 2, {"lines (930.000,540.000) (990.000,540.000)", "lines (960.000,510.000) (960.000,570.000)"}},
        {Style::Diamond,
         1,
         {"lines (960.000,555.000) (975.000,540.000)", "lines (975.000,540.000) (960.000,525.000)",
          "lines (960.000,525.000) (945.000,540.000)", "lines (945.000,540.000) (960.000,555.000)"}},
        // The axis lines span the image whatever the zoom; only the small circle scales.
        {Style::Axis,
         1,
         {"lines (0.000,540.000) (1920.000,540.000)", "lines (960.000,0.000) (960.000,1080.000)",
          "ellipse (956.250,536.250) (963.750,543.750)"}},
        {Style::Axis,
         2,
         {"lines (0.000,540.000) (1920.000,540.000)", "lines (960.000,0.000) (960.000,1080.000)",
          "ellipse (952.500,532.500) (967.500,547.500)"}},
        {Style::Dot, 2, {"ellipse (948.000,528.000) (972.000,552.000)"}},
    };
    for (const MarkerCase& c : kCases) {
        // The trace number is style × 10 + scale, so for example a style with index 1 at scale 2
        // shows as 12.
        SCOPED_TRACE(static_cast<int>(c.style) * 10 + static_cast<int>(c.scale));
        FakeParamHost host;
        // In the default coordinate system (0.5, 0.5) is the middle of the 1920 × 1080 fake image,
        // canonical (960, 540).
        host.vec2["p"] = {0.5, 0.5};
        PointOverlay point(host, "p", c.style);
        RecordingSurface surface;
        point.draw(surface, drawAt({c.scale, c.scale}));
        // A point with no colour set is drawn white, at width 2.
        Calls expected = {"color 1.000 1.000 1.000 1.000", "width 2.000"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(surface.calls, expected);
    }
}

TEST(PointOverlayDraw, TheSunHasTwoCirclesAndEightRays) {
    FakeParamHost host;
    host.vec2["p"] = {0.5, 0.5};
    PointOverlay point(host, "p", Style::Sun);
    RecordingSurface surface;
    point.draw(surface, drawAt({2, 2}));
    // At scale 2 the circles have radius 7.5 and 18.
    EXPECT_EQ(surface.of("ellipse"),
              (Calls{"ellipse (952.500,532.500) (967.500,547.500)", "ellipse (942.000,522.000) (978.000,558.000)"}));
    const Calls rays = surface.of("lines");
    ASSERT_EQ(rays.size(), 8u);
    EXPECT_EQ(rays[0], "lines (982.500,540.000) (1002.000,540.000)");
    EXPECT_EQ(rays[2], "lines (960.000,562.500) (960.000,582.000)");  // counter-clockwise: up second
    // Rays run from 22.5 to 42 away from the centre. The 45° ray starts at 960 + 22.5 × 0.7071 =
    // 975.910 and ends at 960 + 42 × 0.7071 = 989.698.
    EXPECT_EQ(rays[1], "lines (975.910,555.910) (989.698,569.698)");
}

TEST(PointOverlayDraw, LabelColourAndMissingParameter) {
    FakeParamHost host;
    PointOverlay point(host, "missing", Style::Dot);
    point.setLabel("Swirl");
    point.setColor(OFX::OverlayColor(0, 1, 1));
    RecordingSurface surface;
    // A missing parameter draws the dot, of radius 6 at scale 1, at the image centre.
    point.draw(surface, drawAt());
    // Drawn at the image centre; the label 22.5 screen pixels below the point.
    EXPECT_EQ(surface.calls, (Calls{"color 0.000 1.000 1.000 1.000", "width 2.000",
                                    "ellipse (954.000,534.000) (966.000,546.000)", "text Swirl (960.000,517.500)"}));
    // The point cannot be grabbed there, because no parameter exists to write.
    EXPECT_FALSE(point.penDown(pen(960, 540)));
}

TEST(PointOverlayDraw, ParseStyle) {
    // Matching ignores case, and an unknown or empty name falls back to Crosshair.
    EXPECT_EQ(PointOverlay::parseStyle("Sun"), Style::Sun);
    EXPECT_EQ(PointOverlay::parseStyle("DIAMOND"), Style::Diamond);
    EXPECT_EQ(PointOverlay::parseStyle("square"), Style::Crosshair);
    EXPECT_EQ(PointOverlay::parseStyle(""), Style::Crosshair);
}

struct GrabCase {
    double dx, dy;
    OfxPointD scale;
    bool grabs;
};

TEST(PointOverlayPen, TheGrabSquareIsTwentyFiveUnitsAtEveryZoom) {
    // The square reaches 25 units from the point, inclusive: 25 grabs and 26 misses. At pixel
    // scale 4, 26 still misses, so the square is not multiplied by the zoom.
    const GrabCase kCases[] = {
        {20, 20, {1, 1}, true},  {25, -25, {1, 1}, true}, {26, 0, {1, 1}, false},
        {0, -26, {1, 1}, false}, {26, 0, {4, 4}, false},  // not scaled by the zoom
    };
    for (const GrabCase& c : kCases) {
        SCOPED_TRACE(c.dx * 100 + c.dy);
        FakeParamHost host;
        host.vec2["p"] = {0.5, 0.5};
        PointOverlay point(host, "p", Style::Crosshair);
        EXPECT_EQ(point.penDown(pen(960 + c.dx, 540 + c.dy, 0, c.scale)), c.grabs);
        EXPECT_EQ(point.isDragging(), c.grabs);
    }
}

TEST(PointOverlayPen, ADragIsOneEditBlockAndThePenUpWritesOnceMoreAfterIt) {
    FakeParamHost host;
    host.vec2["swirl_center"] = {0.0, 0.0};
    PointOverlay point(host, "swirl_center", Style::Crosshair);
    point.setCoordSystem(XMLEffectDefinition::OverlayCoordSystem::CenteredAspect);
    // The grab is 5 units off the point, but the written value follows the pen position, not the
    // point plus that offset. At 1000 it is (1000 - 960) / 1080 = 0.037, and at 1068 it is 108 /
    // 1080 = 0.1.
    ASSERT_TRUE(point.penDown(pen(965, 545)));
    ASSERT_TRUE(point.penMotion(pen(1000, 540)));
    ASSERT_TRUE(point.penMotion(pen(1068, 540)));
    // While dragged, the point is drawn where the pen left it, in the drag colour.
    RecordingSurface surface;
    point.draw(surface, drawAt());
    EXPECT_EQ(surface.calls[0], "color 0.700 0.700 0.700 1.000");
    // The dragged point is drawn centred on the pen's x of 1068, with its circle of radius 10.5.
    EXPECT_EQ(surface.of("ellipse"), (Calls{"ellipse (1057.500,529.500) (1078.500,550.500)"}));
    ASSERT_TRUE(point.penUp(pen(1068, 540)));
    // The block is closed before the pen-up writes its final value, so that last write falls
    // outside the block.
    EXPECT_EQ(host.events, (Calls{"begin Drag swirl_center", "set swirl_center 0.037 0.000",
                                  "set swirl_center 0.100 0.000", "end", "set swirl_center 0.100 0.000"}));
    EXPECT_NEAR(host.vec2["swirl_center"].first, 0.1, 1e-12);
    EXPECT_EQ(host.openBlocks, 0);
    // After the pen-up nothing is being dragged, so further pen events are not consumed.
    EXPECT_FALSE(point.penMotion(pen(0, 0)));
    EXPECT_FALSE(point.penUp(pen(0, 0)));
}

TEST(PointOverlayPen, TurningInvisibleMidDragEndsTheDragAndClosesItsBlock) {
    FakeParamHost host;
    host.vec2["p"] = {0.5, 0.5};
    host.bools["shown"] = true;
    PointOverlay point(host, "p", Style::Crosshair);
    point.setVisibleWhen("shown");
    ASSERT_TRUE(point.penDown(pen(960, 540)));
    ASSERT_TRUE(point.penMotion(pen(970, 540)));
    host.bools["shown"] = false;
    EXPECT_FALSE(point.penMotion(pen(980, 540)));
    EXPECT_FALSE(point.isDragging());
    EXPECT_FALSE(point.penUp(pen(980, 540)));
    // Only the first motion was written: (970 - 960) / 1920 = 0.0052, printed as 0.505. The block
    // then ends when the condition turns false.
    EXPECT_EQ(host.events, (Calls{"begin Drag p", "set p 0.505 0.500", "end"}));
}

}  // namespace
