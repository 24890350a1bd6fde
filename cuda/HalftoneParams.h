// The halftone's parameters as read from their record slots, and the per-image pixel frame.
#pragma once

#include <math.h>
#include <vector_types.h>

#include "cuda/HostDevice.h"
#include "cuda/KernelParameters.h"

// Slots of the halftone's parameters in AnimatedParameters: positions within each kind, in
// the order the effect definition declares them. Reordering the definition moves them.
namespace HalftoneSlot {
constexpr int kFrequency = 0;
constexpr int kFrequencySplay = 1;
constexpr int kAngle = 2;
constexpr int kAngleSplay = 3;
constexpr int kRotationSpeed = 4;
constexpr int kRotationSpeedSplay = 5;
constexpr int kEdgeSoftness = 6;
constexpr int kInkBleed = 7;
constexpr int kGamma = 8;
constexpr int kLift = 9;
constexpr int kGain = 10;
constexpr int kWhitePoint = 11;
constexpr int kBlackPoint = 12;
constexpr int kContourSoftness = 13;
constexpr int kContourDisplace = 14;
constexpr int kContourDisplaceAngle = 15;
constexpr int kSwirlAmount = 16;
constexpr int kSwirlFalloff = 17;
constexpr int kRadialScale = 18;
constexpr int kRadialFalloff = 19;
constexpr int kNoiseAmount = 20;
constexpr int kNoiseScale = 21;
constexpr int kNoiseSpeed = 22;
// int
constexpr int kOutputMode = 0;
constexpr int kAlphaMode = 1;
// bool
constexpr int kRoundDots = 0;
constexpr int kCustomBackground = 1;
constexpr int kContourEnable = 2;
constexpr int kNoiseEnable = 3;
constexpr int kNoiseAnimate = 4;
// vec2
constexpr int kSwirlCenter = 0;
constexpr int kRadialCenter = 1;
// colour
constexpr int kBackgroundColor = 0;
}  // namespace HalftoneSlot

// Lowest screen frequency, cells per unit of pattern space. Also the floor of the cell size.
constexpr float kHalftoneMinFrequency = 0.001f;

struct HalftoneParams {
    // Global screen frequency, never below kHalftoneMinFrequency (a value that is not a number
    // reads as the floor), so cells stay finite and positive whatever an expression gives.
    float frequency;
    float frequencySplay;
    float angle;              // degrees
    float angleSplay;         // degrees per splay step
    float rotationSpeed;      // degrees per second
    float rotationSpeedSplay; // degrees per second per splay step
    // Edge half-width scale, never negative (a negative width would invert the ink edge).
    float edgeSoftness;
    float inkBleed;
    float gamma;
    float lift;
    float gain;
    float whitePoint;
    float blackPoint;
    float contourSoftness;    // pixels
    float contourDisplace;    // cells per unit of luminance difference
    float contourDisplaceAngle;  // quarter turns
    float swirlAmount;        // degrees at the corner distance
    float swirlFalloff;
    float radialScale;
    float radialFalloff;
    float noiseAmount;        // cells per unit of noise gradient
    float noiseScale;         // noise feature size in cells
    float noiseSpeed;         // noise units per second
    int outputMode;           // 0 RGB, else CMYK
    int alphaMode;            // 1 Ink Coverage, else Source Alpha
    bool roundDots;
    bool customBackground;
    bool contourEnable;
    bool noiseEnable;
    bool noiseAnimate;
    float2 swirlCenter;       // pattern space
    float2 radialCenter;      // pattern space
    float3 backgroundColor;
};

