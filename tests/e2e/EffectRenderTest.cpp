// Whole frames of the compiled-in halftone effect, rendered by the test build of the plug-in
// under the test host (Nuke profile, filter context), against frames computed from the effect's
// formulas in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/HalftoneReference.h"
#include "tests/e2e/RenderChecksums.h"
#include "tests/e2e/RenderHarness.h"
#include "tests/host/TestHost.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
// Single-precision kernels against a double-precision reference. The steepest dependence is
// the anti-aliased dot edge (about 2.5 per unit of screen value at these sizes) times the
// 8-bit filter weights of the texture reads: differences stay below 2e-4.
constexpr double kTolerance = 5e-4;
// Dots a few pixels wide, so a misplaced or mis-sampled cell shows over many pixels.
constexpr double kLowFrequency = 8;

class EffectRender : public testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = new testhost::Host(testhost::HostIdentity::nuke());
        host_->load();
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    void TearDown() override {
        EXPECT_TRUE(cudacpu::faults().empty()) << cudacpu::faults().front();
        EXPECT_TRUE(host_->protocolErrors().empty()) << host_->protocolErrors().front();
    }

    // Renders `settings` over the gradient source and compares with the reference, and the
    // pixels bit for bit with the frame recorded under the test's name and `what`.
    void expectMatchesReference(const char* what, const reference::Settings& settings, bool cuda = false) {
        e2e::RenderedFrame frame = e2e::renderFrame(*host_, settings, kWidth, kHeight, e2e::gradientPixel, cuda);
        ASSERT_EQ(frame.status, kOfxStatOK);
        const reference::Frame expected(frame.source, settings);
        const reference::Comparison result = reference::compare(frame.output, expected, kTolerance);
        EXPECT_EQ(result.mismatches, 0) << result.report;
        e2e::expectRecordedChecksum(frameName(what), frame.rendered);
    }

    static std::string frameName(const std::string& what) {
        return std::string("effect/") + testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + what;
    }

    static testhost::Host* host_;
};

testhost::Host* EffectRender::host_ = nullptr;

reference::Settings at(double timeFrames) {
    reference::Settings s;
    s.timeFrames = timeFrames;
    return s;
}

}  // namespace

