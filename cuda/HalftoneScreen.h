// Input levels, the RGB and CMYK channel sets, and the per-channel screens (cosine grid or
// round dots) of the halftone.
#pragma once

#include <math.h>
#include <vector_types.h>

#include "cuda/HalftoneParams.h"
#include "cuda/HalftoneWarp.h"
#include "cuda/HostDevice.h"

constexpr float kHalftonePi = 3.14159274f;     // single-precision pi
constexpr float kHalftoneTwoPi = 6.28318548f;
constexpr float kLevelsMinRange = 0.001f;
constexpr float kLevelsMinGamma = 0.001f;
constexpr float kCmykFullBlack = 0.999f;
constexpr float kSplayMinFrequencyRatio = 0.01f;

HD bool halftoneIsCmyk(const HalftoneParams& params) {
    return params.outputMode != 0;
}

HD int halftoneChannelCount(const HalftoneParams& params) {
    return halftoneIsCmyk(params) ? 4 : 3;
}

// Splay step of channel c: the channels fan out symmetrically around the global controls.
HD float channelSplayFactor(bool cmyk, int c) {
    const float rgb[3] = {-1.0f, 0.0f, 1.0f};
    const float cmykFactors[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
    return cmyk ? cmykFactors[c] : rgb[c];
}

// Base screen angle of channel c in degrees: the classic rosette for CMYK.
HD float channelBaseAngle(bool cmyk, int c) {
    const float rgb[3] = {15.0f, 45.0f, 0.0f};
    const float cmykAngles[4] = {15.0f, 75.0f, 0.0f, 45.0f};
    return cmyk ? cmykAngles[c] : rgb[c];
}

// What the input levels share over a frame: the mapped range and the gamma exponent.
struct InputLevels {
    float range;       // white point - black point
    bool mapRange;     // the range is wide enough to map through
    bool applyGamma;
    float invGamma;    // 1 / gamma
};

HD InputLevels makeInputLevels(const HalftoneParams& params) {
    InputLevels l;
    l.range = params.whitePoint - params.blackPoint;
    l.mapRange = fabsf(l.range) > kLevelsMinRange;
    l.applyGamma = params.gamma > kLevelsMinGamma;
    l.invGamma = l.applyGamma ? 1.0f / params.gamma : 1.0f;
    return l;
}

// One colour component through the input levels.
HD float levelComponent(float component, const HalftoneParams& params, const InputLevels& levels) {
    float v = clamp01(component);
    if (levels.mapRange) v = (v - params.blackPoint) / levels.range;
    v = clamp01(v);
    if (levels.applyGamma) v = powf(v, levels.invGamma);
    return clamp01(params.gain * (params.lift + v));
}

HD float3 applyInputLevels(float3 rgb, const HalftoneParams& params, const InputLevels& levels) {
    float3 out;
    out.x = levelComponent(rgb.x, params, levels);
    out.y = levelComponent(rgb.y, params, levels);
    out.z = levelComponent(rgb.z, params, levels);
    return out;
}

HD float3 applyInputLevels(float3 rgb, const HalftoneParams& params) {
    return applyInputLevels(rgb, params, makeInputLevels(params));
}

// Value of every channel of the channel set from levelled RGB: R, G, B or C, M, Y, K.
struct ChannelValues {
    float v[4];
};

HD ChannelValues channelValues(float3 rgb, bool cmyk) {
    ChannelValues out;
    if (!cmyk) {
        out.v[0] = rgb.x;
        out.v[1] = rgb.y;
        out.v[2] = rgb.z;
        out.v[3] = 0.0f;
        return out;
    }
    float k = 1.0f - fmaxf(fmaxf(rgb.x, rgb.y), rgb.z);
    if (k >= kCmykFullBlack) {
        out.v[0] = out.v[1] = out.v[2] = 0.0f;
    } else {
        float rest = 1.0f - k;
        out.v[0] = ((1.0f - rgb.x) - k) / rest;
        out.v[1] = ((1.0f - rgb.y) - k) / rest;
        out.v[2] = ((1.0f - rgb.z) - k) / rest;
    }
    out.v[3] = k;
    return out;
}

// Channel c's value (0 to 3), chosen rather than indexed: an array indexed by the channel loop
// of a pixel would be kept in local memory.
HD float channelValueAt(const ChannelValues& values, int c) {
    return c == 0 ? values.v[0] : (c == 1 ? values.v[1] : (c == 2 ? values.v[2] : values.v[3]));
}

// Levelled channel values of one Source texel.
HD_FLAT ChannelValues sourceChannelValues(float4 texel, const HalftoneParams& params,
                                     const InputLevels& levels) {
    float3 rgb;
    rgb.x = texel.x;
    rgb.y = texel.y;
    rgb.z = texel.z;
    return channelValues(applyInputLevels(rgb, params, levels), halftoneIsCmyk(params));
}

// The value of channel c alone of one Source texel. An RGB channel is its own component
// levelled; a CMYK channel needs all three (black is taken from their maximum).
HD_FLAT float sourceChannelValue(float4 texel, int c, const HalftoneParams& params,
                                 const InputLevels& levels) {
    if (halftoneIsCmyk(params)) return channelValueAt(sourceChannelValues(texel, params, levels), c);
    float component = c == 0 ? texel.x : (c == 1 ? texel.y : texel.z);
    return levelComponent(component, params, levels);
}

// Angle and frequency of one channel's screen, with the rotation's cosine and sine: the same
// for every pixel of a frame.
struct ChannelScreen {
    float theta;       // radians
    float frequency;   // cells per pattern unit, always positive
    float cosTheta;
    float sinTheta;
};

HD ChannelScreen makeChannelScreen(float theta, float frequency) {
    ChannelScreen s;
    s.theta = theta;
    s.frequency = frequency;
    s.cosTheta = cosf(theta);
    s.sinTheta = sinf(theta);
    return s;
}

// `rotation` is rotationSpeed * T + angle, in degrees, shared by all channels.
HD ChannelScreen channelScreen(int c, float rotation, const HalftoneParams& params,
                               const HalftoneFrame& frame) {
    bool cmyk = halftoneIsCmyk(params);
    float sc = channelSplayFactor(cmyk, c);
    float degrees = ((rotation + channelBaseAngle(cmyk, c)) + params.angleSplay * sc) +
                    frame.timeSeconds * (params.rotationSpeedSplay * sc);
    // A strongly splayed channel keeps a hundredth of the global frequency instead of going
    // to zero or below.
    float frequency = fmaxf(params.frequency * (1.0f + params.frequencySplay * sc),
                            kSplayMinFrequencyRatio * params.frequency);
    return makeChannelScreen((degrees * kHalftonePi) / 180.0f, frequency);
}

HD float screenRotation(const HalftoneParams& params, const HalftoneFrame& frame) {
    return params.rotationSpeed * frame.timeSeconds + params.angle;
}

// The screen of every channel of the channel set.
struct HalftoneScreens {
    int channels;
    ChannelScreen screen[4];   // entries from `channels` on are unused
};

// Written in place: built elsewhere and copied, the screens would pass through local memory.
HD_FLAT void fillHalftoneScreens(HalftoneScreens& s, const HalftoneParams& params, const HalftoneFrame& frame) {
    s.channels = halftoneChannelCount(params);
    float rotation = screenRotation(params, frame);
    for (int c = 0; c < 4; ++c) {
        s.screen[c] = c < s.channels ? channelScreen(c, rotation, params, frame) : makeChannelScreen(0.0f, 1.0f);
    }
}

// What one channel's screen hands to the coverage step.
struct ScreenSample {
    float value;       // screen value g
    float threshold;   // ink where g is above it
    float edgeScale;   // rate of change of g per pattern unit
    float channel;     // channel value in [0, 1]
    float alpha;       // alpha factor in [0, 1]
};

// Cosine grid: a smooth periodic pattern compared with a threshold from the channel value at
// the pixel itself.
HD ScreenSample cosineScreen(float2 p, const ChannelScreen& screen, float channelValue,
                             float sourceAlpha) {
    float c = screen.cosTheta, s = screen.sinTheta;
    float rx = p.x * c - p.y * s;
    float ry = p.x * s + p.y * c;
    float ax = 2.0f * (screen.frequency * rx) * kHalftonePi;
    float ay = 2.0f * (screen.frequency * ry) * kHalftonePi;
    ScreenSample out;
    out.value = 0.5f * (1.0f + cosf(ax) * cosf(ay));
    out.channel = clamp01(channelValue);
    out.threshold = 1.0f - sqrtf(out.channel);
    out.edgeScale = kHalftoneTwoPi * screen.frequency;
    out.alpha = clamp01(sourceAlpha);
    return out;
}

// A round dot's cell in the rotated grid: where p lies in it, and its centre carried back
// to unrotated (still warped) pattern space.
struct DotCell {
    float offsetX;     // p minus the cell centre, cells, in [-0.5, 0.5)
    float offsetY;
    float2 centre;     // cell centre, warped pattern space
};

HD DotCell dotCell(float2 p, const ChannelScreen& screen) {
    float c = screen.cosTheta, s = screen.sinTheta;
    float rx = p.x * c - p.y * s;
    float ry = p.x * s + p.y * c;
    float gx = screen.frequency * rx;
    float gy = screen.frequency * ry;
    float cx = floorf(gx) + 0.5f;
    float cy = floorf(gy) + 0.5f;
    DotCell cell;
    cell.offsetX = gx - cx;
    cell.offsetY = gy - cy;
    float X = cx / screen.frequency;
    float Y = cy / screen.frequency;
    cell.centre = makePoint(X * c + Y * s, Y * c - X * s);
    return cell;
}

// Round dot: radius from the channel value read at the cell centre, so the dot's area
// matches the value until the dot fills the inscribed circle.
HD ScreenSample roundDotScreen(const DotCell& cell, const ChannelScreen& screen,
                               float centreValue, float centreAlpha) {
    ScreenSample out;
    out.channel = clamp01(centreValue);
    float radius = sqrtf(fminf(1.0f, (out.channel * 4.0f) / kHalftonePi));  // half cells
    float ox = 2.0f * cell.offsetX, oy = 2.0f * cell.offsetY;
    float dist = sqrtf(ox * ox + oy * oy);
    out.value = radius - dist;
    out.threshold = 0.0f;
    out.edgeScale = 2.0f * screen.frequency;
    out.alpha = clamp01(centreAlpha);
    return out;
}
