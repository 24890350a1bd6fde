// Ink coverage, compositing and the whole halftone pixel, including parameter values that
// expressions can produce outside the controls' ranges.
#include "cuda/HalftoneComposite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Record with sensible values; the test then overrides slots.
AnimatedParameters baseRecord() {
    AnimatedParameters a = zeroRecord<AnimatedParameters>();
    a.floatValues[HalftoneSlot::kFrequency] = 4.0f;
    a.floatValues[HalftoneSlot::kEdgeSoftness] = 0.1f;
    a.floatValues[HalftoneSlot::kGamma] = 1.0f;
    a.floatValues[HalftoneSlot::kGain] = 1.0f;
    a.floatValues[HalftoneSlot::kWhitePoint] = 1.0f;
    a.floatValues[HalftoneSlot::kContourSoftness] = 20.0f;
    a.floatValues[HalftoneSlot::kSwirlFalloff] = 1.0f;
    a.floatValues[HalftoneSlot::kRadialFalloff] = 1.0f;
    a.floatValues[HalftoneSlot::kNoiseAmount] = 0.25f;
    a.floatValues[HalftoneSlot::kNoiseScale] = 25.0f;
    a.floatValues[HalftoneSlot::kNoiseSpeed] = 0.5f;
    return a;
}

// Edge scale 6 over a 6-pixel-high image makes the edge half-width equal edgeSoftness.
const int kWidth = 8;
const int kHeight = 6;

ScreenSample sample(float g, float threshold, float channel, float alpha = 1.0f) {
    return ScreenSample{g, threshold, 6.0f, channel, alpha};
}

float coverageWith(const AnimatedParameters& a, const ScreenSample& s) {
    HalftoneParams p = readHalftoneParams(a);
    return inkCoverage(s, p, makeHalftoneFrame(kWidth, kHeight, 0.0f, 24.0f, p));
}

HalftoneSetup makeHalftoneSetup(const HalftoneParams& params, const HalftoneFrame& frame) {
    HalftoneSetup s;
    fillHalftoneSetup(s, params, frame);
    return s;
}

float4 rgba(float r, float g, float b, float a) {
    float4 c;
    c.x = r;
    c.y = g;
    c.z = b;
    c.w = a;
    return c;
}

struct UniformSource {
    float4 colour;
    float4 operator()(float, float) const { return colour; }
};

// A Source with structure, so dots and screens differ from pixel to pixel.
struct GradientSource {
    float4 operator()(float u, float v) const { return rgba(u, v, 1.0f - u, 1.0f); }
};

}  // namespace

