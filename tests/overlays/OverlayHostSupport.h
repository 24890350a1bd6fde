// Helpers of the overlay tests that run through the test host: a 1920 x 1080 source, the draw
// suite's records as text, and pen events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/TestHost.h"
#include "tests/overlays/OverlayTestSupport.h"

namespace overlayhost {

inline void fullHdSource(testhost::Instance& instance) {
    instance.clip("Source").setImage(testhost::Image::rgbaFloat(1920, 1080, {0.5f, 0.5f, 0.5f, 1.0f}));
}

// A filter instance over a 1920 x 1080 source, with its overlay interact.
inline std::unique_ptr<testhost::Instance> overlayInstance(testhost::Host& host) {
    auto instance = host.createInstance(kOfxImageEffectContextFilter);
    EXPECT_TRUE(instance) << host.lastStatus();
    if (!instance) return instance;
    EXPECT_TRUE(instance->hasOverlay());
    fullHdSource(*instance);
    return instance;
}

inline std::string drawText(const testhost::DrawRecord& r) {
    using overlaytest::num;
    if (r.call == "setColour")
        return "colour " + num(r.colour.r) + " " + num(r.colour.g) + " " + num(r.colour.b) + " " + num(r.colour.a);
    if (r.call == "setLineWidth") return "width " + num(r.lineWidth);
    if (r.call == "setLineStipple") return "stipple " + std::to_string(r.stipple);
    std::string out = r.call == "draw" ? "draw " + std::to_string(r.primitive) : r.call + " " + r.text;
    for (const OfxPointD& p : r.points) out += " " + overlaytest::point(p);
    if (r.call == "drawText") out += " align " + std::to_string(r.alignment);
    return out;
}

inline std::vector<std::string> drawTexts(const testhost::Host& host) {
    std::vector<std::string> out;
    for (const testhost::DrawRecord& r : host.drawCalls()) out.push_back(drawText(r));
    return out;
}

// One draw action and what it drew.
inline std::vector<std::string> drawOnce(testhost::Host& host, testhost::Instance& instance) {
    host.clearDrawCalls();
    EXPECT_EQ(instance.overlayDraw(), kOfxStatOK);
    return drawTexts(host);
}

inline testhost::PenEvent at(double x, double y) {
    testhost::PenEvent e;
    e.x = x;
    e.y = y;
    return e;
}

// Down at one point, through the motions, up at the last one.
inline void drag(testhost::Instance& instance, std::vector<OfxPointD> path) {
    instance.penDown(at(path.front().x, path.front().y));
    for (size_t i = 1; i < path.size(); ++i) instance.penMotion(at(path[i].x, path[i].y));
    instance.penUp(at(path.back().x, path.back().y));
}

}  // namespace overlayhost