HD_FLAT HalftoneParams readHalftoneParams(const AnimatedParameters& a) {
    namespace S = HalftoneSlot;
    HalftoneParams p;
    p.frequency = fmaxf(a.floatValues[S::kFrequency], kHalftoneMinFrequency);
    p.frequencySplay = a.floatValues[S::kFrequencySplay];
    p.angle = a.floatValues[S::kAngle];
    p.angleSplay = a.floatValues[S::kAngleSplay];
    p.rotationSpeed = a.floatValues[S::kRotationSpeed];
    p.rotationSpeedSplay = a.floatValues[S::kRotationSpeedSplay];
    p.edgeSoftness = fmaxf(a.floatValues[S::kEdgeSoftness], 0.0f);
    p.inkBleed = a.floatValues[S::kInkBleed];
    p.gamma = a.floatValues[S::kGamma];
    p.lift = a.floatValues[S::kLift];
    p.gain = a.floatValues[S::kGain];
    p.whitePoint = a.floatValues[S::kWhitePoint];
    p.blackPoint = a.floatValues[S::kBlackPoint];
    p.contourSoftness = a.floatValues[S::kContourSoftness];
    p.contourDisplace = a.floatValues[S::kContourDisplace];
    p.contourDisplaceAngle = a.floatValues[S::kContourDisplaceAngle];
    p.swirlAmount = a.floatValues[S::kSwirlAmount];
    p.swirlFalloff = a.floatValues[S::kSwirlFalloff];
    p.radialScale = a.floatValues[S::kRadialScale];
    p.radialFalloff = a.floatValues[S::kRadialFalloff];
    p.noiseAmount = a.floatValues[S::kNoiseAmount];
    p.noiseScale = a.floatValues[S::kNoiseScale];
    p.noiseSpeed = a.floatValues[S::kNoiseSpeed];
    p.outputMode = a.intValues[S::kOutputMode];
    p.alphaMode = a.intValues[S::kAlphaMode];
    p.roundDots = a.boolValues[S::kRoundDots] != 0;
    p.customBackground = a.boolValues[S::kCustomBackground] != 0;
    p.contourEnable = a.boolValues[S::kContourEnable] != 0;
    p.noiseEnable = a.boolValues[S::kNoiseEnable] != 0;
    p.noiseAnimate = a.boolValues[S::kNoiseAnimate] != 0;
    p.swirlCenter.x = a.vec2Values[S::kSwirlCenter][0];
    p.swirlCenter.y = a.vec2Values[S::kSwirlCenter][1];
    p.radialCenter.x = a.vec2Values[S::kRadialCenter][0];
    p.radialCenter.y = a.vec2Values[S::kRadialCenter][1];
    p.backgroundColor.x = a.colorValues[S::kBackgroundColor][0];
    p.backgroundColor.y = a.colorValues[S::kBackgroundColor][1];
    p.backgroundColor.z = a.colorValues[S::kBackgroundColor][2];
    return p;
}

// What every pixel of one image shares. Pattern space: origin at the image centre, one unit
// the image height, x scaled by the aspect, y growing with the buffer row.
struct HalftoneFrame {
    int width;
    int height;
    float aspect;        // width / height
    float invHeight;     // 1 / height
    float maxR;          // image centre to corner, pattern units
    float timeSeconds;   // time base of rotation and noise drift
    float cellSize;      // 1 / global frequency, pattern units
    // The contour displacement's gradient step (normalised texture units), its direction
    // turned by the displacement angle, and its scale (pattern units per unit of luminance
    // difference).
    float contourDu;
    float contourDv;
    float contourCos;
    float contourSin;
    float contourScale;
};

// Seconds from the render time in frames. A frame rate of 0.001 or less (or not a number)
// freezes time at 0, and so does a time that is not finite: rotation and noise drift would
// otherwise turn the whole image into undefined values.
HD float halftoneTimeSeconds(float timeFrames, float frameRate) {
    float t = frameRate > 0.001f ? timeFrames / frameRate : 0.0f;
    return isfinite(t) ? t : 0.0f;
}

constexpr float kContourMinStep = 1.0f;            // pixels
constexpr float kContourStepPerSoftness = 0.5f;    // pixels per unit of softness
constexpr float kQuarterTurn = 1.57079637f;        // radians

HD HalftoneFrame makeHalftoneFrame(int width, int height, float timeFrames, float frameRate,
                                   const HalftoneParams& params) {
    HalftoneFrame f;
    f.width = width;
    f.height = height;
    f.aspect = static_cast<float>(width) / static_cast<float>(height);
    f.invHeight = 1.0f / static_cast<float>(height);
    f.maxR = 0.5f * sqrtf(f.aspect * f.aspect + 1.0f);
    f.timeSeconds = halftoneTimeSeconds(timeFrames, frameRate);
    f.cellSize = 1.0f / fmaxf(params.frequency, kHalftoneMinFrequency);
    float step = fmaxf(kContourMinStep, params.contourSoftness * kContourStepPerSoftness);  // pixels
    f.contourDu = step / static_cast<float>(width);
    f.contourDv = step / static_cast<float>(height);
    float phi = params.contourDisplaceAngle * kQuarterTurn;
    f.contourCos = cosf(phi);
    f.contourSin = sinf(phi);
    f.contourScale = f.cellSize * params.contourDisplace;
    return f;
}

HD float clamp01(float x) {
    // fmaxf returns the other operand for a value that is not a number: NaN becomes 0.
    return fminf(fmaxf(x, 0.0f), 1.0f);
}

// Normalised texture coordinate of a pattern-space position.
HD float2 patternToTexture(float2 q, float aspect) {
    float2 t;
    t.x = q.x / aspect + 0.5f;
    t.y = q.y + 0.5f;
    return t;
}

// A texture coordinate made safe to sample. Textures use clamp-to-edge addressing, so
// limiting the coordinate to [-1, 2] changes no finite read, while a coordinate that is not
// a number (from runaway warps or parameters) reads the edge texel instead of handing the
// sampler an undefined position.
HD float guardTexCoord(float c) {
    return fminf(fmaxf(c, -1.0f), 2.0f);
}
