// The vertical slider: its track, its handle and a grab anywhere along the track.
#include "overlays/VSliderOverlay.h"

#include <gtest/gtest.h>

#include "tests/overlays/OverlayTestSupport.h"

namespace {

using OFX::VSliderOverlay;
using overlaytest::drawAt;
using overlaytest::FakeParamHost;
using overlaytest::pen;
using overlaytest::RecordingSurface;
using Calls = std::vector<std::string>;

TEST(VSliderOverlayDraw, TrackTicksHandleAndLabel) {
    FakeParamHost host;
    host.doubles["v"] = 0.25;
    VSliderOverlay slider(host, "v", 0.5f);
    slider.setLabel("Mix");
    RecordingSurface surface;
    slider.draw(surface, drawAt());
    EXPECT_EQ(surface.calls,
              (Calls{"color 1.000 1.000 1.000 1.000", "width 2.000", "lines (960.000,108.000) (960.000,972.000)",
                     "lines (952.000,108.000) (968.000,108.000)", "lines (954.400,540.000) (965.600,540.000)",
                     "lines (952.000,972.000) (968.000,972.000)", "rect (948.000,318.000) (972.000,330.000)",
                     "text Mix (960.000,987.000)"}));
}

TEST(VSliderOverlayDraw, TheHandleStaysOnTheTrack) {
    struct Case {
        bool present;
        double value;
        const char* rect;
    };
    const Case kCases[] = {
        {true, 1.7, "rect (936.000,960.000) (984.000,984.000)"},  // at the top, pixel scale 2
        {true, -3.0, "rect (936.000,96.000) (984.000,120.000)"},
        {false, 0.0, "rect (936.000,528.000) (984.000,552.000)"},  // missing: the middle
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        FakeParamHost host;
        if (c.present) host.doubles["v"] = c.value;
        VSliderOverlay slider(host, "v", 0.5f);
        RecordingSurface surface;
        slider.draw(surface, drawAt({2, 2}));
        EXPECT_EQ(surface.of("rect"), Calls{c.rect});
    }
}

TEST(VSliderOverlayPen, TheWholeTrackWidenedByTwentyFiveIsGrabbed) {
    struct Case {
        double x, y;
        bool grabs;
    };
    const Case kCases[] = {{980, 90, true}, {990, 500, false}, {935, 997, true}, {960, 82, false}, {960, 998, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.x * 10000 + c.y);
        FakeParamHost host;
        host.doubles["v"] = 0.5;
        VSliderOverlay slider(host, "v", 0.5f);
        EXPECT_EQ(slider.penDown(pen(c.x, c.y)), c.grabs);
        EXPECT_EQ(host.doubles["v"], 0.5);  // the press alone changes nothing
    }
}

TEST(VSliderOverlayPen, TheValueFollowsThePenHeight) {
    FakeParamHost host;
    host.doubles["v"] = 0.5;
    VSliderOverlay slider(host, "v", 0.5f);
    ASSERT_TRUE(slider.penDown(pen(960, 540)));
    ASSERT_TRUE(slider.penMotion(pen(960, 1000)));
    EXPECT_EQ(host.doubles["v"], 1.0);
    ASSERT_TRUE(slider.penMotion(pen(960, 0)));
    EXPECT_EQ(host.doubles["v"], 0.0);
    ASSERT_TRUE(slider.penMotion(pen(960, 324)));
    EXPECT_DOUBLE_EQ(host.doubles["v"], 0.25);
    ASSERT_TRUE(slider.penUp(pen(960, 324)));
    EXPECT_EQ(host.events, (Calls{"begin Drag slider", "set v 1.000", "set v 0.000", "set v 0.250", "end"}));
}

}  // namespace
