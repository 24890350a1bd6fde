// The halftone kernel run through its pass launcher on the CPU stand-in of the runtime, over
// an 8 x 6 image, against pixels computed independently (in double precision) from the
// effect's formulas.
#include "cuda/KernelLaunchers.h"
#include "tests/cuda/KernelTestImage.h"
#include "tests/cuda_cpu/CudaCpuControl.h"
#include "tests/e2e/HalftoneReference.h"

#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 6;
// Float kernel against a double reference: the screens are smooth, so single-precision
// rounding moves a channel by far less than this.
constexpr double kTolerance = 2e-4;

struct Rgba {
    float r, g, b, a;
};
using Image = std::vector<Rgba>;  // row 0 is the bottom row

// ---- Parameters, filled by the record's fill rule: each kind in definition order ----

enum class Kind { Float, Int, Bool, Vec2, Color };
struct ParamDecl {
    const char* name;
    Kind kind;
};
// The effect's parameters in the order its definition declares them.
const ParamDecl kDefinitionOrder[] = {
    {"output_mode", Kind::Int},        {"round_dots", Kind::Bool},
    {"custom_background", Kind::Bool}, {"background_color", Kind::Color},
    {"alpha_mode", Kind::Int},         {"frequency", Kind::Float},
    {"frequency_splay", Kind::Float},  {"angle", Kind::Float},
    {"angle_splay", Kind::Float},      {"rotation_speed", Kind::Float},
    {"rotation_speed_splay", Kind::Float}, {"edge_softness", Kind::Float},
    {"ink_bleed", Kind::Float},        {"gamma", Kind::Float},
    {"lift", Kind::Float},             {"gain", Kind::Float},
    {"white_point", Kind::Float},      {"black_point", Kind::Float},
    {"contour_enable", Kind::Bool},    {"contour_softness", Kind::Float},
    {"contour_displace", Kind::Float}, {"contour_displace_angle", Kind::Float},
    {"swirl_amount", Kind::Float},     {"swirl_center", Kind::Vec2},
    {"swirl_falloff", Kind::Float},    {"radial_scale", Kind::Float},
    {"radial_center", Kind::Vec2},     {"radial_falloff", Kind::Float},
    {"noise_enable", Kind::Bool},      {"noise_amount", Kind::Float},
    {"noise_scale", Kind::Float},      {"noise_animate", Kind::Bool},
    {"noise_speed", Kind::Float},
};

// Writes `values` into the slot that the fill rule gives `name`.
void setParam(AnimatedParameters& a, const std::string& name, std::vector<float> values) {
    int slot[5] = {0, 0, 0, 0, 0};
    for (const ParamDecl& d : kDefinitionOrder) {
        int& n = slot[static_cast<int>(d.kind)];
        if (name == d.name) {
            switch (d.kind) {
                case Kind::Float: a.floatValues[n] = values[0]; break;
                case Kind::Int: a.intValues[n] = static_cast<int>(values[0]); break;
                case Kind::Bool: a.boolValues[n] = values[0] != 0.0f; break;
                case Kind::Vec2: std::copy(values.begin(), values.end(), a.vec2Values[n]); break;
                case Kind::Color: std::copy(values.begin(), values.end(), a.colorValues[n]); break;
            }
            return;
        }
        ++n;
    }
    FAIL() << "unknown parameter " << name;
}

// The controls a case sets; everything else is at a neutral value.
struct Controls {
    int outputMode = 0, alphaMode = 0;
    bool roundDots = false, customBackground = false;
    float background[3] = {0, 0, 0};
    float frequency = 3, frequencySplay = 0, angle = 0, angleSplay = 0;
    float rotationSpeed = 0, rotationSpeedSplay = 0, edgeSoftness = 0.5f, inkBleed = 0;
    float gamma = 1, lift = 0, gain = 1, whitePoint = 1, blackPoint = 0;
    bool contourEnable = false;
    float contourSoftness = 0, contourDisplace = 0, contourAngle = 0;
    float swirlAmount = 0, radialScale = 0;
    bool noiseEnable = false;
    float noiseScale = 25;
    float timeFrames = 0, frameRate = 24;
};