TEST_F(EffectRender, DefaultSettingsInRgbAndCmyk) {
    struct Case {
        const char* what;
        int outputMode;
    };
    const Case cases[] = {{"RGB (every control at its default)", 0}, {"CMYK", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::Settings s = at(10);
        s.outputMode = c.outputMode;
        expectMatchesReference(c.what, s);
    }
}

// Each warp alone, then all four, whose order (radial scale, swirl, contour, noise) only shows
// when they act together. Round dots also carry every cell centre back through the inverse
// chain to read the source there.
TEST_F(EffectRender, EachWarpMovesThePatternByItsFormula) {
    struct Case {
        const char* what;
        void (*set)(reference::Settings&);
    };
    const Case cases[] = {
        {"radial swirl",
         [](reference::Settings& s) {
             s.swirlAmount = 150;
             s.swirlCenter[0] = 0.12, s.swirlCenter[1] = -0.08;
             s.swirlFalloff = 1.6;
         }},
        {"radial scale, growing off centre",
         [](reference::Settings& s) {
             s.radialScale = 1.5;
             s.radialCenter[0] = -0.2, s.radialCenter[1] = 0.1;
             s.radialFalloff = 0.7;
         }},
        {"radial scale below -1 (mirrored through the centre)", [](reference::Settings& s) { s.radialScale = -2.2; }},
        {"noise displacement, animated",
         [](reference::Settings& s) {
             s.noiseEnable = true;
             s.noiseAmount = 0.6;
             s.noiseScale = 6;
         }},
        {"contour-guided displacement at the default softness",
         [](reference::Settings& s) {
             s.contourEnable = true;
             s.contourDisplace = 12;
             s.contourDisplaceAngle = 0.3;
         }},
        {"all four warps together, CMYK",
         [](reference::Settings& s) {
             s.outputMode = 1;
             s.swirlAmount = -90;
             s.radialScale = 0.8;
             s.radialCenter[0] = 0.1;
             s.noiseEnable = true;
             s.noiseScale = 4;
             s.contourEnable = true;
             s.contourSoftness = 6;
             s.contourDisplace = -8;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::Settings s = at(10);
        s.frequency = kLowFrequency;
        c.set(s);
        expectMatchesReference(c.what, s);
    }
}

// The cosine screens, the splay controls turning over time, levels, ink bleed and the
// ink-coverage alpha on a custom background: the rest of the halftone, in one frame each.
TEST_F(EffectRender, ScreensLevelsAndAlphaModesFollowTheirFormulas) {
    struct Case {
        const char* what;
        void (*set)(reference::Settings&);
    };
    const Case cases[] = {
        {"RGB cosine screens, splayed and rotating",
         [](reference::Settings& s) {
             s.roundDots = false;
             s.frequencySplay = 0.2;
             s.angle = 12;
             s.angleSplay = 7;
             s.rotationSpeed = 30;
             s.rotationSpeedSplay = -20;
             s.inkBleed = 0.3;
         }},
        {"CMYK round dots, levels, ink coverage on custom paper",
         [](reference::Settings& s) {
             s.outputMode = 1;
             s.alphaMode = 1;
             s.customBackground = true;
             s.backgroundColor[0] = 0.95, s.backgroundColor[1] = 0.9, s.backgroundColor[2] = 0.75;
             s.gamma = 1.4;
             s.lift = 0.03;
             s.gain = 0.9;
             s.whitePoint = 0.9;
             s.blackPoint = 0.05;
             s.edgeSoftness = 0.6;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::Settings s = at(10);
        s.frequency = kLowFrequency;
        c.set(s);
        expectMatchesReference(c.what, s);
    }
}

// The host hands over device images and the plug-in renders on the host's stream.
TEST_F(EffectRender, DeviceMemoryRenderMatchesTheFormulas) {
    reference::Settings s = at(10);
    s.outputMode = 1;
    s.frequency = kLowFrequency;
    s.swirlAmount = 60;
    expectMatchesReference("CMYK swirl", s, /*cuda=*/true);
}

// Final processing: the frame mixed with the untouched source below a Blend of 1 (alpha too),
// and the colour multiplied by the alpha when premultiplication is asked for. The source alpha
// varies over the frame, so both show on every row.
TEST_F(EffectRender, BlendMixesWithTheSourceAndPremultiplyScalesByAlpha) {
    struct Case {
        const char* what;
        double blend;
        bool premultiply;
        int alphaMode;
    };
    const Case cases[] = {
        {"blend 0.35", 0.35, false, 0},
        {"blend 0.35 of the ink-coverage alpha with the source alpha", 0.35, false, 1},
        {"blend 0: the source itself", 0.0, false, 1},
        {"premultiplied", 1.0, true, 0},
        {"premultiplied, then blended", 0.6, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::Settings s = at(10);
        s.frequency = kLowFrequency;
        s.blend = c.blend;
        s.premultiply = c.premultiply;
        s.alphaMode = c.alphaMode;
        expectMatchesReference(c.what, s);
    }
}

// Controls at the ends of their ranges, and a source holding NaN and infinities, never put a
// NaN or an infinity into the frame: every channel stays within [0, 1].
TEST_F(EffectRender, DegenerateValuesGiveFiniteOutput) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        void (*set)(reference::Settings&);
        bool poisonedSource;
    };
    const Case cases[] = {
        {"lowest frequency and softness", [](reference::Settings& s) { s.frequency = 0.01, s.edgeSoftness = 0.1; }, false},
        {"highest frequency", [](reference::Settings& s) { s.frequency = 200; }, false},
        {"frequency splay -0.9", [](reference::Settings& s) { s.frequencySplay = -0.9; }, false},
        {"frequency splay +0.9", [](reference::Settings& s) { s.frequencySplay = 0.9; }, false},
        {"white point equals black point", [](reference::Settings& s) { s.whitePoint = s.blackPoint = 0.4; }, false},
        {"inverted levels beyond the unit range",
         [](reference::Settings& s) { s.whitePoint = -0.5, s.blackPoint = 1.5; }, false},
        {"gamma 0.1", [](reference::Settings& s) { s.gamma = 0.1; }, false},
        {"gamma 10, lift -1, gain 4", [](reference::Settings& s) { s.gamma = 10, s.lift = -1, s.gain = 4; }, false},
        {"radial scale -3, falloff 0.1 (scale through zero)",
         [](reference::Settings& s) { s.radialScale = -3, s.radialFalloff = 0.1; }, false},
        {"radial scale 3, falloff 4, centre at a corner",
         [](reference::Settings& s) {
             s.radialScale = 3, s.radialFalloff = 4;
             s.radialCenter[0] = 1, s.radialCenter[1] = 0.5;
         },
         false},
        {"swirl 360 with falloff 0.1", [](reference::Settings& s) { s.swirlAmount = 360, s.swirlFalloff = 0.1; }, false},
        {"swirl -360 with falloff 4", [](reference::Settings& s) { s.swirlAmount = -360, s.swirlFalloff = 4; }, false},
        {"strongest noise at its smallest scale and a late time",
         [](reference::Settings& s) {
             s.noiseEnable = true;
             s.noiseAmount = 30, s.noiseScale = 0.1, s.noiseSpeed = 10;
             s.timeFrames = 1e6;
         },
         false},
        {"contour without blur, strongest displacement along edges",
         [](reference::Settings& s) {
             s.contourEnable = true;
             s.contourSoftness = 0, s.contourDisplace = 60, s.contourDisplaceAngle = 1;
         },
         false},
        {"contour with the widest blur", [](reference::Settings& s) {
             s.contourEnable = true;
             s.contourSoftness = 200, s.contourDisplace = -60, s.contourDisplaceAngle = -1;
         },
         false},
        {"fastest splayed rotation at a late time",
         [](reference::Settings& s) {
             s.rotationSpeed = 360, s.rotationSpeedSplay = -360;
             s.timeFrames = 1e5;
         },
         false},
        {"full ink bleed with the softest edge", [](reference::Settings& s) { s.inkBleed = 1, s.edgeSoftness = 10; },
         false},
        {"premultiplied and blended", [](reference::Settings& s) { s.premultiply = true, s.blend = 0.5; }, false},
        {"source with NaN and infinite pixels", [](reference::Settings&) {}, true},
        {"source with NaN and infinite pixels, contour and warps on",
         [](reference::Settings& s) {
             s.contourEnable = true, s.contourDisplace = 20;
             s.swirlAmount = 90;
             s.noiseEnable = true;
         },
         true},
    };
    auto poisoned = [inf](int x, int y) {
        std::array<float, 4> p = e2e::gradientPixel(x, y);
        switch ((x * 7 + y * 3) % 5) {
            case 0: p[0] = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: p[1] = float(inf), p[3] = float(-inf); break;
            case 2: p[2] = float(-inf), p[3] = std::numeric_limits<float>::quiet_NaN(); break;
            default: break;
        }
        return p;
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 2; ++mode) {
            reference::Settings s = at(10);
            s.outputMode = mode;
            s.roundDots = mode == 0;  // RGB round dots, CMYK cosine screens
            c.set(s);
            SCOPED_TRACE(testing::Message() << c.what << (mode ? ", CMYK cosine screens" : ", RGB round dots"));
            const e2e::RenderedFrame frame = e2e::renderFrame(
                *host_, s, kWidth, kHeight, c.poisonedSource ? e2e::PixelFunction(poisoned) : e2e::gradientPixel);
            ASSERT_EQ(frame.status, kOfxStatOK);
            e2e::expectRecordedChecksum(frameName(std::string(c.what) + (mode ? "/CMYK" : "/RGB")), frame.rendered);
            int bad = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const reference::Pixel& p = frame.output.at(x, y);
                    const bool ok = p.r >= 0 && p.r <= 1 && p.g >= 0 && p.g <= 1 && p.b >= 0 && p.b <= 1 &&
                                    p.a >= 0 && p.a <= 1;
                    if (!ok && ++bad <= 4)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected every channel in [0, 1], actual ("
                                      << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
                }
            EXPECT_EQ(bad, 0);
        }
    }
}