TEST(HalftoneCoverage, EdgeRampAndThresholds) {
    struct Case {
        const char* what;
        float edge, bleed;
        bool roundDots;
        int alphaMode;
        ScreenSample s;
        float expected;
    };
    const Case cases[] = {
        {"middle of the edge", 0.1f, 0, false, 0, sample(0.5f, 0.5f, 0.25f), 0.5f},
        {"top of the edge", 0.1f, 0, false, 0, sample(0.6f, 0.5f, 0.25f), 1.0f},
        {"quarter into the edge", 0.1f, 0, false, 0, sample(0.45f, 0.5f, 0.25f), 0.15625f},
        {"below the edge", 0.1f, 0, false, 0, sample(0.39f, 0.5f, 0.25f), 0.0f},
        {"value 0.0005: no ink at all", 0.1f, 1, false, 0, sample(1.0f, 0.0f, 0.0005f), 0.0f},
        {"cosine value 0.9995: solid ink", 0.1f, 0, false, 0, sample(-1.0f, 0.0f, 0.9995f), 1.0f},
        {"round dot 0.9995: corners stay empty", 0.1f, 0, true, 0, sample(-0.4f, 0.0f, 0.9995f),
         0.0f},
        // Halo ramp from lo - 0.5 * bleed: t2 = 0.4 / 0.7 here.
        {"bleed 1: the halo replaces the edge", 0.1f, 1, false, 0, sample(0.3f, 0.5f, 0.25f),
         0.60641399f},
        {"bleed 0.5: half of the halo", 0.1f, 0.5f, false, 0, sample(0.3f, 0.5f, 0.25f),
         0.12962963f},
        {"bleed 0.001 exactly: no halo", 0.1f, 0.001f, false, 0, sample(0.3f, 0.5f, 0.25f), 0.0f},
        {"ink coverage scales by alpha", 0.1f, 0, false, 1, sample(0.6f, 0.5f, 0.25f, 0.5f), 0.5f},
        {"source alpha leaves coverage", 0.1f, 0, false, 0, sample(0.6f, 0.5f, 0.25f, 0.5f), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedParameters a = baseRecord();
        a.floatValues[HalftoneSlot::kEdgeSoftness] = c.edge;
        a.floatValues[HalftoneSlot::kInkBleed] = c.bleed;
        a.boolValues[HalftoneSlot::kRoundDots] = c.roundDots;
        a.intValues[HalftoneSlot::kAlphaMode] = c.alphaMode;
        EXPECT_NEAR(coverageWith(a, c.s), c.expected, 1e-6);
    }
}

// Values outside the controls' ranges, as expressions can produce them.
TEST(HalftoneCoverage, DegenerateEdgeAndBleedStaySensible) {
    struct Case { const char* what; float edge, bleed; float g; float expected; };
    const Case cases[] = {
        {"edge 0 is a hard edge: above", 0, 0, 0.51f, 1.0f},
        {"edge 0 is a hard edge: below", 0, 0, 0.49f, 0.0f},
        // A negative width would swap the ramp's ends and ink the wrong side of the edge.
        {"negative edge acts as hard: above", -0.3f, 0, 0.51f, 1.0f},
        {"negative edge acts as hard: below", -0.3f, 0, 0.49f, 0.0f},
        {"edge not a number acts as hard", kNaN, 0, 0.51f, 1.0f},
        // A bleed above 1 would extrapolate past the halo; it is capped at 1.
        {"bleed 5 acts as 1", 0.1f, 5, 0.3f, 0.60641399f},
        {"bleed at the top of the edge stays 1", 0.1f, 5, 0.7f, 1.0f},
        {"bleed not a number is off", 0.1f, kNaN, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedParameters a = baseRecord();
        a.floatValues[HalftoneSlot::kEdgeSoftness] = c.edge;
        a.floatValues[HalftoneSlot::kInkBleed] = c.bleed;
        float coverage = coverageWith(a, sample(c.g, 0.5f, 0.25f));
        EXPECT_NEAR(coverage, c.expected, 1e-6);
    }
}

TEST(HalftoneComposite, LightInkAndAlpha) {
    struct Case {
        const char* what;
        int outputMode, alphaMode;
        bool custom;
        float bg[3];
        float coverage[4];
        float sourceAlpha;
        float expected[4];
    };
    const Case cases[] = {
        {"rgb: all three inked is white", 0, 0, false, {0, 0, 0}, {1, 1, 1, 0}, 1, {1, 1, 1, 1}},
        {"rgb: light adds over black", 0, 0, false, {0, 0, 0}, {0.5f, 0, 1, 0}, 0.3f,
         {0.5f, 0, 1, 0.3f}},
        {"rgb: white background saturates", 0, 0, true, {1, 1, 1}, {0.5f, 0, 0.2f, 0}, 1,
         {1, 1, 1, 1}},
        {"cmyk: K ink is black", 1, 0, false, {0, 0, 0}, {0, 0, 0, 1}, 1, {0, 0, 0, 1}},
        {"cmyk: no ink is white paper", 1, 0, false, {0, 0, 0}, {0, 0, 0, 0}, 1, {1, 1, 1, 1}},
        {"cmyk: cyan removes red", 1, 0, false, {0, 0, 0}, {1, 0, 0, 0}, 1, {0, 1, 1, 1}},
        {"cmyk: K multiplies what is left", 1, 0, false, {0, 0, 0}, {0.5f, 0, 0, 0.5f}, 1,
         {0.25f, 0.5f, 0.5f, 1}},
        {"cmyk: ink multiplies a custom paper", 1, 0, true, {0.8f, 0.6f, 0.4f}, {0.5f, 0, 0, 0}, 1,
         {0.4f, 0.6f, 0.4f, 1}},
        {"source alpha 0 is written, not premultiplied", 1, 0, false, {0, 0, 0},
         {0.5f, 0, 0, 0}, 0, {0.5f, 1, 1, 0}},
        {"ink coverage, rgb: no ink is transparent black", 0, 1, true, {0.2f, 0.3f, 0.4f},
         {0, 0, 0, 0}, 1, {0, 0, 0, 0}},
        {"ink coverage, cmyk: no ink is transparent black", 1, 1, false, {0, 0, 0}, {0, 0, 0, 0},
         1, {0, 0, 0, 0}},
        {"ink coverage, rgb: alpha is the largest coverage", 0, 1, false, {0, 0, 0},
         {0.6f, 0.2f, 0, 0.9f}, 1, {0.6f, 0.2f, 0, 0.6f}},
        // Premultiplied: half-covered cyan is (0, 0.5, 0.5) at alpha 0.5.
        {"ink coverage, cmyk: premultiplied ink", 1, 1, false, {0, 0, 0}, {0.5f, 0, 0, 0}, 1,
         {0, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedParameters a = baseRecord();
        a.intValues[HalftoneSlot::kOutputMode] = c.outputMode;
        a.intValues[HalftoneSlot::kAlphaMode] = c.alphaMode;
        a.boolValues[HalftoneSlot::kCustomBackground] = c.custom;
        for (int i = 0; i < 3; ++i) a.colorValues[HalftoneSlot::kBackgroundColor][i] = c.bg[i];
        float4 out = compositeHalftone(c.coverage, c.sourceAlpha, readHalftoneParams(a));
        EXPECT_NEAR(out.x, c.expected[0], 1e-6);
        EXPECT_NEAR(out.y, c.expected[1], 1e-6);
        EXPECT_NEAR(out.z, c.expected[2], 1e-6);
        EXPECT_NEAR(out.w, c.expected[3], 1e-6);
    }
}

// Every pixel of an 8 x 6 image, for each output and screen kind, must be a finite colour in
// [0, 1] whatever an expression feeds the parameters.
TEST(HalftonePixel, DegenerateParametersGiveFiniteOutput) {
    struct Case { const char* what; int slot; float value; };
    const Case cases[] = {
        {"edge softness 0", HalftoneSlot::kEdgeSoftness, 0},
        {"edge softness negative", HalftoneSlot::kEdgeSoftness, -2},
        {"frequency 0", HalftoneSlot::kFrequency, 0},
        {"frequency negative", HalftoneSlot::kFrequency, -10},
        {"frequency not a number", HalftoneSlot::kFrequency, kNaN},
        {"frequency infinite", HalftoneSlot::kFrequency, kInf},
        {"ink bleed 7", HalftoneSlot::kInkBleed, 7},
        {"frequency splay -5", HalftoneSlot::kFrequencySplay, -5},
        {"angle not a number", HalftoneSlot::kAngle, kNaN},
        {"gamma not a number", HalftoneSlot::kGamma, kNaN},
        {"gamma infinite", HalftoneSlot::kGamma, kInf},
        {"white point not a number", HalftoneSlot::kWhitePoint, kNaN},
        {"gain infinite", HalftoneSlot::kGain, kInf},
        {"swirl falloff not a number", HalftoneSlot::kSwirlFalloff, kNaN},
        {"swirl falloff negative", HalftoneSlot::kSwirlFalloff, -1},
        {"radial scale huge", HalftoneSlot::kRadialScale, 1e30f},
        {"radial scale -3", HalftoneSlot::kRadialScale, -3},
        {"radial falloff not a number", HalftoneSlot::kRadialFalloff, kNaN},
        {"contour displace infinite", HalftoneSlot::kContourDisplace, kInf},
        {"noise amount huge", HalftoneSlot::kNoiseAmount, 1e30f},
        {"noise scale 0", HalftoneSlot::kNoiseScale, 0},
        {"noise speed not a number", HalftoneSlot::kNoiseSpeed, kNaN},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << (mode & 1 ? "CMYK" : "RGB")
                                            << (mode & 2 ? ", round dots" : ", cosine grid"));
            AnimatedParameters a = baseRecord();
            a.floatValues[HalftoneSlot::kSwirlAmount] = 45.0f;
            a.boolValues[HalftoneSlot::kContourEnable] = 1;
            a.floatValues[HalftoneSlot::kContourDisplace] = 2.0f;
            a.boolValues[HalftoneSlot::kNoiseEnable] = 1;
            a.boolValues[HalftoneSlot::kNoiseAnimate] = 1;
            a.floatValues[c.slot] = c.value;
            a.intValues[HalftoneSlot::kOutputMode] = mode & 1;
            a.boolValues[HalftoneSlot::kRoundDots] = (mode & 2) != 0;
            HalftoneParams p = readHalftoneParams(a);
            HalftoneFrame f = makeHalftoneFrame(kWidth, kHeight, 30.0f, 24.0f, p);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    float4 o = halftonePixel(x, y, makeHalftoneSetup(p, f), GradientSource(), GradientSource());
                    const float ch[4] = {o.x, o.y, o.z, o.w};
                    for (float v : ch)
                        ASSERT_TRUE(v >= 0.0f && v <= 1.0f)
                            << "pixel " << x << "," << y << ": " << o.x << " " << o.y << " "
                            << o.z << " " << o.w;
                }
            }
        }
    }
}