AnimatedParameters recordFor(const Controls& c) {
    AnimatedParameters a = zeroRecord<AnimatedParameters>();
    setParam(a, "output_mode", {float(c.outputMode)});
    setParam(a, "alpha_mode", {float(c.alphaMode)});
    setParam(a, "round_dots", {float(c.roundDots)});
    setParam(a, "custom_background", {float(c.customBackground)});
    setParam(a, "background_color", {c.background[0], c.background[1], c.background[2]});
    setParam(a, "frequency", {c.frequency});
    setParam(a, "frequency_splay", {c.frequencySplay});
    setParam(a, "angle", {c.angle});
    setParam(a, "angle_splay", {c.angleSplay});
    setParam(a, "rotation_speed", {c.rotationSpeed});
    setParam(a, "rotation_speed_splay", {c.rotationSpeedSplay});
    setParam(a, "edge_softness", {c.edgeSoftness});
    setParam(a, "ink_bleed", {c.inkBleed});
    setParam(a, "gamma", {c.gamma});
    setParam(a, "lift", {c.lift});
    setParam(a, "gain", {c.gain});
    setParam(a, "white_point", {c.whitePoint});
    setParam(a, "black_point", {c.blackPoint});
    setParam(a, "contour_enable", {float(c.contourEnable)});
    setParam(a, "contour_softness", {c.contourSoftness});
    setParam(a, "contour_displace", {c.contourDisplace});
    setParam(a, "contour_displace_angle", {c.contourAngle});
    setParam(a, "swirl_amount", {c.swirlAmount});
    setParam(a, "radial_scale", {c.radialScale});
    setParam(a, "noise_enable", {float(c.noiseEnable)});
    setParam(a, "noise_scale", {c.noiseScale});
    // The warps' other controls at their defaults.
    setParam(a, "swirl_falloff", {1});
    setParam(a, "radial_falloff", {1});
    setParam(a, "noise_amount", {0.25f});
    setParam(a, "noise_animate", {1});
    setParam(a, "noise_speed", {0.5f});
    a.floatCount = 23;
    a.intCount = 2;
    a.boolCount = 5;
    a.vec2Count = 2;
    a.colorCount = 1;
    return a;
}

// ---- Reference pixel: the effect's formulas in double precision (tests/e2e) ----

reference::Settings settingsFor(const Controls& c) {
    reference::Settings s;
    s.outputMode = c.outputMode;
    s.alphaMode = c.alphaMode;
    s.roundDots = c.roundDots;
    s.customBackground = c.customBackground;
    for (int i = 0; i < 3; ++i) s.backgroundColor[i] = c.background[i];
    s.frequency = c.frequency;
    s.frequencySplay = c.frequencySplay;
    s.angle = c.angle;
    s.angleSplay = c.angleSplay;
    s.rotationSpeed = c.rotationSpeed;
    s.rotationSpeedSplay = c.rotationSpeedSplay;
    s.edgeSoftness = c.edgeSoftness;
    s.inkBleed = c.inkBleed;
    s.gamma = c.gamma;
    s.lift = c.lift;
    s.gain = c.gain;
    s.whitePoint = c.whitePoint;
    s.blackPoint = c.blackPoint;
    s.contourEnable = c.contourEnable;
    s.contourSoftness = c.contourSoftness;
    s.contourDisplace = c.contourDisplace;
    s.contourDisplaceAngle = c.contourAngle;
    s.swirlAmount = c.swirlAmount;
    s.radialScale = c.radialScale;
    s.noiseEnable = c.noiseEnable;
    s.noiseScale = c.noiseScale;
    s.timeFrames = c.timeFrames;
    s.frameRate = c.frameRate;
    return s;
}

