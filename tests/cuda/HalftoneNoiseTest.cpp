// Noise field of the halftone: lattice hash, simplex noise and the displacement built on it.
// Expected values were computed by hand in single precision (each operation rounded to
// float, in the order the field is defined).
#include "cuda/HalftoneNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

HalftoneParams noiseParams(float frequency, float scale, float amount) {
    AnimatedParameters a = zeroRecord<AnimatedParameters>();
    a.floatValues[HalftoneSlot::kFrequency] = frequency;
    a.floatValues[HalftoneSlot::kNoiseScale] = scale;
    a.floatValues[HalftoneSlot::kNoiseAmount] = amount;
    a.boolValues[HalftoneSlot::kNoiseEnable] = 1;
    return readHalftoneParams(a);
}

HalftoneFrame frameFor(const HalftoneParams& p, float timeFrames = 0.0f, float rate = 24.0f) {
    return makeHalftoneFrame(8, 6, timeFrames, rate, p);
}

float2 pt(float x, float y) {
    float2 p;
    p.x = x;
    p.y = y;
    return p;
}

}  // namespace

TEST(HalftoneNoise, LatticeHashMatchesHandComputedValues) {
    struct Case { float x, y, z, expected; };
    const Case cases[] = {
        {0, 0, 0, -1.0f},  // every fraction 0: the bottom of the range
        {1, 2, 3, 0.0802001953125f},
        {-7, 4, 11, -0.650146484375f},
        {123, -45, 6, 0.6640625f},
        {2.01f, 4.02f, 6.03f, 0.16015625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_FLOAT_EQ(latticeHash(c.x, c.y, c.z), c.expected);
    }
}

TEST(HalftoneNoise, SimplexMatchesHandComputedValues) {
    struct Case { float x, y, z; double expected; };
    const Case cases[] = {
        {0.3f, 0.7f, 0.1f, 0.0009197327890433371},
        {1.25f, -2.5f, 0.0f, 0.0022510599810630083},
        {-3.7f, 5.1f, 2.2f, -0.0007683679577894509},
        {10.5f, 0.25f, -1.75f, -9.618089825380594e-05},
        {0.0f, 0.0f, 0.0f, 0.0},  // on a lattice point every corner's dot product is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_NEAR(simplexNoise3(c.x, c.y, c.z), c.expected, 1e-9);
    }
}

// The simplex around a sample is walked from the corner of its largest offset component, then
// the two largest: six orderings of (x0, y0, z0), six cases. Near the origin the offsets keep
// the order of the coordinates, so the permutations of (0.5, 0.45, 0.1) put one point in each
// case; their second corners lie close enough to count, so a wrong corner changes the sum.
// The expected value sums the same four corners, chosen here by ranking the offsets.
TEST(HalftoneNoise, SimplexWalksTheRightCornersInEachOfTheSixOrderings) {
    const float coords[6][3] = {
        {0.5f, 0.45f, 0.1f}, {0.5f, 0.1f, 0.45f}, {0.45f, 0.1f, 0.5f},  // x>y>z, x>z>y, z>x>y
        {0.1f, 0.45f, 0.5f}, {0.1f, 0.5f, 0.45f}, {0.45f, 0.5f, 0.1f},  // z>y>x, y>z>x, y>x>z
    };
    for (const auto& c : coords) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << "," << c[2]);
        // Cell (0, 0, 0), whose first corner is the origin: the offsets are the coordinates.
        const float s = ((c[0] + c[1]) + c[2]) * kNoiseF3;
        ASSERT_EQ(noiseLatticeIndex(c[0] + s) + noiseLatticeIndex(c[1] + s) + noiseLatticeIndex(c[2] + s), 0);
        const float* d0 = c;
        int largest = 0, middle = 0;
        for (int a = 1; a < 3; ++a)
            if (d0[a] > d0[largest]) largest = a;
        middle = -1;
        for (int a = 0; a < 3; ++a)
            if (a != largest && (middle < 0 || d0[a] > d0[middle])) middle = a;
        int first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
        first[largest] = 1;
        second[largest] = 1;
        second[middle] = 1;
        auto offset = [&](const int* corner, float g, int a) { return (d0[a] - static_cast<float>(corner[a])) + g; };
        const float expected =
            ((noiseCorner(0, 0, 0, d0[0], d0[1], d0[2]) +
              noiseCorner(first[0], first[1], first[2], offset(first, kNoiseG3, 0), offset(first, kNoiseG3, 1),
                          offset(first, kNoiseG3, 2))) +
             noiseCorner(second[0], second[1], second[2], offset(second, kNoiseTwoG3, 0),
                         offset(second, kNoiseTwoG3, 1), offset(second, kNoiseTwoG3, 2))) +
            noiseCorner(1, 1, 1, (d0[0] - 1.0f) + kNoiseThreeG3, (d0[1] - 1.0f) + kNoiseThreeG3,
                        (d0[2] - 1.0f) + kNoiseThreeG3);
        EXPECT_NE(expected, 0.0f);
        EXPECT_EQ(simplexNoise3(c[0], c[1], c[2]), expected);
    }
}