// A negative or zero frequency would collapse or mirror the cells; it reads as the lowest
// frequency instead, so the image is the same as at that floor.
TEST(HalftonePixel, NonPositiveFrequencyReadsAsTheFloor) {
    for (float bad : {0.0f, -10.0f, kNaN}) {
        SCOPED_TRACE(bad);
        AnimatedParameters floor = baseRecord();
        floor.floatValues[HalftoneSlot::kFrequency] = 0.001f;
        floor.boolValues[HalftoneSlot::kRoundDots] = 1;
        AnimatedParameters degenerate = floor;
        degenerate.floatValues[HalftoneSlot::kFrequency] = bad;
        HalftoneParams pf = readHalftoneParams(floor), pd = readHalftoneParams(degenerate);
        HalftoneFrame ff = makeHalftoneFrame(kWidth, kHeight, 0, 24, pf);
        HalftoneFrame fd = makeHalftoneFrame(kWidth, kHeight, 0, 24, pd);
        for (int x = 0; x < kWidth; ++x) {
            float4 a = halftonePixel(x, 2, makeHalftoneSetup(pf, ff), GradientSource(), GradientSource());
            float4 b = halftonePixel(x, 2, makeHalftoneSetup(pd, fd), GradientSource(), GradientSource());
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.w, b.w);
        }
    }
}

TEST(HalftonePixel, SourceThatIsNotANumberGivesNoInk) {
    AnimatedParameters a = baseRecord();
    HalftoneParams p = readHalftoneParams(a);
    HalftoneFrame f = makeHalftoneFrame(kWidth, kHeight, 0, 24, p);
    UniformSource nanSource{rgba(kNaN, kNaN, kNaN, kNaN)};
    float4 o = halftonePixel(3, 3, makeHalftoneSetup(p, f), nanSource, nanSource);
    EXPECT_EQ(o.x, 0.0f);
    EXPECT_EQ(o.y, 0.0f);
    EXPECT_EQ(o.z, 0.0f);
    EXPECT_EQ(o.w, 0.0f);
}