// The halftone pass's pixels for a Source and, in place of the contour blur's output, a map
// whose red channel is `contourRed(i, j)`.
std::function<Rgba(int, int)> referencePixels(const Controls& c, const std::function<Rgba(int, int)>& source,
                                              const std::function<double(int, int)>& contourRed) {
    reference::Image src(kWidth, kHeight), contour(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba p = source(x, y);
            src.at(x, y) = reference::Pixel{p.r, p.g, p.b, p.a};
            contour.at(x, y) = reference::Pixel{contourRed(x, y), 0, 0, 0};
        }
    auto frame = std::make_shared<reference::Frame>(src, settingsFor(c), &contour);
    return [frame](int x, int y) {
        const reference::Pixel p = frame->effectPixel(x, y);
        return Rgba{float(p.r), float(p.g), float(p.b), float(p.a)};
    };
}

// ---- Images on the CPU stand-in ----

// Images go to the device as KernelTestImage (the texture and surface the render road makes).
std::vector<float4> devicePixels(const Image& img) {
    std::vector<float4> out;
    out.reserve(img.size());
    for (const Rgba& p : img) out.push_back(make_float4(p.r, p.g, p.b, p.a));
    return out;
}

Image hostPixels(const std::vector<float4>& pixels) {
    Image out;
    out.reserve(pixels.size());
    for (const float4& p : pixels) out.push_back(Rgba{p.x, p.y, p.z, p.w});
    return out;
}

Image makeImage(const std::function<Rgba(int, int)>& f) {
    Image img(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) img[y * kWidth + x] = f(x, y);
    return img;
}

// A Source that differs in every column and row, away from the levels' cut-offs.
Rgba gradientSource(int x, int y) {
    return Rgba{0.1f + 0.1f * x, 0.2f + 0.12f * y, 0.9f - 0.07f * x - 0.05f * y, 0.4f + 0.1f * y};
}

struct KernelRun {
    bool ok = false;
    Image pixels;
};

// One pass of the halftone as the render road runs it: slot 0 the Source, slot 1 the
// feedback buffer, slot 2 the contour blur's result. Slot 1 and the working image hold NaN:
// the halftone must read neither. With `launchSetup` the pass gets a launch set-up buffer
// (filled with NaN beforehand, so only what the set-up writes can be read), as the render
// road gives it one; without, every thread sets itself up.
enum MissingTexture { kNoneMissing = 0, kSourceMissing = 1, kContourMissing = 2 };

struct DeviceBlock {
    void* p = nullptr;
    explicit DeviceBlock(size_t bytes) {
        if (cudaMalloc(&p, bytes) != cudaSuccess || cudaMemset(p, 0xff, bytes) != cudaSuccess) p = nullptr;
    }
    ~DeviceBlock() { cudaFree(p); }
};

KernelRun runKernel(const Controls& c, const Image& source, const Image* contour,
                    int missing = kNoneMissing, bool launchSetup = true) {
    KernelRun run;
    DeviceBlock setup(launchSetup ? kLaunchSetupBytes : 0);
    if (launchSetup && !setup.p) return run;
    const Image nanImage(kWidth * kHeight, Rgba{NAN, NAN, NAN, NAN});
    KernelTestImage src(kWidth, kHeight, devicePixels(source));
    KernelTestImage unused(kWidth, kHeight, devicePixels(nanImage));
    KernelTestImage out(kWidth, kHeight, make_float4(-1, -1, -1, -1));
    KernelTestImage blur(kWidth, kHeight, devicePixels(contour ? *contour : nanImage));
    if (!src.texture() || !unused.texture() || !out.surface() || !blur.texture()) return run;

    SystemParameters sys = zeroRecord<SystemParameters>();
    sys.width = kWidth;
    sys.height = kHeight;
    sys.time = c.timeFrames;
    sys.frameRate = c.frameRate;
    sys.currentPipeline = 1;
    sys.totalPipelines = 2;
    PipelineParameters pipeline{"TYRN Quorvel", "1.0"};
    SourceConnections sources = zeroRecord<SourceConnections>();
    sources.addExternalInput((missing & kSourceMissing) ? 0 : src.texture(), true, "Source", 0,
                             0, 0, 0, 4);
    sources.addExternalInput(unused.texture(), true, "effectOutput", 0, 0, 0, 0, 4);
    sources.addExternalInput((missing & kContourMissing) ? 0 : blur.texture(), true,
                             "pipelineOutput_0", 0, 0, 0, 0, 4);
    AnimatedParameters animated = recordFor(c);
    BundledResources resources = zeroRecord<BundledResources>();
    DeviceBuffers buffers = zeroRecord<DeviceBuffers>();

    call_quorvel_kernel_Pass(nullptr, &sys, &pipeline, &sources, &animated, &resources, &buffers,
                             "quorvel.cu", unused.texture(), out.surface(), setup.p);
    if (cudaGetLastError() != cudaSuccess || cudaStreamSynchronize(nullptr) != cudaSuccess)
        return run;
    run.pixels = hostPixels(out.read());
    run.ok = true;
    return run;
}