TEST(HalftoneNoise, DisplacementMatchesHandComputedValues) {
    struct Case { float frequency, scale, amount, px, py, z; double ex, ey; };
    const Case cases[] = {
        {35.84f, 25.0f, 0.25f, 0.1f, -0.2f, 0.0f, -0.013922472484409809, 0.004761714022606611},
        {10.0f, 2.0f, 1.5f, -0.4f, 0.3f, 0.75f, -0.25105568766593933, 0.322486937046051},
    };
    for (const Case& c : cases) {
        HalftoneParams p = noiseParams(c.frequency, c.scale, c.amount);
        // z = speed * T: 24 frames at 24 fps is one second.
        p.noiseAnimate = true;
        p.noiseSpeed = c.z;
        float2 d = noiseDisplacement(pt(c.px, c.py), p, frameFor(p, 24.0f, 24.0f));
        EXPECT_NEAR(d.x, c.ex, 2e-6);
        EXPECT_NEAR(d.y, c.ey, 2e-6);
    }
}

TEST(HalftoneNoise, DisplacementIsOffBelowTheAmountThreshold) {
    struct Case { const char* what; bool enable; float amount; };
    const Case cases[] = {
        {"disabled", false, 0.25f},
        {"tiny amount", true, 0.0005f},
        {"tiny negative amount", true, -0.0009f},
        {"amount not a number", true, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalftoneParams p = noiseParams(35.84f, 25.0f, c.amount);
        p.noiseEnable = c.enable;
        float2 d = noiseDisplacement(pt(0.1f, -0.2f), p, frameFor(p));
        EXPECT_EQ(d.x, 0.0f);
        EXPECT_EQ(d.y, 0.0f);
    }
}

TEST(HalftoneNoise, NegativeAmountNegatesTheDisplacement) {
    HalftoneParams plus = noiseParams(35.84f, 25.0f, 0.25f);
    HalftoneParams minus = noiseParams(35.84f, 25.0f, -0.25f);
    float2 a = noiseDisplacement(pt(0.3f, 0.1f), plus, frameFor(plus));
    float2 b = noiseDisplacement(pt(0.3f, 0.1f), minus, frameFor(minus));
    EXPECT_NE(a.x, 0.0f);
    EXPECT_EQ(b.x, -a.x);
    EXPECT_EQ(b.y, -a.y);
}

TEST(HalftoneNoise, FieldMovesOnlyWhenAnimatedWithSpeed) {
    HalftoneParams p = noiseParams(35.84f, 25.0f, 0.25f);
    HalftoneFrame twoSeconds = frameFor(p, 48.0f, 24.0f);
    float2 at = pt(0.3f, 0.1f);
    float2 still = noiseDisplacement(at, p, twoSeconds);  // animate off

    p.noiseSpeed = 3.0f;
    float2 offWithSpeed = noiseDisplacement(at, p, twoSeconds);
    p.noiseAnimate = true;
    float2 moving = noiseDisplacement(at, p, twoSeconds);
    p.noiseSpeed = 0.0f;
    float2 zeroSpeed = noiseDisplacement(at, p, twoSeconds);
    p.noiseSpeed = 3.0f;
    float2 noFrameRate = noiseDisplacement(at, p, frameFor(p, 48.0f, 0.0f));

    EXPECT_EQ(offWithSpeed.x, still.x);
    EXPECT_EQ(zeroSpeed.x, still.x);
    EXPECT_EQ(noFrameRate.x, still.x);  // frame rate 0: time stays at 0
    EXPECT_NE(moving.x, still.x);
}

// In cells the pattern does not depend on the frequency: doubling it halves both the
// feature size and the displacement in pattern units.
TEST(HalftoneNoise, DoublingFrequencyHalvesTheDisplacement) {
    HalftoneParams base = noiseParams(20.0f, 25.0f, 0.5f);
    HalftoneParams twice = noiseParams(40.0f, 25.0f, 0.5f);
    float2 a = noiseDisplacement(pt(0.3f, -0.1f), base, frameFor(base));
    float2 b = noiseDisplacement(pt(0.15f, -0.05f), twice, frameFor(twice));
    EXPECT_FLOAT_EQ(b.x, a.x * 0.5f);
    EXPECT_FLOAT_EQ(b.y, a.y * 0.5f);
}

// Runaway expression values must not reach an out-of-range integer conversion.
TEST(HalftoneNoise, ExtremeTimeOrPositionStaysFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* what; float speed; float px; };
    const Case cases[] = {
        {"huge speed", 1e30f, 0.2f},
        {"speed not a number", nan, 0.2f},
        {"huge position", 0.5f, 3e9f},
        {"infinite position", 0.5f, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HalftoneParams p = noiseParams(35.84f, 25.0f, 0.25f);
        p.noiseAnimate = true;
        p.noiseSpeed = c.speed;
        float2 d = noiseDisplacement(pt(c.px, 0.1f), p, frameFor(p, 48.0f, 24.0f));
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y)) << d.x << ", " << d.y;
    }
}

TEST(HalftoneNoise, LatticeIndexFloorsAndSaturates) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float v; int expected; };
    const Case cases[] = {
        {3.7f, 3}, {-3.2f, -4}, {-0.0f, 0},
        {1e30f, 268435456}, {-inf, -268435456},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(noiseLatticeIndex(c.v), c.expected);
    }
}
