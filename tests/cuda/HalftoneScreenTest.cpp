// Input levels, channel sets and per-channel screens of the halftone.
#include "cuda/HalftoneScreen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

HalftoneParams neutralLevels() {
    AnimatedParameters a = zeroRecord<AnimatedParameters>();
    a.floatValues[HalftoneSlot::kFrequency] = 10.0f;
    a.floatValues[HalftoneSlot::kGamma] = 1.0f;
    a.floatValues[HalftoneSlot::kGain] = 1.0f;
    a.floatValues[HalftoneSlot::kWhitePoint] = 1.0f;
    return readHalftoneParams(a);
}

float3 rgb(float r, float g, float b) {
    float3 c;
    c.x = r;
    c.y = g;
    c.z = b;
    return c;
}

float2 pt(float x, float y) {
    float2 p;
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace

TEST(HalftoneScreen, InputLevels) {
    struct Case {
        const char* what;
        float black, white, gamma, lift, gain;
        float in, expected;
    };
    const Case cases[] = {
        {"neutral", 0, 1, 1, 0, 1, 0.3f, 0.3f},
        {"input clamped first", 0, 1, 1, 0, 1, 1.7f, 1.0f},
        {"range 0.2 to 0.6", 0.2f, 0.6f, 1, 0, 1, 0.5f, 0.75f},
        {"below black point", 0.2f, 0.6f, 1, 0, 1, 0.1f, 0.0f},
        {"white 0, black 1 inverts", 1, 0, 1, 0, 1, 0.3f, 0.7f},
        {"range within 0.001: no mapping", 0.5f, 0.5005f, 1, 0, 1, 0.3f, 0.3f},
        {"gamma 0.1 raises to the power 10", 0, 1, 0.1f, 0, 1, 0.8f, 0.10737418f},
        {"gamma 2 takes the square root", 0, 1, 2, 0, 1, 0.25f, 0.5f},
        {"gamma at the 0.001 floor is skipped", 0, 1, 0.001f, 0, 1, 0.3f, 0.3f},
        {"gamma not a number is skipped", 0, 1, NAN, 0, 1, 0.3f, 0.3f},
        {"lift then gain", 0, 1, 1, 0.1f, 2, 0.2f, 0.6f},
        {"lift -1 gives 0", 0, 1, 1, -1, 1, 0.9f, 0.0f},
        {"gain clamps at 1", 0, 1, 1, 0, 4, 0.5f, 1.0f},
        {"input not a number reads 0", 0, 1, 1, 0.25f, 1, NAN, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalftoneParams p = neutralLevels();
        p.blackPoint = c.black;
        p.whitePoint = c.white;
        p.gamma = c.gamma;
        p.lift = c.lift;
        p.gain = c.gain;
        float3 out = applyInputLevels(rgb(c.in, c.in, c.in), p);
        EXPECT_NEAR(out.x, c.expected, 1e-6);
        EXPECT_EQ(out.x, out.z);
    }
}

TEST(HalftoneScreen, ChannelSets) {
    struct Case { const char* what; bool cmyk; float r, g, b; float e0, e1, e2, e3; };
    const Case cases[] = {
        {"rgb passes through", false, 0.2f, 0.5f, 0.8f, 0.2f, 0.5f, 0.8f, 0},
        {"cmyk of a colour", true, 0.2f, 0.5f, 0.8f, 0.75f, 0.375f, 0.0f, 0.2f},
        {"cmyk black: only K", true, 0, 0, 0, 0, 0, 0, 1},
        {"cmyk white: no ink", true, 1, 1, 1, 0, 0, 0, 0},
        {"cmyk near black: K 0.9995 clears CMY", true, 0.0005f, 0, 0, 0, 0, 0, 0.9995f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelValues v = channelValues(rgb(c.r, c.g, c.b), c.cmyk);
        EXPECT_NEAR(v.v[0], c.e0, 1e-6);
        EXPECT_NEAR(v.v[1], c.e1, 1e-6);
        EXPECT_NEAR(v.v[2], c.e2, 1e-6);
        EXPECT_NEAR(v.v[3], c.e3, 1e-6);
    }
}

TEST(HalftoneScreen, ChannelAnglesAndFrequencies) {
    struct Case {
        const char* what;
        int outputMode;
        float angleSplay, frequencySplay, rotationSpeedSplay, seconds;
        float degrees[4];
        float frequencyFactor[4];
    };
    const Case cases[] = {
        {"cmyk rosette", 1, 0, 0, 0, 0, {15, 75, 0, 45}, {1, 1, 1, 1}},
        {"rgb screens", 0, 0, 0, 0, 0, {15, 45, 0}, {1, 1, 1}},
        {"cmyk angle splay 10", 1, 10, 0, 0, 0, {0, 70, 5, 60}, {1, 1, 1, 1}},
        {"rgb angle splay 10", 0, 10, 0, 0, 0, {5, 45, 10}, {1, 1, 1}},
        // K's factor 1 - 1.35 is negative: it keeps a hundredth of the frequency.
        {"cmyk frequency splay -0.9", 1, 0, -0.9f, 0, 0, {15, 75, 0, 45},
         {2.35f, 1.45f, 0.55f, 0.01f}},
        // Channels turn in opposite directions at 30 degrees per second, for 2 seconds.
        {"rgb rotation splay", 0, 0, 0, 30, 2, {-45, 45, 60}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalftoneParams p = neutralLevels();
        p.outputMode = c.outputMode;
        p.angleSplay = c.angleSplay;
        p.frequencySplay = c.frequencySplay;
        p.rotationSpeedSplay = c.rotationSpeedSplay;
        HalftoneFrame f = makeHalftoneFrame(8, 6, c.seconds * 24.0f, 24.0f, p);
        float rotation = screenRotation(p, f);
        for (int ch = 0; ch < halftoneChannelCount(p); ++ch) {
            SCOPED_TRACE(ch);
            ChannelScreen s = channelScreen(ch, rotation, p, f);
            EXPECT_NEAR(s.theta, c.degrees[ch] * 3.14159265 / 180.0, 1e-6);
            EXPECT_NEAR(s.frequency, 10.0f * c.frequencyFactor[ch], 1e-5);
        }
    }
}

TEST(HalftoneScreen, RotationSpeedTurnsEveryChannel) {
    HalftoneParams p = neutralLevels();
    p.angle = 10.0f;
    p.rotationSpeed = 20.0f;
    HalftoneFrame f = makeHalftoneFrame(8, 6, 36.0f, 24.0f, p);  // 1.5 s
    EXPECT_FLOAT_EQ(screenRotation(p, f), 40.0f);
    EXPECT_NEAR(channelScreen(2, screenRotation(p, f), p, f).theta, 40.0 * 3.14159265 / 180.0,
                1e-6);
}

TEST(HalftoneScreen, CosineGrid) {
    ChannelScreen s = makeChannelScreen(0.0f, 4.0f);
    struct Case { const char* what; float px, py, value; float g, th; };
    const Case cases[] = {
        {"cell corner is a maximum", 0, 0, 0.25f, 1.0f, 0.5f},
        {"half a cell away is a minimum", 0.125f, 0, 0.25f, 0.0f, 0.5f},
        {"quarter cell: cos 0 * cos pi/2", 0.0625f, 0, 1.0f, 0.5f, 0.0f},
        {"value 0 gives threshold 1", 0, 0.125f, 0.0f, 0.0f, 1.0f},
        {"value above 1 is clamped", 0, 0, 2.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenSample out = cosineScreen(pt(c.px, c.py), s, c.value, 0.5f);
        EXPECT_NEAR(out.value, c.g, 1e-6);
        EXPECT_NEAR(out.threshold, c.th, 1e-6);
        EXPECT_FLOAT_EQ(out.edgeScale, 6.28318548f * 4.0f);
        EXPECT_EQ(out.alpha, 0.5f);
    }
}

TEST(HalftoneScreen, DotCellCentreIsInUnrotatedPatternSpace) {
    struct Case { const char* what; float degrees, px, py; float ox, oy, cx, cy; };
    const Case cases[] = {
        {"unrotated grid", 0, 0.3f, -0.1f, -0.3f, 0.1f, 0.375f, -0.125f},
        // Rotated 90 degrees: rx = -py = 0.1, ry = px = 0.3; the centre (0.125, 0.375) in the
        // rotated grid is (0.375, -0.125) back in pattern space.
        {"grid turned 90 degrees", 90, 0.3f, -0.1f, -0.1f, -0.3f, 0.375f, -0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelScreen s = makeChannelScreen(c.degrees * 3.14159274f / 180.0f, 4.0f);
        DotCell cell = dotCell(pt(c.px, c.py), s);
        EXPECT_NEAR(cell.offsetX, c.ox, 1e-6);
        EXPECT_NEAR(cell.offsetY, c.oy, 1e-6);
        EXPECT_NEAR(cell.centre.x, c.cx, 1e-6);
        EXPECT_NEAR(cell.centre.y, c.cy, 1e-6);
    }
}

TEST(HalftoneScreen, RoundDotRadiusFromCentreValue) {
    ChannelScreen s = makeChannelScreen(0.0f, 4.0f);
    const float kPi = 3.14159265f;
    struct Case { const char* what; float value, offsetX, offsetY; float g; };
    const Case cases[] = {
        {"value 1: radius 1 at the centre", 1.0f, 0, 0, 1.0f},
        {"value 1 reaches the edge midpoint", 1.0f, 0.5f, 0, 0.0f},
        {"value 1 leaves the corner empty", 1.0f, -0.5f, -0.5f, 1.0f - std::sqrt(2.0f)},
        {"value pi/4 already fills the circle", kPi / 4, 0.25f, 0, 0.5f},
        {"value 0.5: area matches", 0.5f, 0, 0, std::sqrt(2.0f / kPi)},
        {"value 0", 0.0f, 0.1f, 0, -0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DotCell cell{c.offsetX, c.offsetY, pt(0, 0)};
        ScreenSample out = roundDotScreen(cell, s, c.value, 1.5f);
        EXPECT_NEAR(out.value, c.g, 1e-6);
        EXPECT_EQ(out.threshold, 0.0f);
        EXPECT_EQ(out.edgeScale, 8.0f);
        EXPECT_EQ(out.alpha, 1.0f);
    }
}