void expectPixels(const Image& actual, const std::function<Rgba(int, int)>& expected) {
    int failures = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba& a = actual[y * kWidth + x];
            const Rgba e = expected(x, y);
            const float av[4] = {a.r, a.g, a.b, a.a}, ev[4] = {e.r, e.g, e.b, e.a};
            bool same = true;
            for (int i = 0; i < 4; ++i) same = same && std::fabs(av[i] - ev[i]) <= kTolerance;
            if (!same && ++failures <= 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected (" << e.r << ", "
                              << e.g << ", " << e.b << ", " << e.a << "), actual (" << a.r
                              << ", " << a.g << ", " << a.b << ", " << a.a << ")";
            }
        }
    }
    EXPECT_EQ(failures, 0) << "pixels outside the tolerance " << kTolerance;
}

double noContour(int, int) { return 0; }

}  // namespace

TEST(QuorvelKernel, PixelsMatchTheFormulas) {
    struct Case {
        const char* what;
        Controls controls;
        // Round dots: on this small frame some pixels lie exactly on a cell border (the 45
        // degree screen), where single and double precision may pick either cell; a uniform
        // Source gives both cells the same colour.
        bool uniformSource;
    };
    std::vector<Case> cases;
    {
        Controls c;  // splayed RGB screens turning over time, levels and a soft halo
        c.frequency = 3;
        c.frequencySplay = 0.1f;
        c.angle = 10;
        c.angleSplay = 5;
        c.rotationSpeed = 30;
        c.rotationSpeedSplay = -12;
        c.timeFrames = 12;  // half a second at 24 fps
        c.inkBleed = 0.3f;
        c.gamma = 1.25f;
        c.lift = 0.02f;
        c.gain = 0.95f;
        c.whitePoint = 0.998f;
        c.blackPoint = 0.01f;
        cases.push_back({"rgb cosine grid, source alpha", c, false});
    }
    {
        Controls c;
        c.outputMode = 1;
        c.alphaMode = 1;
        c.customBackground = true;
        c.background[0] = 0.9f;
        c.background[1] = 0.85f;
        c.background[2] = 0.7f;
        c.frequency = 2.5f;
        c.rotationSpeedSplay = 20;
        c.timeFrames = 30;
        c.frameRate = 25;
        c.edgeSoftness = 0.8f;
        cases.push_back({"cmyk cosine grid, ink coverage on custom paper", c, false});
    }
    {
        Controls c;
        c.outputMode = 1;
        c.roundDots = true;
        c.frequency = 2;
        c.angle = 7;
        c.edgeSoftness = 1;
        cases.push_back({"cmyk round dots, source alpha", c, true});
    }
    {
        Controls c;
        c.roundDots = true;
        c.alphaMode = 1;
        c.frequency = 2.2f;
        c.frequencySplay = -0.3f;
        c.edgeSoftness = 0.7f;
        c.inkBleed = 0.5f;
        cases.push_back({"rgb round dots, ink coverage", c, true});
    }
    {
        Controls c;  // no frame rate: time stays at its zero state
        c.outputMode = 1;
        c.rotationSpeed = 90;
        c.timeFrames = 40;
        c.frameRate = 0;
        cases.push_back({"frame rate 0 freezes rotation", c, false});
    }

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto source = [&](int x, int y) {
            return k.uniformSource ? Rgba{0.3f, 0.6f, 0.45f, 0.8f} : gradientSource(x, y);
        };
        KernelRun run = runKernel(k.controls, makeImage(source), nullptr);
        ASSERT_TRUE(run.ok);
        expectPixels(run.pixels, referencePixels(k.controls, source, noContour));
    }
}

// The contour displacement reads only the red channel of slot 2, one pixel either side.
TEST(QuorvelKernel, ContourDisplacementReadsTheBlurredLuminance) {
    Controls c;
    c.frequency = 2.5f;
    c.contourEnable = true;
    c.contourSoftness = 1;
    c.contourDisplace = 3;
    c.contourAngle = 0.3f;
    auto red = [](int i, int j) { return 0.02 * i * i + 0.1 * j; };
    Image contour = makeImage([&](int x, int y) {
        return Rgba{float(red(x, y)), 5.0f, -5.0f, 0.0f};
    });
    KernelRun run = runKernel(c, makeImage(gradientSource), &contour);
    ASSERT_TRUE(run.ok);
    expectPixels(run.pixels, referencePixels(c, gradientSource, red));
}

// A contour slot without a texture is read as no displacement, not as a fault.
TEST(QuorvelKernel, ContourSlotWithoutTextureMeansNoDisplacement) {
    Controls c;
    c.contourEnable = true;
    c.contourDisplace = 3;
    KernelRun run = runKernel(c, makeImage(gradientSource), nullptr, kContourMissing);
    ASSERT_TRUE(run.ok);
    Controls off = c;
    off.contourEnable = false;
    expectPixels(run.pixels, referencePixels(off, gradientSource, noContour));
}

// A Source slot without a texture reads as opaque black instead of faulting: RGB light on a
// black background with no light is black, alpha 1.
TEST(QuorvelKernel, SourceSlotWithoutTextureReadsOpaqueBlack) {
    for (bool roundDots : {false, true}) {
        SCOPED_TRACE(roundDots ? "round dots" : "cosine grid");
        Controls c;
        c.roundDots = roundDots;
        KernelRun run = runKernel(c, makeImage(gradientSource), nullptr, kSourceMissing);
        ASSERT_TRUE(run.ok);
        expectPixels(run.pixels, [](int, int) { return Rgba{0, 0, 0, 1}; });
    }
}

// What every pixel shares is worked out once per launch by a set-up kernel, with the same
// arithmetic a pixel would do itself: the pixels are bit-identical either way, whatever the
// controls (degenerate ones too).
TEST(QuorvelKernel, LaunchSetupGivesTheSamePixelsAsSettingUpPerPixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Controls> cases;
    for (int mode = 0; mode < 4; ++mode) {
        Controls c;
        c.outputMode = mode & 1;
        c.roundDots = (mode & 2) != 0;
        c.frequency = 2.7f;
        c.frequencySplay = 0.3f;
        c.angleSplay = 11;
        c.rotationSpeed = 25;
        c.rotationSpeedSplay = -40;
        c.timeFrames = 13;
        c.gamma = 1.7f;
        c.blackPoint = 0.1f;
        c.inkBleed = 0.4f;
        c.contourEnable = true;
        c.contourSoftness = 3;
        c.contourDisplace = 4;
        c.contourAngle = -0.6f;
        c.swirlAmount = 70;
        c.radialScale = 0.6f;
        c.noiseEnable = true;
        c.noiseScale = 3;
        cases.push_back(c);
        c.gamma = nan;
        c.frequency = -3;
        c.timeFrames = nan;
        cases.push_back(c);
    }
    const Image contour = makeImage([](int x, int y) { return Rgba{0.1f * x + 0.05f * y, 0, 0, 1}; });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        KernelRun once = runKernel(cases[i], makeImage(gradientSource), &contour, kNoneMissing, true);
        KernelRun perPixel = runKernel(cases[i], makeImage(gradientSource), &contour, kNoneMissing, false);
        ASSERT_TRUE(once.ok && perPixel.ok);
        EXPECT_EQ(std::memcmp(once.pixels.data(), perPixel.pixels.data(), sizeof(Rgba) * once.pixels.size()), 0);
    }
}

// Values an expression can produce beyond the controls' ranges still give a defined image:
// every channel finite and within [0, 1].
TEST(QuorvelKernel, DegenerateParametersGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* what; Controls c; };
    std::vector<Case> cases;
    for (int mode = 0; mode < 4; ++mode) {
        Controls base;
        base.outputMode = mode & 1;
        base.roundDots = (mode & 2) != 0;
        Controls c = base;
        c.edgeSoftness = -1;
        cases.push_back({"negative edge softness", c});
        c = base;
        c.frequency = 0;
        cases.push_back({"frequency 0", c});
        c = base;
        c.frequency = -4;
        cases.push_back({"negative frequency", c});
        c = base;
        c.inkBleed = 9;
        cases.push_back({"ink bleed 9", c});
        c = base;
        c.angle = nan;
        c.gamma = nan;
        cases.push_back({"angle and gamma not a number", c});
        c = base;
        c.timeFrames = nan;
        c.rotationSpeed = 10;
        cases.push_back({"time not a number", c});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.what << (k.c.outputMode ? ", CMYK" : ", RGB")
                                        << (k.c.roundDots ? ", round dots" : ""));
        KernelRun run = runKernel(k.c, makeImage(gradientSource), nullptr);
        ASSERT_TRUE(run.ok);
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const Rgba& p = run.pixels[i];
            for (float v : {p.r, p.g, p.b, p.a})
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f)
                    << "pixel (" << i % kWidth << ", " << i / kWidth << "): " << p.r << " " << p.g
                    << " " << p.b << " " << p.a;
        }
    }
}

// Texture samples per pixel, from what the formulas read: the cosine grid reads the Source
// once at the pixel; round dots read it once per channel at the cell centre, plus the pixel's
// own alpha under Source Alpha; a contour displacement reads four samples of the contour map
// each time it is evaluated: once forwards and, for round dots, once per channel backwards.
TEST(QuorvelKernel, ReadsOnlyTheTextureSamplesItsFormulasNeed) {
    struct Case { const char* what; Controls c; int samples; };
    std::vector<Case> cases;
    Controls c;
    c.roundDots = true;
    cases.push_back({"RGB round dots, Source Alpha (the default screen)", c, 3 + 1});
    c.outputMode = 1;
    cases.push_back({"CMYK round dots, Source Alpha", c, 4 + 1});
    c = Controls();
    c.roundDots = true;
    c.alphaMode = 1;
    cases.push_back({"RGB round dots, Ink Coverage", c, 3});
    c = Controls();
    cases.push_back({"RGB cosine grid", c, 1});
    c.outputMode = 1;
    c.alphaMode = 1;
    cases.push_back({"CMYK cosine grid, Ink Coverage", c, 1});
    c = Controls();
    c.contourEnable = true;
    c.contourSoftness = 20;
    cases.push_back({"contour on without displacement", c, 1});
    c.contourDisplace = 3;
    cases.push_back({"contour displacement, cosine grid", c, 1 + 4});
    c.roundDots = true;
    cases.push_back({"contour displacement, RGB round dots", c, 4 + 3 * (4 + 1) + 1});
    const Image contour = makeImage([](int x, int y) { return Rgba{0.1f * x + 0.05f * y, 0, 0, 1}; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const unsigned long long before = cudacpu::byteCounts().textureFetch;
        KernelRun run = runKernel(k.c, makeImage(gradientSource), &contour);
        ASSERT_TRUE(run.ok);
        const unsigned long long fetched = cudacpu::byteCounts().textureFetch - before;
        EXPECT_EQ(fetched, static_cast<unsigned long long>(k.samples) * 4 * sizeof(float) * kWidth * kHeight);
    }
}
